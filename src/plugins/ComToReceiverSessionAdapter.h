#pragma once
// A receiver session as a plug-in reaches it over COM: an adapter over one
// in-process session object, sharing its family's command thread.
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/IUnknownImpl.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Utilities {
class CommandThread;
}

namespace KvrPlugin {

class IReceiverSession;

class ComToReceiverSessionAdapter : public IUnknownImpl<ICoReceiverSession>
{
public:
    ComToReceiverSessionAdapter(boost::shared_ptr<IReceiverSession> session,
                                std::shared_ptr<Utilities::CommandThread> commandThread);
    ~ComToReceiverSessionAdapter() override;

    HRESULT addListener(ICoReceiverSessionListener* listener) override;
    HRESULT getSessionId(BSTR* id) override;
    HRESULT getVirtualChannelIds(VARIANT* sessionIds) override;
    HRESULT createVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel) override;
    HRESULT getVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel) override;
    HRESULT isConnected(char* connected) override;
    HRESULT getDisplayWindow(ICoDisplayWindow** window) override;

private:
    boost::shared_ptr<IReceiverSession> m_session;
    std::shared_ptr<Utilities::CommandThread> m_commandThread;
};

} // namespace KvrPlugin
