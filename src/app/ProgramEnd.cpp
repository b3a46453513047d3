#include "app/ProgramEnd.h"

#include <atomic>

namespace Receiver {

namespace {

std::atomic<bool>& ending()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

void ProgramEnd::begin()
{
    ending().store(true);
}

bool ProgramEnd::started()
{
    return ending().load();
}

void ProgramEnd::clear()
{
    ending().store(false);
}

} // namespace Receiver
