/*
 * Sets the message at construction, so a handler reads the same text each time.
 */
#include "app/GetUserSettingsException.h"

namespace KvrEs {

GetUserSettingsException::GetUserSettingsException() : Utilities::Exception("Could not retrieve the users settings!")
{
}

GetUserSettingsException::~GetUserSettingsException() = default;

} // namespace KvrEs
