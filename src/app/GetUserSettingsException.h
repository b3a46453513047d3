#pragma once
// The directory service did not answer the user's settings.
#include "core/Exception.h"

namespace KvrEs {

class GetUserSettingsException : public Utilities::Exception
{
public:
    // "Could not retrieve the users settings!"
    GetUserSettingsException();
    ~GetUserSettingsException() override;
};

} // namespace KvrEs
