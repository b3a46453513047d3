#pragma once
// The part every device sub-session holder shares: it asks the session's
// receiver-session object for the device session of its class when it is
// built, keeps it, and removes it from the receiver-session object again when
// it goes (by the device session's id; failures are logged).
#include "session/SessionIntf.h"

#include <functional>
#include <string>

namespace KvrCore {
class ReceiverSessionIce;
}

namespace Receiver {

class IReceiverSession;

class DeviceSubSession
{
public:
    using Create = std::function<KvrCore::SessionIntfPtr(KvrCore::ReceiverSessionIce&)>;

    // Raises Ice's null-handle exception when the session has no
    // receiver-session object; exceptions of the creation pass on.
    DeviceSubSession(IReceiverSession* session, std::string holderName, const Create& create);
    virtual ~DeviceSubSession();

    DeviceSubSession(const DeviceSubSession&) = delete;
    DeviceSubSession& operator=(const DeviceSubSession&) = delete;

    // Null when the device is not available (the receiver session keeps no
    // such holder).
    const KvrCore::SessionIntfPtr& device() const { return m_device; }
    // Switches the device session and its peer on or off.
    void enableDevice(bool on);

protected:
    // Runs before the device session is removed (the smart card stops here).
    virtual void beforeRemoval() {}
    // The start of the ERROR line when the removal fails (the exception follows).
    virtual std::string removalFailureText() const;
    // Call from the derived destructor, so that beforeRemoval still reaches it.
    void removeDevice();

    IReceiverSession* const m_session;

private:
    const std::string m_holderName;
    KvrCore::SessionIntfPtr m_device;
    bool m_removed = false;
};

} // namespace Receiver
