#pragma once
// One run of the sample plug-in in the mode its working folder's "mode" file
// names:
//   ok         registers and waits for shutDown
//   wrong      registers with a wrong password and keeps running
//   silent     never registers and keeps running
//   exits      ends at once
//   twice      registers, then registers again with the same password
//   same-name  registers under the name "sample" whatever its folder
//   echo       registers, takes the first session, listens to the session,
//              its display window and its channels, opens a channel of the
//              type in the file "channel" (default "SampleChannel") once the
//              session is connected and sends the messages of the file
//              "script" ("async <hex>" or "sync <hex>", one a line)
//   deaf       as echo, but every listener call blocks for good, so the
//              plug-in stops reading its connection
//   holds      registers, asks (every 50 ms) for a session until one is
//              there and connected, opens a channel as echo does and sends
//              its script, then listens to the session manager, the session
//              and its display window and writes "holding"; every call the
//              receiver makes on it (shutDown too) writes "held <operation>"
//              and blocks for good, each on a thread of its own, up to 64:
//              then the plug-in stops reading its connection
// Every event and answer goes to events.log.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <Ice/Ice.h>
#include <KvrPlugin/IIcePluginManager.h>
#include <KvrPlugin/IIceReceiverSessionManager.h>

#include <string>

namespace SamplePlugin {

class SampleRun
{
public:
    SampleRun(const Ice::CommunicatorPtr& communicator, SampleEventLog& log, SampleState& state,
              const std::string& mode, const std::string& folderName);

    // The exit status.
    int run();

private:
    bool connect();
    bool registerPlugin(const std::string& password, const std::string& name);
    void logSupportedInterfaces();
    void startSessions();
    void holdSession();
    void takeSession(const std::string& id);
    void openChannel();
    void takeSenderChannel(const std::string& id);
    void listenTo(const KvrPlugin::IIceVirtualChannelPrx& channel);
    void sendScript(const KvrPlugin::IIceVirtualChannelPrx& channel);
    void logWindowState();
    Ice::Identity addServant(const Ice::ObjectPtr& servant, const std::string& name);
    void logFailure(const std::string& operation, const Ice::Exception& e);

    Ice::CommunicatorPtr m_communicator;
    SampleEventLog& m_log;
    SampleState& m_state;
    const std::string m_mode;
    const std::string m_folderName;
    const std::string m_category;
    std::string m_password;
    Ice::ObjectAdapterPtr m_adapter;
    KvrPlugin::IIcePluginManagerPrx m_manager;
    // Used on the main thread only.
    KvrPlugin::IIceReceiverSessionManagerPrx m_sessionManager;
    KvrPlugin::IIceReceiverSessionPrx m_session;
    KvrPlugin::IIceDisplayWindowPrx m_window;
    bool m_channelOpened = false;
    int m_channels = 0;
};

} // namespace SamplePlugin
