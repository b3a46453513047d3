#pragma once
// The handler of the setting "AuthenticatorId".
#include "director/UIDirectorHandlerString.h"

namespace Receiver {

class AuthenticatorIdHandler : public UIDirectorHandlerString
{
public:
    static constexpr const char* kKey = "AuthenticatorId";

    explicit AuthenticatorIdHandler(UIDirector* owner);

    void updateDomain(QString value) override;
    void updateProperty(QString value) override;
};

} // namespace Receiver
