#include "app/IceMessageLogger.h"

#include "core/Log.h"
#include "core/PeerText.h"

namespace Utilities {

namespace {

// Ice's messages quote what the peer sent (exception texts, proxies,
// identities): each becomes one log line of bounded length.
constexpr std::size_t kMessageLimit = 4096;

} // namespace

IceMessageLogger::IceMessageLogger() = default;

IceMessageLogger::~IceMessageLogger() = default;

void IceMessageLogger::print(const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << PeerText(message, kMessageLimit));
}

void IceMessageLogger::trace(const std::string& category, const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << category << ' ' << PeerText(message, kMessageLimit));
}

void IceMessageLogger::warning(const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << PeerText(message, kMessageLimit));
}

void IceMessageLogger::error(const std::string& message)
{
    QX_LOG_ERROR("Utilities::IceMessageLogger: " << PeerText(message, kMessageLimit));
}

std::string IceMessageLogger::getPrefix()
{
    return std::string();
}

Ice::LoggerPtr IceMessageLogger::cloneWithPrefix(const std::string& /*prefix*/)
{
    return this;
}

} // namespace Utilities
