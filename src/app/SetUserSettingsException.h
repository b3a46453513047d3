#pragma once
// The directory service did not store the user's settings.
#include "core/Exception.h"

namespace KvrEs {

class SetUserSettingsException : public Utilities::Exception
{
public:
    // "Could not save the users settings!"
    SetUserSettingsException();
    ~SetUserSettingsException() override;
};

} // namespace KvrEs
