#pragma once
// Serves one receiver session to an Ice plug-in, and hands out its virtual
// channels and display window as servants of their own.
#include "plugins/IcePluginLogLimits.h"

#include <KvrPlugin/IIceReceiverSession.h>

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IReceiverSession;
class IceHandOutTable;

class IceToReceiverSessionAdapter : public IIceReceiverSession
{
public:
    // Servants handed out are recorded in table by the calling connection;
    // invocationTimeout bounds each call to a plug-in's listener, in
    // milliseconds. Refusals are logged within limits (fresh ones when
    // null), which the servants handed out share.
    IceToReceiverSessionAdapter(
        boost::shared_ptr<IReceiverSession> session, boost::shared_ptr<IceHandOutTable> table,
        int invocationTimeout,
        boost::shared_ptr<IcePluginLogLimits> limits = boost::shared_ptr<IcePluginLogLimits>());
    ~IceToReceiverSessionAdapter() override;

    void addListener(const Ice::Identity& listener, const Ice::Current& current) override;
    std::string getSessionId(const Ice::Current& current) override;
    Ice::StringSeq getVirtualChannelIds(const Ice::Current& current) override;
    IIceVirtualChannelPrx createVirtualChannel(const std::string& type, const Ice::Current& current) override;
    IIceVirtualChannelPrx getVirtualChannel(const std::string& id, const Ice::Current& current) override;
    bool isConnected(const Ice::Current& current) override;
    IIceDisplayWindowPrx getDisplayWindow(const Ice::Current& current) override;

private:
    boost::shared_ptr<IReceiverSession> m_session;
    boost::shared_ptr<IceHandOutTable> m_table;
    int m_invocationTimeout;
    const boost::shared_ptr<IcePluginLogLimits> m_limits;
};

} // namespace KvrPlugin
