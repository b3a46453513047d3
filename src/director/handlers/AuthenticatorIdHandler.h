#pragma once
// The handler of the setting "AuthenticatorId".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class AuthenticatorIdHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "AuthenticatorId";

    explicit AuthenticatorIdHandler(UIDirector* owner);
};

} // namespace Receiver
