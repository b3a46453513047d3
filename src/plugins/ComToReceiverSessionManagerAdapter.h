#pragma once
// The session manager a plug-in reaches over COM: an adapter over one
// in-process session manager. It starts the command thread of its object
// family: every session, channel and window object obtained through it, and
// every listener adapter these make, shares that thread, on which the
// plug-in hears its events in the order the receiver reported them.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class IReceiverSessionManager;

class ComToReceiverSessionManagerAdapter : public IUnknownImpl<ICoReceiverSessionManager>
{
public:
    // Starts the family's command thread; throws when it cannot.
    explicit ComToReceiverSessionManagerAdapter(boost::shared_ptr<IReceiverSessionManager> manager);
    ~ComToReceiverSessionManagerAdapter() override;

    HRESULT addListener(ICoReceiverSessionManagerListener* listener) override;
    HRESULT getAvailableSessionIds(VARIANT* sessionIds) override;
    HRESULT getSession(BSTR id, ICoReceiverSession** session) override;

private:
    boost::shared_ptr<IReceiverSessionManager> m_manager;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
