#pragma once
// The virtual-display object an automation client gets from a session object
// (CreateVirtualDisplay): reads and changes the resolution of that session's
// remote display. Calls run on the client's thread and ask the receiver
// session directly; the Sender's answer decides, sizes pass unchanged. The
// session's cut (a disconnect, the retirement before the session goes) ends
// a call the Sender holds at once, with E_FAIL.
//
// The object shares the receiver session with its session object and keeps it
// in existence until its own last release. Once the session object is gone
// (`retired` set), or while the session is not connected, both methods answer
// E_PENDING without reaching the Sender. While it exists it holds the
// server-process count.
#include "automation/CoQxreceiverTypeInfo.h"
#include "automation/CoQxreceiverUnknownTemplate.h"

#include <atomic>
#include <memory>

namespace Receiver {

class IReceiverSession;

class CoQxreceiverVirtualDisplay : public CoQxreceiverUnknownTemplate<ICoQxreceiverVirtualDisplay>
{
public:
    // With no reference yet (the maker adds the first).
    CoQxreceiverVirtualDisplay(std::shared_ptr<IReceiverSession> session,
                               std::shared_ptr<const std::atomic<bool>> retired);

    // S_OK with the Sender's size (the outputs stay as given when the
    // session could not ask it); E_POINTER; E_PENDING; E_FAIL (the call cut
    // included).
    HRESULT GetResolution(LONG* width, LONG* height) override;
    // S_OK; E_PENDING; E_ACCESSDENIED when the Sender does not allow the
    // change; E_FAIL when it does not support the size, or on any other
    // failure; E_OUTOFMEMORY.
    HRESULT SetResolution(LONG width, LONG height) override;

protected:
    ~CoQxreceiverVirtualDisplay() override;

private:
    // The session, while its object exists and it is connected; else null.
    IReceiverSession* connectedSession() const;

    std::shared_ptr<IReceiverSession> m_session;
    std::shared_ptr<const std::atomic<bool>> m_retired;
};

} // namespace Receiver
