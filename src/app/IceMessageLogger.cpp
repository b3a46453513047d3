#include "app/IceMessageLogger.h"

#include "core/Log.h"

namespace Utilities {

IceMessageLogger::IceMessageLogger() = default;

IceMessageLogger::~IceMessageLogger() = default;

void IceMessageLogger::print(const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << message);
}

void IceMessageLogger::trace(const std::string& category, const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << category << ' ' << message);
}

void IceMessageLogger::warning(const std::string& message)
{
    QX_LOG_DEBUG("Utilities::IceMessageLogger: " << message);
}

void IceMessageLogger::error(const std::string& message)
{
    QX_LOG_ERROR("Utilities::IceMessageLogger: " << message);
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
