/*
 * Sets the fixed message for settings that were not saved, without a cause.
 */
#include "app/SetUserSettingsException.h"

namespace KvrEs {

SetUserSettingsException::SetUserSettingsException() : Utilities::Exception("Could not save the users settings!")
{
}

SetUserSettingsException::~SetUserSettingsException() = default;

} // namespace KvrEs
