#pragma once
// Serves the receiver's session manager to an Ice plug-in, and hands out its
// sessions as servants of their own.
#include "plugins/IcePluginLogLimits.h"

#include <KvrPlugin/IIceReceiverSessionManager.h>

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

class IReceiverSessionManager;
class IceHandOutTable;

class IceToReceiverSessionManagerAdapter : public IIceReceiverSessionManager
{
public:
    // Servants handed out are recorded in table by the calling connection;
    // invocationTimeout bounds each call to a plug-in's listener, in
    // milliseconds. Refusals are logged within limits (fresh ones when
    // null), which the servants handed out share.
    IceToReceiverSessionManagerAdapter(
        boost::shared_ptr<IReceiverSessionManager> manager, boost::shared_ptr<IceHandOutTable> table,
        int invocationTimeout = 10000,
        boost::shared_ptr<IcePluginLogLimits> limits = boost::shared_ptr<IcePluginLogLimits>());
    ~IceToReceiverSessionManagerAdapter() override;

    void addListener(const Ice::Identity& listener, const Ice::Current& current) override;
    Ice::StringSeq getAvailableSessionIds(const Ice::Current& current) override;
    IIceReceiverSessionPrx getSession(const std::string& id, const Ice::Current& current) override;

private:
    boost::shared_ptr<IReceiverSessionManager> m_manager;
    boost::shared_ptr<IceHandOutTable> m_table;
    int m_invocationTimeout;
    const boost::shared_ptr<IcePluginLogLimits> m_limits;
};

} // namespace KvrPlugin
