/*
 * Hands out the process's SspiClient: create copies the installed maker under a mutex and calls
 * it, or builds a ModelSspiClient when none is set.
 */
#include "platform/SspiClient.h"

#include "platform/ModelSspiClient.h"

#include <mutex>
#include <utility>

namespace Platform {

namespace {

std::mutex& makerMutex()
{
    static std::mutex mutex;
    return mutex;
}

SspiClient::Maker& currentMaker()
{
    static SspiClient::Maker maker;
    return maker;
}

} // namespace

SspiClient::~SspiClient() = default;

std::unique_ptr<SspiClient> SspiClient::create()
{
    // Copying the maker lets it run outside the lock, so one that itself calls setMaker does not
    // deadlock.
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(makerMutex());
        maker = currentMaker();
    }
    if (maker)
        return maker();
    return std::make_unique<ModelSspiClient>();
}

void SspiClient::setMaker(Maker maker)
{
    std::lock_guard<std::mutex> lock(makerMutex());
    currentMaker() = std::move(maker);
}

} // namespace Platform
