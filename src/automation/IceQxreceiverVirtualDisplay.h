#pragma once
// The Ice servant that reads and changes the resolution of one session's
// remote display. Shares the session with the session servant that made it,
// so the session lives as long as either; once the session servant is gone
// (retired), every call answers pending. Calls run on the dispatch thread;
// the session's call to the Sender ends at the session's cut (a disconnect,
// the retirement before the session goes) with a general failure, or else
// at the main communicator's time-outs.
#include <KvrQxreceiver/IIceVirtualDisplay.h>

#include <atomic>
#include <memory>

namespace Receiver {
class IReceiverSession;
}

namespace KvrQxreceiver {

class IceQxreceiverVirtualDisplay : public IIceVirtualDisplay
{
public:
    IceQxreceiverVirtualDisplay(const std::shared_ptr<Receiver::IReceiverSession>& session,
                                const std::shared_ptr<const std::atomic<bool>>& retired);
    ~IceQxreceiverVirtualDisplay() override;

    void Destroy(const Ice::Current&) override;
    // 0 x 0 when the session's query set nothing.
    void GetResolution(Ice::Int& width, Ice::Int& height, const Ice::Current&) override;
    // Sizes go to the Sender as given; the Sender's answer decides.
    void SetResolution(Ice::Int width, Ice::Int height, const Ice::Current&) override;

private:
    // Throws IIcePendingException unless the session is there and connected.
    void checkConnected() const;

    const std::shared_ptr<Receiver::IReceiverSession> m_session;
    const std::shared_ptr<const std::atomic<bool>> m_retired;
};

} // namespace KvrQxreceiver
