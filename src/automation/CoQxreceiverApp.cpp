/*
 * Carries out an automation client's calls on the application object and reports the program's
 * exit back to the client. Calls that need the GUI thread put their data into a GuiRequest, post
 * an event and wait; runGuiWork then picks the work by the event's type and leaves the result in
 * the request, from which the waiting call takes its HRESULT. Stop goes its own way through a
 * StopObject. The installed call-back is shared by client threads and the exit signal, so
 * m_handlerLock guards it. Exceptions from GUI work become result codes, because they must not
 * cross a COM call.
 */
#include "automation/CoQxreceiverApp.h"

#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "app/UserProperties.h"
#include "automation/AutomationSettingsFile.h"
#include "automation/CoQxreceiverClassFactory.h"
#include "automation/CoQxreceiverControlPanel.h"
#include "automation/CoQxreceiverException.h"
#include "automation/ComAutomationControls.h"
#include "automation/ComServerLifetime.h"
#include "automation/CreateControlPanelEvent.h"
#include "automation/CreateSessionEvent.h"
#include "automation/ICoQxreceiverSessionFactory.h"
#include "automation/LoadPropertiesEvent.h"
#include "automation/SavePropertiesEvent.h"
#include "automation/StopEvent.h"
#include "automation/StopObject.h"
#include "automation/dispatchToGuiThread.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "platform/ComPtr.h"
#include "platform/ComServerProcess.h"

#include <QEvent>

#include <exception>
#include <new>

using Receiver::AutomationControls;
using Receiver::ComAutomationControls;

// The data of one GUI-thread request, in and out; lives on the calling
// thread's stack for the length of the call (the work runs only while the
// caller waits).
struct CoQxreceiverApp::GuiRequest
{
    std::string fileName;
    // Starts as a failure, so an event that matches no branch of runGuiWork cannot be reported as
    // success.
    HRESULT result = E_FAIL;
    std::string failure; // why the work failed, for the caller's log line
    // At most one of these two is filled, depending on the event; both stay null when making the
    // object fails.
    ICoQxreceiverSession* session = nullptr;
    ICoQxreceiverControlPanel* controlPanel = nullptr;
};

namespace {

// Callers keep the returned shared pointer while they use the server, so a teardown on another
// thread cannot destroy it halfway through. Null means there is no server.
std::shared_ptr<ComAutomationControls> comServer()
{
    return ComAutomationControls::current();
}

Receiver::UserProperties& settings()
{
    return *Utilities::Singleton<Receiver::UserProperties>::instance();
}

// A BSTR argument as UTF-8; null is the empty text.
std::string text(BSTR value)
{
    return Platform::bstrToUtf8(value);
}

// What Stop does on the GUI thread: the orderly stop, then the exit signal (the
// application does not end its event loop for it while the stop runs).
void stopOnGuiThread()
{
    Receiver::stopApplication();
    if (Receiver::IReceiverApplication* application = Receiver::CoQxreceiverClassFactory::application())
        application->exit();
}

} // namespace

ICoQxreceiverApp* CoQxreceiverApp::create(Receiver::IAutomationDirector* director,
                                          Receiver::IReceiverApplication* application)
{
    return new CoQxreceiverApp(director, application);
}

CoQxreceiverApp::CoQxreceiverApp(Receiver::IAutomationDirector* director,
                                 Receiver::IReceiverApplication* application)
    : Receiver::CoQxreceiverUnknownTemplate<ICoQxreceiverApp>(IID_ICoQxreceiverApp),
      m_exitSlot(this, &CoQxreceiverApp::onExit), m_director(director)
{
    // Counted before the exit signal is joined; the destructor gives the count back through
    // releaseServerProcess as its last step.
    CoAddRefServerProcess();
    if (application)
        application->exitSignal.connect(&m_exitSlot);
}

CoQxreceiverApp::~CoQxreceiverApp()
{
    // Leaves the exit signal before anything else is taken down, so a later signal does not reach
    // onExit of an object that is going away.
    m_exitSlot.disconnectAll();
    {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        removeHandlerLocked();
    }
    // The last object gone stops the receiver; a failing stop must not end
    // the process here.
    try {
        Receiver::releaseServerProcess();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverApp::~CoQxreceiverApp: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::~CoQxreceiverApp: Unhandled exception!");
    }
}

HRESULT CoQxreceiverApp::GetVersion(BSTR* version)
{
    if (!version)
        return E_POINTER;
    *version = nullptr;
    try {
        *version =
            Platform::bstrFromUtf8(Receiver::ReceiverProgramInfo::instance()->getVersion().toStdString());
        // A null string from the conversion is taken as lack of memory.
        return *version ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::GetVersion: Unhandled exception!");
        return E_FAIL;
    }
}

HRESULT CoQxreceiverApp::Start()
{
    // The pinned pointer keeps the server alive until signalStarted has returned, even if the
    // receiver is being torn down meanwhile.
    const std::shared_ptr<AutomationControls> server = AutomationControls::pin();
    if (!server) {
        QX_LOG_ERROR("CoQxreceiverApp::Start: the automation server is gone");
        return E_FAIL;
    }
    server->signalStarted();
    return S_OK;
}

// Posts one event and waits for stopOnGuiThread. If the wait ends without the work being done,
// another stop is already under way, and the client gets S_OK because what it asked for is
// happening anyway. Work that ran but failed gives E_FAIL with its reason in the log.
HRESULT CoQxreceiverApp::Stop()
{
    if (!AutomationControls::isStarted())
        return E_PENDING;
    try {
        auto work = Utilities::CustomEventObject::create<StopObject>(&stopOnGuiThread);
        work->post(new StopEvent);
        if (!work->waitForDone()) {
            // Someone else's stop got there first.
            QX_LOG_DEBUG("CoQxreceiverApp::Stop: the receiver is stopping already");
            return S_OK;
        }
        if (!work->isSucceeded()) {
            const std::string& reason = work->getErrorText();
            QX_LOG_ERROR("CoQxreceiverApp::Stop: " << (reason.empty() ? "Unhandled exception!" : reason));
            return E_FAIL;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverApp::Stop: Out of memory!");
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::Stop: Unhandled exception!");
        return E_FAIL;
    }
}

// Looks the setting up directly on the client's thread, without a GUI request. The out pointer is
// cleared before the lookup, so an unknown key leaves null behind.
HRESULT CoQxreceiverApp::GetProperty(BSTR key, BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = nullptr;
    try {
        const std::string name = text(key);
        Utilities::QProperty* property = settings().getProperty(name);
        if (!property) {
            QX_LOG_DEBUG("CoQxreceiverApp::GetProperty: no setting " << name);
            return E_FAIL;
        }
        *value = Platform::bstrFromUtf8(property->getValue());
        return *value ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverApp::GetProperty: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::GetProperty: Unhandled exception!");
    }
    // Reached only from the two handlers above that log and fall through; the other ways return by
    // themselves.
    return E_FAIL;
}

HRESULT CoQxreceiverApp::SetProperty(BSTR key, BSTR value)
{
    try {
        const std::string name = text(key);
        if (!settings().setProperty(name, text(value))) {
            QX_LOG_ERROR("CoQxreceiverApp::SetProperty: no setting " << name);
            return E_FAIL;
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("CoQxreceiverApp::SetProperty: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::SetProperty: Unhandled exception!");
    }
    return E_FAIL;
}

HRESULT CoQxreceiverApp::LoadProperties(BSTR fileName)
{
    return runSettingsFileRequest("LoadProperties", fileName, new LoadPropertiesEvent);
}

HRESULT CoQxreceiverApp::SaveProperties(BSTR fileName)
{
    return runSettingsFileRequest("SaveProperties", fileName, new SavePropertiesEvent);
}

// Shared body of loading and saving: the event's type alone decides which of the two runGuiWork
// performs, and method serves only the log lines.
HRESULT CoQxreceiverApp::runSettingsFileRequest(const char* method, BSTR fileName, QEvent* event)
{
    try {
        GuiRequest request;
        request.fileName = text(fileName);
        // The lambda refers to the request on this stack frame, which is sound only because the
        // work cannot run after this call has stopped waiting. False means the shutdown came
        // first, so the request holds no outcome to report.
        if (!dispatchToGuiThread([this, &request](const QEvent& e) { runGuiWork(e, request); }, event)) {
            QX_LOG_ERROR("CoQxreceiverApp::" << method << ": the receiver is shutting down");
            return E_FAIL;
        }
        if (FAILED(request.result))
            QX_LOG_ERROR("CoQxreceiverApp::" << method << ": " << request.failure);
        return request.result;
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverApp::" << method << ": Out of memory!");
        return E_OUTOFMEMORY;
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::" << method << ": Unhandled exception!");
        return E_FAIL;
    }
}

// The event and the member pointer belong together: CreateSessionEvent makes runGuiWork fill
// GuiRequest::session, and makeForClient reads that same field. Change both or neither; the
// control-panel maker follows the same rule.
HRESULT CoQxreceiverApp::CreateReceiverSession(ICoQxreceiverSession** session)
{
    return makeForClient(
        "CreateReceiverSession", session, []() -> QEvent* { return new CreateSessionEvent; },
        &GuiRequest::session);
}

HRESULT CoQxreceiverApp::CreateControlPanel(ICoQxreceiverControlPanel** controlPanel)
{
    return makeForClient(
        "CreateControlPanel", controlPanel, []() -> QEvent* { return new CreateControlPanelEvent; },
        &GuiRequest::controlPanel);
}

template <class I>
HRESULT CoQxreceiverApp::makeForClient(const char* method, I** out, QEvent* (*newEvent)(),
                                       I* GuiRequest::*made)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Tested after the out pointer was cleared, so a client that calls too early gets null
    // together with E_PENDING.
    if (!AutomationControls::isStarted())
        return E_PENDING;
    GuiRequest request;
    try {
        if (!dispatchToGuiThread([this, &request](const QEvent& e) { runGuiWork(e, request); }, newEvent())) {
            QX_LOG_ERROR("CoQxreceiverApp::" << method << ": the receiver is shutting down");
            return E_FAIL;
        }
    } catch (const std::bad_alloc&) {
        // Failures of making or posting the event are written into the request too, so the code
        // below logs and returns them just like failures of the GUI work.
        request.result = E_OUTOFMEMORY;
    } catch (...) {
        request.failure = "Unhandled exception!";
        request.result = E_FAIL;
    }
    // Lack of memory goes to the debug log, other failures to the error log with their reason. The
    // pointer handed out below is null for both, since runGuiWork fills the field only on a way
    // that ends in S_OK.
    if (request.result == E_OUTOFMEMORY)
        QX_LOG_DEBUG("CoQxreceiverApp::" << method << ": Out of memory!");
    else if (FAILED(request.result))
        QX_LOG_ERROR("CoQxreceiverApp::" << method << ": " << request.failure);
    *out = request.*made;
    return request.result;
}

// Runs on the GUI thread while the client's thread waits, and turns exceptions into a result and a
// reason that the waiting call can return and log. A new kind of request needs its own event type
// and a branch here; without the branch it ends as E_FAIL.
void CoQxreceiverApp::runGuiWork(const QEvent& event, GuiRequest& request)
{
    const QEvent::Type type = event.type();
    try {
        if (type == CreateSessionEvent::eventType()) {
            auto factory = Receiver::ICoQxreceiverSessionFactory::installed();
            request.session = factory->createSession(m_director);
            // A factory may return null without throwing. Raising an exception here turns that
            // into E_FAIL with a reason instead of S_OK with a null pointer.
            if (!request.session)
                throw Receiver::CoQxreceiverException("no session object was made");
            request.result = S_OK;
        } else if (type == CreateControlPanelEvent::eventType()) {
            // The ComPtr owns the new object until detach passes its reference to the request
            // without releasing it; that reference then becomes the client's.
            Platform::ComPtr<Receiver::CoQxreceiverControlPanel> made(
                new Receiver::CoQxreceiverControlPanel(m_director));
            request.controlPanel = made.detach();
            request.result = S_OK;
        } else if (type == LoadPropertiesEvent::eventType()) {
            Receiver::AutomationSettingsFile::load(settings(), request.fileName);
            request.result = S_OK;
        } else if (type == SavePropertiesEvent::eventType()) {
            Receiver::AutomationSettingsFile::save(settings(), request.fileName);
            request.result = S_OK;
        }
    } catch (const std::bad_alloc&) {
        QX_LOG_DEBUG("CoQxreceiverApp::customEvent: Out of memory!");
        request.result = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        request.failure = e.what();
        request.result = E_FAIL;
    } catch (...) {
        request.failure = "Unhandled exception!";
        request.result = E_FAIL;
    }
}

HRESULT CoQxreceiverApp::AddEventHandler(ICoQxreceiverAppEvents* handler)
{
    if (!handler)
        return E_POINTER;
    // Held for the whole exchange. Otherwise two clients installing at the same time could both
    // see the same previous handler and release it twice.
    std::lock_guard<std::mutex> lock(m_handlerLock);
    try {
        const std::shared_ptr<ComAutomationControls> server = comServer();
        if (!server) {
            QX_LOG_ERROR("CoQxreceiverApp::AddEventHandler: no automation server");
            return E_FAIL;
        }
        ICoQxreceiverAppEvents* previous = m_handler;
        // The pointer is also the key of the table entry. Without this early return, revoking the
        // previous handler further down would remove the very entry that the new installation
        // relies on.
        if (previous == handler)
            return S_OK; // installed already, its entry in use
        if (!server->registerInterfaceInGit(handler, IID_ICoQxreceiverAppEvents)) {
            QX_LOG_ERROR("CoQxreceiverApp::AddEventHandler: registerInterfaceInGit failed!");
            return E_INVALIDARG;
        }
        // The table entry comes first, then this object's own reference. If AddRef reports zero,
        // the entry is taken back, and as m_handler has not changed yet, the handler installed
        // before stays in use.
        if (handler->AddRef() == 0) {
            server->revokeInterfaceFromGit(handler);
            throw Receiver::CoQxreceiverException("AddRef failed");
        }
        // Only now is the new handler in force, so the old one can lose its table entry and its
        // reference.
        m_handler = handler;
        if (previous) {
            server->revokeInterfaceFromGit(previous);
            previous->Release();
        }
        return S_OK;
    } catch (const Receiver::CoQxreceiverException& e) {
        QX_LOG_ERROR("CoQxreceiverApp::AddEventHandler: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("CoQxreceiverApp::AddEventHandler: Unhandled exception!");
    }
    return E_FAIL;
}

HRESULT CoQxreceiverApp::RemoveEventHandler()
{
    std::lock_guard<std::mutex> lock(m_handlerLock);
    if (!m_handler)
        return E_FAIL;
    removeHandlerLocked();
    return S_OK;
}

// Shared by RemoveEventHandler and the destructor, and harmless when no handler is installed.
// Release comes last because it may destroy the handler, whose address is still needed to find the
// table entry. Without a server there is no entry to revoke, but the reference is given back all
// the same.
void CoQxreceiverApp::removeHandlerLocked()
{
    ICoQxreceiverAppEvents* handler = m_handler;
    if (!handler)
        return;
    m_handler = nullptr;
    if (const std::shared_ptr<ComAutomationControls> server = comServer())
        server->revokeInterfaceFromGit(handler);
    handler->Release();
}

HRESULT CoQxreceiverApp::IsEventHandlerInstalled(LONG* installed)
{
    if (!installed)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_handlerLock);
    *installed = m_handler ? 1 : 0;
    return S_OK;
}

HRESULT CoQxreceiverApp::DisableSplash()
{
    Receiver::StartupOptions::instance().splashRequested.store(false);
    return S_OK;
}

void CoQxreceiverApp::onExit()
{
    // Declared outside the locked block, so the fetched pointer outlives the lock and can be used
    // for the call.
    Platform::ComPtr<ICoQxreceiverAppEvents> events;
    {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        if (!m_handler)
            return;
        // Torn down: nothing to call back through any more.
        const std::shared_ptr<ComAutomationControls> server = comServer();
        if (!server) {
            QX_LOG_DEBUG("CoQxreceiverApp::onExit: no automation server; OnExit not sent");
            return;
        }
        // The signal may arrive on a thread in another COM apartment than the one that installed
        // the handler, so the stored pointer is not called directly; the table supplies one that
        // is valid on this thread. It carries its own reference, which keeps the call-back usable
        // even if RemoveEventHandler runs once the lock is gone.
        events = server->getInterface<ICoQxreceiverAppEvents>(m_handler);
        if (!events) {
            QX_LOG_ERROR("CoQxreceiverApp::onExit: getInterfaceFromGit failed!");
            return;
        }
    }
    // Called without the lock: the client may call this object meanwhile,
    // even let go of it; nothing of the object is touched afterwards.
    HRESULT result = E_FAIL;
    // An exception from the call leaves result at E_FAIL, so it is logged like a failure code and
    // does not disturb the sender of the exit signal.
    try {
        result = events->OnExit();
    } catch (...) {
    }
    if (FAILED(result))
        QX_LOG_ERROR("CoQxreceiverApp::onExit: Invocation of OnExit failed!");
}
