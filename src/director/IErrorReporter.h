#pragma once
// Shows error codes and Sender notifications to the user. Callable from any
// thread: an asynchronous report returns at once; a synchronous one returns
// after the user has closed the message (or at shutdown).
#include <functional>
#include <string>

class QWidget;

namespace Receiver {

class IErrorReporter
{
public:
    virtual ~IErrorReporter() = default;
    virtual void reportError(int code, QWidget* parent, bool asynchronous) = 0;
    // A synchronous report whose wait also ends once `stopWaiting` answers
    // true (asked at least every 80 ms): the message stays for the user, the
    // caller goes on. For a thread whose own end may be waited for while the
    // message is open.
    virtual void reportErrorUnless(int code, QWidget* parent, const std::function<bool()>& stopWaiting) = 0;
    // A notification of the Sender of one session (-1: of no session); the
    // text is the Sender's, of any length.
    virtual void postMessage(int sessionId, int code, const std::string& text, QWidget* parent) = 0;
};

} // namespace Receiver
