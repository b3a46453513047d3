/*
 * Keeps its own copy of the message, so the pointer from what() is good only while the exception
 * lives and its message is not replaced.
 */
#include "core/Exception.h"

#include "core/Utf8.h"

#include <ostream>

namespace Utilities {

Exception::Exception() : m_message("Utilities::Exception") {}

Exception::Exception(const std::string& message) : m_message(message) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept
{
    return m_message.c_str();
}

std::ostream& operator<<(std::ostream& out, const Exception& e)
{
    return out << e.what();
}

std::wostream& operator<<(std::wostream& out, const Exception& e)
{
    return out << utf8ToWide(e.what());
}

} // namespace Utilities
