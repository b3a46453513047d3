/*
 * Plays one scripted plug-in run, chosen by the mode. It reads the connection descriptor, connects
 * to the receiver's plug-in manager, registers, and in some modes goes on to take a session, its
 * window and a channel. Listener servants call back into the run to take sessions and channels as
 * they turn up, so m_session and m_channelOpened guard against doing that work twice. Results and
 * Ice failures go to the event log, and the run then waits in the shared state for shutdown.
 */
#include "SampleRun.h"

#include "SampleChannelListener.h"
#include "SamplePluginObject.h"
#include "SampleScript.h"
#include "SampleSessionListener.h"
#include "SampleSessionManagerListener.h"
#include "SampleWindowListener.h"
#include "plugins/ConnectionDescriptor.h"
#include "plugins/ConnectionDescriptorReader.h"

#include <IceUtil/UUID.h>
#include <KvrPlugin/IIcePluginException.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace SamplePlugin {
namespace {

// Calls from the plug-in never wait for the receiver for ever.
const int kCallTimeoutMs = 30000;

// Joins with commas: "a" and "b" give "a,b", an empty list gives an empty text.
std::string joined(const Ice::StringSeq& texts)
{
    std::string text;
    for (const auto& t : texts)
        text += (text.empty() ? "" : ",") + t;
    return text;
}

// Gives the fallback when the file is missing, has no line, or its first line is blank once
// trailing spaces and carriage returns are cut.
std::string firstLine(const std::string& path, const std::string& fallback)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return fallback;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line.empty() ? fallback : line;
}

} // namespace

// The fresh UUID used as category keeps this run's servant identities apart from those of other
// runs.
SampleRun::SampleRun(const Ice::CommunicatorPtr& communicator, SampleEventLog& log, SampleState& state,
                     const std::string& mode, const std::string& folderName)
    : m_communicator(communicator), m_log(log), m_state(state), m_mode(mode), m_folderName(folderName),
      m_category(IceUtil::generateUUID())
{
}

// Logs the exception's Ice type id, which names the kind of failure without details that vary from
// run to run.
void SampleRun::logFailure(const std::string& operation, const Ice::Exception& e)
{
    m_log.write("error " + operation + " " + e.ice_id());
}

// Needs the adapter made by connect(). Ice refuses to add the same identity twice, so names must
// be unique within the run; names used repeatedly carry a counter.
Ice::Identity SampleRun::addServant(const Ice::ObjectPtr& servant, const std::string& name)
{
    Ice::Identity identity;
    identity.name = name;
    identity.category = m_category;
    m_adapter->add(servant, identity);
    return identity;
}

// Returns 0 after a shutdown, and 2 when the connection fails or the mode is unknown.
int SampleRun::run()
{
    // This mode neither connects nor registers; it just stays alive until shutdown is requested.
    if (m_mode == "silent") {
        m_state.waitForShutdown();
        return 0;
    }
    if (!connect())
        return 2;
    if (m_mode == "wrong") {
        // Changes only the first character, so the length stays right: "Abc" becomes "Bbc", "xyz"
        // becomes "Ayz". The index is valid because connect() fails on an empty password.
        std::string wrong = m_password;
        wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
        registerPlugin(wrong, m_folderName);
    } else if (m_mode == "twice") {
        // Both calls send the same plug-in id and name, but each registers a new servant.
        registerPlugin(m_password, m_folderName);
        registerPlugin(m_password, m_folderName);
    } else if (m_mode == "same-name") {
        // The fixed name replaces the folder's, so plug-ins started from different folders all
        // register as "sample.sample".
        registerPlugin(m_password, "sample");
    } else if (m_mode == "ok") {
        if (registerPlugin(m_password, m_folderName))
            logSupportedInterfaces();
    } else if (m_mode == "holds") {
        if (registerPlugin(m_password, m_folderName))
            holdSession();
    } else if (m_mode == "echo" || m_mode == "deaf") {
        if (registerPlugin(m_password, m_folderName)) {
            logSupportedInterfaces();
            startSessions();
        }
    } else {
        m_log.write("unknown mode");
        return 2;
    }
    // Registering modes get here even when registration was refused or failed, so the process
    // stays up until shutdown and still returns 0.
    m_state.runUntilShutdown();
    return 0;
}

bool SampleRun::connect()
{
    std::string endpoint;
    try {
        KvrPlugin::ConnectionDescriptorReader descriptor(KvrPlugin::ConnectionDescriptor::objectName());
        endpoint = descriptor.getEndpoint();
        m_password = descriptor.getPassword();
    } catch (const std::exception& e) {
        m_log.write(std::string("descriptor ") + e.what());
        return false;
    }
    m_log.write("endpoint " + endpoint);
    if (m_password.empty()) {
        m_log.write("descriptor holds no password");
        return false;
    }
    try {
        // The unchecked cast makes no remote call, so the receiver is first contacted by
        // ice_getConnection below.
        m_manager = KvrPlugin::IIcePluginManagerPrx::uncheckedCast(
            m_communicator->stringToProxy(endpoint)->ice_invocationTimeout(kCallTimeoutMs));
        // An adapter without a name or endpoints listens on no port. Bound to the outgoing
        // connection, it lets the receiver call the plug-in's servants back over that same
        // connection.
        m_adapter = m_communicator->createObjectAdapter("");
        m_manager->ice_getConnection()->setAdapter(m_adapter);
        // A new adapter holds requests until it is activated, so without this the receiver's calls
        // would not be dispatched.
        m_adapter->activate();
        return true;
    } catch (const Ice::Exception& e) {
        logFailure("connect", e);
    }
    return false;
}

bool SampleRun::registerPlugin(const std::string& password, const std::string& name)
{
    try {
        KvrPlugin::IIcePluginInfo info;
        info.id = "sample." + name;
        info.version = "1.0";
        info.name = name;
        info.description = "sample plug-in (" + m_mode + ")";
        info.vendor = "tests";
        // Counts across calls, giving "plugin0", then "plugin1", so that the "twice" mode does not
        // add the same identity again.
        static int registrations = 0;
        const Ice::Identity plugin =
            addServant(new SamplePluginObject(m_log, m_state), "plugin" + std::to_string(registrations++));
        // The servant is already in the adapter, so the receiver can call it as soon as it learns
        // the identity.
        m_manager->registerPlugin(plugin, info, password);
        m_log.write("registered");
        return true;
    } catch (const KvrPlugin::IIcePluginException&) {
        // A refusal by the receiver gets its own line, distinct from the "error" lines of other
        // Ice failures.
        m_log.write("registerPlugin refused");
    } catch (const Ice::Exception& e) {
        logFailure("registerPlugin", e);
    }
    return false;
}

void SampleRun::logSupportedInterfaces()
{
    try {
        Ice::StringSeq interfaces;
        m_manager->getSupportedInterfaces(interfaces);
        m_log.write("getSupportedInterfaces " + joined(interfaces));
    } catch (const Ice::Exception& e) {
        logFailure("getSupportedInterfaces", e);
    }
}

void SampleRun::startSessions()
{
    try {
        Ice::Identity identity;
        m_manager->createInterface("::KvrPlugin::IIceReceiverSessionManager", identity);
        // Deriving the proxy from the manager's keeps its endpoint and call timeout; only the
        // identity changes.
        m_sessionManager =
            KvrPlugin::IIceReceiverSessionManagerPrx::uncheckedCast(m_manager->ice_identity(identity));
        m_log.write("createInterface ::KvrPlugin::IIceReceiverSessionManager");
        const Ice::Identity listener =
            addServant(new SampleSessionManagerListener(m_log, m_state,
                                                        [this](const std::string& id) { takeSession(id); }),
                       "sessionManagerListener");
        // The listener is added before the ids are read, so a session appearing in between is not
        // missed. One reported both ways is taken once, as takeSession returns when it already has
        // a session.
        m_sessionManager->addListener(listener);
        const Ice::StringSeq ids = m_sessionManager->getAvailableSessionIds();
        m_log.write("getAvailableSessionIds " + joined(ids));
        if (!ids.empty())
            takeSession(ids.front());
    } catch (const Ice::Exception& e) {
        logFailure("startSessions", e);
    }
}

// Nothing the receiver calls on the plug-in comes before the channel's
// listener is added: its setup needs no listener to answer.
void SampleRun::holdSession()
{
    try {
        Ice::Identity identity;
        m_manager->createInterface("::KvrPlugin::IIceReceiverSessionManager", identity);
        m_sessionManager =
            KvrPlugin::IIceReceiverSessionManagerPrx::uncheckedCast(m_manager->ice_identity(identity));
        Ice::StringSeq ids;
        // Polls, because no listener is registered yet to announce a session. The loop ends when
        // an id appears or a call throws.
        while ((ids = m_sessionManager->getAvailableSessionIds()).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_session = m_sessionManager->getSession(ids.front());
        if (!m_session) {
            m_log.write("error getSession " + ids.front() + " none");
            return;
        }
        m_session = m_session->ice_invocationTimeout(kCallTimeoutMs);
        m_log.write("getSession " + m_session->getSessionId());
        // The channel is opened only once the session is connected, again found by polling.
        while (!m_session->isConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        openChannel();
        // The callbacks given to these listeners are empty: everything was fetched above, so the
        // receiver's calls need no follow-up here.
        m_sessionManager->addListener(addServant(
            new SampleSessionManagerListener(m_log, m_state, [](const std::string&) {}), "sessionManagerListener"));
        m_session->addListener(addServant(
            new SampleSessionListener(
                m_log, m_state, [] {}, [](const std::string&) {}),
            "sessionListener"));
        m_window = m_session->getDisplayWindow();
        if (m_window)
            m_window->ice_invocationTimeout(kCallTimeoutMs)
                ->addListener(addServant(new SampleWindowListener(m_log, m_state, [] {}), "windowListener"));
        m_log.write("holding");
    } catch (const Ice::Exception& e) {
        logFailure("holdSession", e);
    }
}

void SampleRun::takeSession(const std::string& id)
{
    // The first session taken is kept for the whole run; later ids are ignored.
    if (m_session)
        return;
    try {
        m_session = m_sessionManager->getSession(id);
        // A null proxy leaves m_session empty, so an id reported later can still be taken.
        if (!m_session) {
            m_log.write("error getSession " + id + " none");
            return;
        }
        // A proxy returned by a call does not inherit the manager proxy's invocation timeout, so
        // it is set again on each one.
        m_session = m_session->ice_invocationTimeout(kCallTimeoutMs);
        m_log.write("getSession " + m_session->getSessionId());
        const Ice::Identity listener =
            addServant(new SampleSessionListener(
                           m_log, m_state, [this] { openChannel(); },
                           [this](const std::string& channel) { takeSenderChannel(channel); }),
                       "sessionListener");
        // Added before isConnected is asked below, so that a connection made in between is still
        // reported. Both paths may call openChannel, which acts once.
        m_session->addListener(listener);
        m_log.write("getVirtualChannelIds " + joined(m_session->getVirtualChannelIds()));
        m_window = m_session->getDisplayWindow();
        if (m_window) {
            m_window = m_window->ice_invocationTimeout(kCallTimeoutMs);
            const Ice::Identity windowListener = addServant(
                new SampleWindowListener(m_log, m_state, [this] { logWindowState(); }), "windowListener");
            m_window->addListener(windowListener);
            // Only whether the id is set is logged, not its value.
            m_log.write(std::string("getWindowId ") + (m_window->getWindowId() != 0 ? "set" : "0"));
            const KvrPlugin::IIceWindowScaleFactors scale = m_window->getScaleFactors();
            std::ostringstream line;
            line << "getScaleFactors " << scale.scaleX << " " << scale.scaleY;
            m_log.write(line.str());
            // Records the starting state; the window listener's callback logs it again later.
            logWindowState();
        }
        const bool connected = m_session->isConnected();
        m_log.write(std::string("isConnected ") + (connected ? "1" : "0"));
        if (connected)
            openChannel();
    } catch (const Ice::Exception& e) {
        logFailure("takeSession", e);
    }
}

void SampleRun::openChannel()
{
    if (!m_session || m_channelOpened)
        return;
    // Set before the remote calls, so a second trigger does nothing, and a failed attempt is not
    // repeated.
    m_channelOpened = true;
    try {
        const std::string type = firstLine("channel", "SampleChannel");
        KvrPlugin::IIceVirtualChannelPrx channel = m_session->createVirtualChannel(type);
        if (!channel) {
            m_log.write("error createVirtualChannel none");
            return;
        }
        channel = channel->ice_invocationTimeout(kCallTimeoutMs);
        // The listener goes on before the script is sent, so that messages the Sender returns
        // meanwhile find someone to take them.
        listenTo(channel);
        sendScript(channel);
    } catch (const Ice::Exception& e) {
        logFailure("createVirtualChannel", e);
    }
}

// Only listens on a channel the Sender opened; the script is sent only on the plug-in's own
// channel.
void SampleRun::takeSenderChannel(const std::string& id)
{
    if (!m_session)
        return;
    try {
        KvrPlugin::IIceVirtualChannelPrx channel = m_session->getVirtualChannel(id);
        if (channel)
            listenTo(channel->ice_invocationTimeout(kCallTimeoutMs));
    } catch (const Ice::Exception& e) {
        logFailure("getVirtualChannel", e);
    }
}

// The "channel" line is written once the receiver has the listener: from then
// on the Sender's messages on the channel reach the plug-in (before, the
// receiver has no one to give them to and drops them).
void SampleRun::listenTo(const KvrPlugin::IIceVirtualChannelPrx& channel)
{
    const std::string id = channel->getId();
    // Readiness is read before the listener is added, so the line shows the state from before the
    // plug-in's end was announced.
    const std::string taken =
        "channel " + id + " " + channel->getType() + " ready " + (channel->isReadyToSend() ? "1" : "0");
    // The counter gives each channel's listener its own identity: "channelListener0", then
    // "channelListener1".
    const Ice::Identity listener = addServant(new SampleChannelListener(m_log, m_state, id),
                                              "channelListener" + std::to_string(m_channels++));
    channel->addListener(listener);
    m_log.write(taken);
}

void SampleRun::sendScript(const KvrPlugin::IIceVirtualChannelPrx& channel)
{
    for (const SampleScript::Message& message : SampleScript::read("script", m_log)) {
        // The try sits inside the loop, so a failed message is logged and the following ones are
        // still sent.
        try {
            if (!message.twoWay) {
                channel->sendMsgAsync(message.bytes);
                m_log.write("sendMsgAsync " + SampleEventLog::hex(message.bytes));
            } else {
                Ice::ByteSeq response;
                channel->sendMsgSync(message.bytes, response);
                // Written after the call returns, so the line stands for a completed exchange.
                // Sending 61 62 and getting 62 61 back logs "sendMsgSync 6162 6261".
                m_log.write("sendMsgSync " + SampleEventLog::hex(message.bytes) + " " +
                            SampleEventLog::hex(response));
            }
        } catch (const Ice::Exception& e) {
            logFailure(message.twoWay ? "sendMsgSync" : "sendMsgAsync", e);
        }
    }
}

void SampleRun::logWindowState()
{
    // There is no window to describe when the session returned none.
    if (!m_window)
        return;
    try {
        const KvrPlugin::IIceWindowRect rect = m_window->getGeometry();
        std::ostringstream line;
        // Geometry and visibility come from two remote calls, and the line is written only if both
        // succeed, for example "getGeometry 0 0 800 600 visible 1". A failure of either is logged
        // as "getGeometry".
        line << "getGeometry " << rect.x << " " << rect.y << " " << rect.width << " " << rect.height
             << " visible " << (m_window->isVisible() ? 1 : 0);
        m_log.write(line.str());
    } catch (const Ice::Exception& e) {
        logFailure("getGeometry", e);
    }
}

} // namespace SamplePlugin
