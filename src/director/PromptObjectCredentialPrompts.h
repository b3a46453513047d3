#pragma once
// The program's credential prompts: the user/domain/password and
// change-password prompt objects, built on the asking session thread, handed
// to the GUI thread and released with deleteLater once answered. The wait
// gives up when the receiver shuts down or the asking session cancels (a
// refused, empty answer).
#include "director/ICredentialPrompts.h"

namespace Receiver {

class PromptObjectCredentialPrompts : public ICredentialPrompts
{
public:
    void promptUserDomainPassword(const QString& host, bool& result, std::string& username, std::string& password,
                                  const std::function<bool()>& cancelled) override;
    void promptNewPassword(const QString& text, const std::string& username, bool& result, std::string& oldPassword,
                           std::string& newPassword, QWidget* parent,
                           const std::function<bool()>& cancelled) override;
};

} // namespace Receiver
