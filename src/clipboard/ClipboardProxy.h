#pragma once
// A clipboard end whose clipboard belongs to another process: the loopback
// clipboard proxy. It runs a communicator of its own (ClipboardProxyCommunicator)
// and serves ClipboardProxyIceIntf on 127.0.0.1 through a ClipboardProxyIce;
// what the manager asks of it goes one-way to the registered client, and what
// the client sends comes out of the end's signals on the end's worker.
//
// The Ice dispatch thread only queues (the slots below); the worker emits, in
// the order the client's calls arrived. Data above 262144 bytes leaves in
// pieces of 262144 bytes, each with the bytes still to follow.
//
// A failed Ice set-up leaves the end disabled with an ERROR line; it then
// sends nothing and its proxy string is empty.
#include "clipboard/AsyncOperationThread.h"
#include "clipboard/ClipboardProxyIce.h"
#include "clipboard/ClipboardTransferState.h"
#include "clipboard/IClipboard.h"
#include "core/CSlot.h"

#include <Ice/Communicator.h>
#include <Ice/ObjectAdapter.h>

#include <atomic>
#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardProxy : public IClipboard
{
public:
    // The largest record sent to the client in one call.
    static const int kPieceSize = 262144;

    ClipboardProxy();
    ~ClipboardProxy() override;

    void update(const std::vector<std::string>& formats) override;
    void setData(const ClipboardData& data) override;
    void render(const std::string& format) override;
    // Passed on whether the end is enabled or not.
    void setFilter(const std::string& filter) override;
    const std::string& getName() override;
    void stop() override;
    bool isEnabled() override;
    void setEnabled(bool enabled) override;
    std::string getProxyString() override;
    // Does nothing: a loopback proxy is found, it does not look.
    void setProxyString(const std::string& proxy) override;

    // The client's calls, on Ice's dispatch thread.
    virtual void slotUpdate(const std::vector<std::string>& formats);
    virtual void slotSetData(const ClipboardData& data);
    virtual void slotRender(const std::string& format);
    virtual void slotSetFilter(const std::string& filter);
    // Each hands one operation, holding this end, to the worker.
    virtual void queueUpdate(const std::vector<std::string>& formats);
    virtual void queueSetData(const ClipboardData& data);
    virtual void queueRender(const std::string& format);
    virtual void queueSetFilter(const std::string& filter);

protected:
    // The Ice object, or null after a failed set-up.
    ClipboardProxyIcePtr iceObject() const { return m_iceObject; }
    const Ice::CommunicatorPtr& communicator() const { return m_communicator; }
    const Ice::ObjectAdapterPtr& adapter() const { return m_adapter; }

private:
    void initIce();

    const std::string m_name;
    std::atomic<bool> m_enabled{true};
    KvrUtils::CSlot<ClipboardProxy, const std::vector<std::string>&> m_updateSlot;
    KvrUtils::CSlot<ClipboardProxy, const ClipboardData&> m_setDataSlot;
    KvrUtils::CSlot<ClipboardProxy, const std::string&> m_renderSlot;
    KvrUtils::CSlot<ClipboardProxy, const std::string&> m_setFilterSlot;
    Ice::CommunicatorPtr m_communicator;
    Ice::ObjectAdapterPtr m_adapter;
    ClipboardProxyIcePtr m_iceObject;
    AsyncOperationThreadPtr m_worker;
    // Tells the last piece of a transfer from the client from a single record.
    ClipboardTransferState m_incomingTransfer;
};

typedef IceUtil::Handle<ClipboardProxy> ClipboardProxyPtr;

} // namespace KvrClipboard
