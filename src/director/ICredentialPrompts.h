#pragma once
// Asks the user for credentials on the GUI thread while the calling session
// thread waits (it gives up at shutdown with an empty, refused answer, and
// once cancelled answers true: the asking session's cancel).
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace Receiver {

class ICredentialPrompts
{
public:
    virtual ~ICredentialPrompts() = default;
    // User name and password for the host ("Authenticate to <host>").
    virtual void promptUserDomainPassword(const QString& host, bool& result, std::string& username,
                                          std::string& password, const std::function<bool()>& cancelled) = 0;
    // A new password the Sender demands; old and new password set only when
    // result is true.
    virtual void promptNewPassword(const QString& text, const std::string& username, bool& result,
                                   std::string& oldPassword, std::string& newPassword, QWidget* parent,
                                   const std::function<bool()>& cancelled) = 0;
};

} // namespace Receiver
