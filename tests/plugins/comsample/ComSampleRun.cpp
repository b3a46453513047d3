/*
 * Carries the sample plug-in through its whole talk with the receiver, with a mode word choosing
 * how far it goes. start() finds the plug-in manager and registers; the key from that opens the
 * session manager, which leads to a session, its window and a channel for the script. The
 * receiver's objects are members guarded by m_mutex: methods copy the pointer they need under the
 * lock and make their calls after releasing it, as a call may lead back into the run. The worker
 * thread runs the state's loop until shutdown and then lets go of the objects.
 */
#include "ComSampleRun.h"

#include "ComSampleChannelListener.h"
#include "ComSampleSessionListener.h"
#include "ComSampleSessionManagerListener.h"
#include "ComSampleWindowListener.h"
#include "SampleScript.h"
#include "platform/ComRunningObjectTable.h"
#include "plugins/ConnectionDescriptor.h"
#include "plugins/ConnectionDescriptorReader.h"

#include <fstream>
#include <sstream>

namespace ComSamplePlugin {
namespace {

const char* const kSessionManagerId = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

// Reads up to the first white space. A missing, empty or blank file gives the fallback, so a
// folder without a mode file runs in mode ok.
std::string readFirstWord(const std::string& path, const std::string& fallback)
{
    std::ifstream file(path);
    std::string word;
    if (!(file >> word))
        return fallback;
    return word;
}

// "/a/b/demo" gives "demo", and a path without a slash is returned whole.
std::string lastName(const std::string& folder)
{
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// {"1", "2"} gives "1,2" and an empty list gives an empty text. The comma depends on the text so
// far, so an empty first entry leaves no comma behind it.
std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const auto& t : texts)
        text += (text.empty() ? "" : ",") + t;
    return text;
}

// The strings of a list the receiver hands out, the value cleared after.
bool takeStrings(VARIANT& value, std::vector<std::string>& texts)
{
    // The strings are copied out before the clear, which frees the array and its contents even if
    // reading them failed.
    const bool ok = ComSampleValues::strings(value, texts);
    VariantClear(&value);
    return ok;
}

} // namespace

// The mode is read once, so changing the file later has no effect on this run. Members are
// initialised in the order of their declaration, and m_state and the paths here rely on m_mode and
// folder being ready.
ComSampleRun::ComSampleRun(const std::string& folder)
    : m_folder(folder), m_folderName(lastName(folder)), m_mode(readFirstWord(folder + "/mode", "ok")),
      m_log(folder + "/events.log"), m_state(m_mode == "deaf")
{
    m_log.write("mode " + m_mode);
}

ComSampleRun::~ComSampleRun()
{
    // A std::thread destroyed while still joinable ends the process, so the worker has to be dealt
    // with before the members go.
    stop();
}

void ComSampleRun::fail(const std::string& operation, HRESULT hr)
{
    m_log.write("error " + operation + " " + ComSampleValues::result(hr));
}

HRESULT ComSampleRun::start(ICoPlugin* plugin)
{
    // Returns before any contact with the receiver and before a worker exists; stop() copes with
    // that because the thread is then not joinable.
    if (m_mode == "fails")
        return E_FAIL;
    const bool known = m_mode == "ok" || m_mode == "wrong" || m_mode == "silent" || m_mode == "same-id" ||
                       m_mode == "echo" || m_mode == "reentrant" || m_mode == "deaf";
    if (!known) {
        m_log.write("unknown mode");
        return E_FAIL;
    }
    // A failed connection or registration does not fail the start: it is logged, and the worker
    // still runs until shutdown. Only an unknown mode or "fails" makes start return an error.
    if (m_mode != "silent" && connect()) {
        const std::string id = "sample." + m_folderName;
        if (m_mode == "wrong") {
            std::string wrong = m_password;
            // Changes the first character to one it surely is not: "Axy" becomes "Bxy" and "Qxy"
            // becomes "Axy". connect() has refused an empty password, so there is a first
            // character.
            wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
            registerPlugin(plugin, wrong, id);
        } else if (m_mode == "same-id") {
            registerPlugin(plugin, m_password, "sample");
        } else if (registerPlugin(plugin, m_password, id)) {
            logSupportedInterfaces();
            // Mode ok ends with the list of interfaces. echo, reentrant and deaf go on to
            // sessions, through a task given to the state and not a direct call.
            if (m_mode != "ok")
                m_state.post([this] { startSessions(); });
        }
    }
    m_worker = std::thread([this] { work(); });
    return S_OK;
}

void ComSampleRun::work()
{
    m_state.runUntilShutdown();
    // Lets go of the receiver's objects as soon as the loop ends, without waiting for the plug-in
    // object to be released.
    releaseAll();
}

void ComSampleRun::requestShutdown()
{
    m_state.requestShutdown();
}

void ComSampleRun::stop()
{
    // May be called more than once, as the plug-in object and the run's destructor both do: after
    // a join or detach the thread is no longer joinable, and releaseAll finds nothing left.
    m_state.requestShutdown();
    if (m_worker.joinable()) {
        // The last release can happen on the worker itself, and a thread cannot join itself, so it
        // is detached in that case.
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
    releaseAll();
}

void ComSampleRun::releaseAll()
{
    // The members are swapped into these locals because a Release may call back into the run, and
    // m_mutex cannot be locked twice by one thread. The locals are destroyed in reverse order:
    // channels first, then window, session, session manager, and the plug-in manager last.
    Platform::ComPtr<ICoPluginManager> manager;
    Platform::ComPtr<ICoReceiverSessionManager> sessionManager;
    Platform::ComPtr<ICoReceiverSession> session;
    Platform::ComPtr<ICoDisplayWindow> window;
    std::vector<Platform::ComPtr<ICoVirtualChannel>> channels;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(manager, m_manager);
        std::swap(sessionManager, m_sessionManager);
        std::swap(session, m_session);
        std::swap(window, m_window);
        std::swap(channels, m_channels);
    }
    // The receiver's objects go here, outside the lock.
}

bool ComSampleRun::connect()
{
    try {
        // Reading the descriptor can throw. The exception is turned into a log line and a false
        // result here, so it does not travel up through the COM call that started the plug-in.
        KvrPlugin::ConnectionDescriptorReader descriptor(KvrPlugin::ConnectionDescriptor::objectName());
        m_password = descriptor.getPassword();
    } catch (const std::exception& e) {
        m_log.write(std::string("descriptor ") + e.what());
        return false;
    }
    if (m_password.empty()) {
        m_log.write("descriptor holds no password");
        return false;
    }
    Platform::ComPtr<IUnknown> found;
    HRESULT hr = GetActiveObject(CLSID_CoPluginManager, nullptr, found.put());
    if (FAILED(hr)) {
        fail("GetActiveObject", hr);
        return false;
    }
    Platform::ComPtr<ICoPluginManager> manager;
    hr = found->QueryInterface(IID_ICoPluginManager, manager.putVoid());
    if (FAILED(hr)) {
        fail("QueryInterface ICoPluginManager", hr);
        return false;
    }
    m_log.write("GetActiveObject CoPluginManager");
    // Stored only once each step has succeeded, so a true result means that registerPlugin will
    // find a manager.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manager = manager;
    return true;
}

bool ComSampleRun::registerPlugin(ICoPlugin* plugin, const std::string& password, const std::string& id)
{
    Platform::ComPtr<ICoPluginManager> manager;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        manager = m_manager;
    }
    // info holds bare pointers into these five strings, so they are named locals that live past
    // the call. The password can be a temporary, since it lasts until the end of the call
    // expression.
    const auto idText = ComSampleValues::text(id);
    const auto version = ComSampleValues::text("1.0");
    const auto name = ComSampleValues::text(m_folderName);
    const auto description = ComSampleValues::text("sample component plug-in (" + m_mode + ")");
    const auto vendor = ComSampleValues::text("tests");
    ICoPluginInfo info{idText.get(), version.get(), name.get(), description.get(), vendor.get()};
    BSTR key = nullptr;
    const HRESULT hr = manager->registerPlugin(plugin, &info, ComSampleValues::text(password).get(), &key);
    if (FAILED(hr)) {
        m_log.write("registerPlugin refused");
        return false;
    }
    m_sessionKey = ComSampleValues::utf8(key);
    SysFreeString(key);
    m_log.write(std::string("registered") + (m_sessionKey.empty() ? " without a key" : ""));
    // A registration that succeeds without a key counts as false, because startSessions needs the
    // key for createInterface.
    return !m_sessionKey.empty();
}

void ComSampleRun::logSupportedInterfaces()
{
    Platform::ComPtr<ICoPluginManager> manager;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        manager = m_manager;
    }
    VARIANT value;
    VariantInit(&value);
    const HRESULT hr = manager->getSupportedInterfaces(&value);
    std::vector<std::string> interfaces;
    // takeStrings runs only after a successful call, and it clears the value itself.
    if (FAILED(hr) || !takeStrings(value, interfaces))
        fail("getSupportedInterfaces", hr);
    else
        m_log.write("getSupportedInterfaces " + joined(interfaces));
}

void ComSampleRun::startSessions()
{
    Platform::ComPtr<ICoPluginManager> manager;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        manager = m_manager;
    }
    // Empty if releaseAll ran before this task did; there is then nothing left to talk to.
    if (!manager)
        return;
    Platform::ComPtr<IUnknown> made;
    HRESULT hr = manager->createInterface(ComSampleValues::text(m_sessionKey).get(),
                                          ComSampleValues::text(kSessionManagerId).get(), made.put());
    Platform::ComPtr<ICoReceiverSessionManager> sessionManager;
    // One failure path serves both steps: made is only asked for its interface if createInterface
    // succeeded, and hr keeps the first error.
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(IID_ICoReceiverSessionManager, sessionManager.putVoid());
    if (FAILED(hr)) {
        fail("createInterface", hr);
        return;
    }
    m_log.write(std::string("createInterface ") + kSessionManagerId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionManager = sessionManager;
    }
    // shared_from_this needs the run to be owned by a shared_ptr. The local pointer lets go at the
    // end of this method, so from then on the listener lives by the receiver's reference.
    Platform::ComPtr<ICoReceiverSessionManagerListener> listener(
        new ComSampleSessionManagerListener(shared_from_this()));
    hr = sessionManager->addListener(listener.get());
    // A refused listener is only logged, and the session ids are still asked for. Without the ids
    // there is nothing to go on with, so that failure returns.
    if (FAILED(hr))
        fail("addListener session manager", hr);
    VARIANT value;
    VariantInit(&value);
    hr = sessionManager->getAvailableSessionIds(&value);
    std::vector<std::string> ids;
    if (FAILED(hr) || !takeStrings(value, ids)) {
        fail("getAvailableSessionIds", hr);
        return;
    }
    m_log.write("getAvailableSessionIds " + joined(ids));
    if (!ids.empty())
        takeSession(ids.front());
}

void ComSampleRun::takeSession(const std::string& id)
{
    Platform::ComPtr<ICoReceiverSessionManager> sessionManager;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keeps the run to the session it already has, and stops it from taking a new one after
        // releaseAll has emptied the session manager.
        if (m_session || !m_sessionManager)
            return;
        sessionManager = m_sessionManager;
    }
    Platform::ComPtr<ICoReceiverSession> session;
    HRESULT hr = sessionManager->getSession(ComSampleValues::text(id).get(), session.put());
    if (FAILED(hr) || !session) {
        m_log.write("error getSession " + id + " none");
        return;
    }
    BSTR sessionId = nullptr;
    hr = session->getSessionId(&sessionId);
    m_log.write("getSession " +
                (SUCCEEDED(hr) ? ComSampleValues::utf8(sessionId) : ComSampleValues::result(hr)));
    SysFreeString(sessionId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the listener is added: openChannel and takeSenderChannel return at once
        // while m_session is empty, so a call that follows from the listener must find it set.
        m_session = session;
    }
    Platform::ComPtr<ICoReceiverSessionListener> listener(new ComSampleSessionListener(shared_from_this()));
    if (FAILED(hr = session->addListener(listener.get())))
        fail("addListener session", hr);
    VARIANT value;
    VariantInit(&value);
    std::vector<std::string> channelIds;
    hr = session->getVirtualChannelIds(&value);
    if (FAILED(hr) || !takeStrings(value, channelIds))
        fail("getVirtualChannelIds", hr);
    else
        m_log.write("getVirtualChannelIds " + joined(channelIds));

    Platform::ComPtr<ICoDisplayWindow> window;
    hr = session->getDisplayWindow(window.put());
    // Success without a window is accepted and skips this part without a log line; only a failed
    // call is written as an error.
    if (SUCCEEDED(hr) && window) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_window = window;
        }
        Platform::ComPtr<ICoDisplayWindowListener> windowListener(
            new ComSampleWindowListener(shared_from_this()));
        if (FAILED(hr = window->addListener(windowListener.get())))
            fail("addListener window", hr);
        LONG windowId = 0;
        if (FAILED(hr = window->getWindowId(&windowId)))
            fail("getWindowId", hr);
        else
            m_log.write(std::string("getWindowId ") + (windowId != 0 ? "set" : "0"));
        ICoWindowScaleFactors scale{};
        if (FAILED(hr = window->getScaleFactors(&scale))) {
            fail("getScaleFactors", hr);
        } else {
            std::ostringstream line;
            line << "getScaleFactors " << scale.scaleX << " " << scale.scaleY;
            m_log.write(line.str());
        }
        logWindowState();
    } else if (FAILED(hr)) {
        fail("getDisplayWindow", hr);
    }
    // The log shows 1, 0 or, for a value outside those two, "?". Any value but 0 goes on to open
    // the channel.
    char connected = 0;
    if (FAILED(hr = session->isConnected(&connected))) {
        fail("isConnected", hr);
        return;
    }
    m_log.write(std::string("isConnected ") + (connected == 1 ? "1" : connected == 0 ? "0" : "?"));
    if (connected)
        openChannel();
}

void ComSampleRun::openChannel()
{
    Platform::ComPtr<ICoReceiverSession> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is tested and set under one lock, so two callers cannot both open a channel. It
        // stays set if the creation below fails, so this method does not try again.
        if (!m_session || m_channelOpened)
            return;
        m_channelOpened = true;
        session = m_session;
    }
    const std::string type = readFirstWord(m_folder + "/channel", "SampleChannel");
    Platform::ComPtr<ICoVirtualChannel> channel;
    const HRESULT hr = session->createVirtualChannel(ComSampleValues::text(type).get(), channel.put());
    if (FAILED(hr) || !channel) {
        m_log.write("error createVirtualChannel " + ComSampleValues::result(hr));
        return;
    }
    // The listener goes on before the script is sent, so answers to the first message already have
    // a receiver. The local pointer keeps the channel usable for the whole script even if
    // releaseAll empties the members meanwhile.
    listenTo(channel);
    sendScript(channel);
}

void ComSampleRun::takeSenderChannel(const std::string& id)
{
    Platform::ComPtr<ICoReceiverSession> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return;
    Platform::ComPtr<ICoVirtualChannel> channel;
    const HRESULT hr = session->getVirtualChannel(ComSampleValues::text(id).get(), channel.put());
    if (FAILED(hr) || !channel) {
        fail("getVirtualChannel", hr);
        return;
    }
    listenTo(channel);
}

void ComSampleRun::listenTo(const Platform::ComPtr<ICoVirtualChannel>& channel)
{
    BSTR id = nullptr;
    BSTR type = nullptr;
    char ready = 0;
    HRESULT hr = channel->getId(&id);
    // Each question is asked only if the one before it succeeded, so a single check below covers
    // all three and reports the first error.
    if (SUCCEEDED(hr))
        hr = channel->getType(&type);
    if (SUCCEEDED(hr))
        hr = channel->isReadyToSend(&ready);
    const std::string idText = ComSampleValues::utf8(id);
    const std::string typeText = ComSampleValues::utf8(type);
    SysFreeString(id);
    SysFreeString(type);
    if (FAILED(hr)) {
        fail("channel", hr);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept before the listener is added, so a releaseAll called from a message that arrives at
        // once also lets go of this channel. If adding the listener fails, the channel stays in
        // the list until releaseAll.
        m_channels.push_back(channel);
    }
    Platform::ComPtr<ICoVirtualChannelListener> listener(
        new ComSampleChannelListener(shared_from_this(), idText));
    if (FAILED(hr = channel->addListener(listener.get()))) {
        fail("addListener channel", hr);
        return;
    }
    // Written once the receiver has the listener: from then on the Sender's
    // messages on the channel reach the library (before, the receiver has no
    // one to give them to and drops them).
    m_log.write("channel " + idText + " " + typeText + " ready " +
                (ready == 1   ? "1"
                 : ready == 0 ? "0"
                              : "?"));
}

void ComSampleRun::sendScript(const Platform::ComPtr<ICoVirtualChannel>& channel)
{
    using SamplePlugin::SampleEventLog;
    for (const SamplePlugin::SampleScript::Message& message :
         SamplePlugin::SampleScript::read(m_folder + "/script", m_log)) {
        // Owns the array for this pass of the loop; the calls below only borrow it through get().
        const auto array = ComSampleValues::message(message.bytes);
        if (!message.twoWay) {
            const HRESULT hr = channel->sendMsgAsync(array.get());
            if (FAILED(hr))
                fail("sendMsgAsync", hr);
            else
                m_log.write("sendMsgAsync " + SampleEventLog::hex(message.bytes));
            continue;
        }
        SAFEARRAY* answer = nullptr;
        const HRESULT hr = channel->sendMsgSync(array.get(), &answer);
        ComSampleValues::Bytes response;
        // An answer that arrives but cannot be read as bytes counts as a failure too. The answer
        // array belongs to this side and is destroyed in both cases; a failed message does not
        // stop the rest of the script.
        if (FAILED(hr) || !ComSampleValues::bytes(answer, response))
            fail("sendMsgSync", hr);
        else
            m_log.write("sendMsgSync " + SampleEventLog::hex(message.bytes) + " " +
                        SampleEventLog::hex(response));
        if (answer)
            SafeArrayDestroy(answer);
    }
}

void ComSampleRun::logWindowState()
{
    Platform::ComPtr<ICoDisplayWindow> window;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = m_window;
    }
    // Empty before a window was taken and again after releaseAll, so a late call writes nothing.
    if (!window)
        return;
    ICoWindowRect rect{};
    char visible = 0;
    HRESULT hr = window->getGeometry(&rect);
    // Position and visibility go into one log line, so both calls must succeed; an error from
    // either is logged under getGeometry.
    if (SUCCEEDED(hr))
        hr = window->isVisible(&visible);
    if (FAILED(hr)) {
        fail("getGeometry", hr);
        return;
    }
    std::ostringstream line;
    line << "getGeometry " << rect.x << " " << rect.y << " " << rect.width << " " << rect.height
         << " visible " << (visible ? 1 : 0);
    m_log.write(line.str());
}

} // namespace ComSamplePlugin
