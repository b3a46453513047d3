#include "program/ProgramSessionServices.h"

#include "core/GuiMailbox.h"

#include "core/CSlot.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "director/UIDirector.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/QtScreenGeometry.h"
#include "program/ProgramKeyboardHook.h"
#include "program/ProgramViewSession.h"
#include "session/ReceiverSession.h"
#include "session/SessionCallGate.h"
#include "session/SessionEnvironment.h"
#include "video/CursorStreamAdapter.h"
#include "video/MediaStreamSetup.h"
#include "video/VideoStreamAdapter.h"

#include <QMetaObject>

namespace Receiver {

struct ProgramSessionServices::Record
{
    ReceiverSession* session = nullptr;
    std::shared_ptr<DisplayModel> model;
    std::shared_ptr<ProgramViewSession> viewSession;
    QPointer<DisplayView> view;
    std::unique_ptr<KvrUtils::CSlot<ProgramViewSession>> connectedSlot;
};

ProgramSessionServices::ProgramSessionServices(std::shared_ptr<IErrorReporter> errors)
    : m_errors(std::move(errors)), m_screens(std::make_shared<QtScreenGeometry>())
{
    m_media = std::make_shared<MediaStreamSetup>([this](int sessionNumber) {
        MediaStreamSetup::StreamObservers observers;
        if (std::shared_ptr<Record> entry = record(sessionNumber)) {
            observers.video = std::make_shared<VideoStreamAdapter>(entry->viewSession.get());
            observers.cursor = std::make_shared<CursorStreamAdapter>(entry->viewSession.get());
        } else {
            QX_LOG_ERROR("ProgramSessionServices: no display model for session " << sessionNumber);
        }
        return observers;
    });
}

ProgramSessionServices::~ProgramSessionServices() = default;

std::shared_ptr<ProgramSessionServices::Record> ProgramSessionServices::record(int sessionNumber)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_records.find(sessionNumber);
    return found == m_records.end() ? nullptr : found->second;
}

void ProgramSessionServices::forget(int sessionNumber)
{
    std::shared_ptr<Record> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_records.find(sessionNumber);
        if (found == m_records.end())
            return;
        gone = std::move(found->second);
        m_records.erase(found);
    }
}

std::shared_ptr<DisplayModel> ProgramSessionServices::displayModel(int sessionNumber)
{
    std::shared_ptr<Record> entry = record(sessionNumber);
    return entry ? entry->model : nullptr;
}

ProgramViewSession* ProgramSessionServices::viewSession(QWidget* view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_records)
        if (entry.second->view && entry.second->view.data() == view)
            return entry.second->viewSession.get();
    return nullptr;
}

IReceiverSession* ProgramSessionServices::createSession()
{
    // The model comes first: the session's constructor makes the call-back
    // servant's authentication with it, and the view paints the same one.
    auto model = std::make_shared<DisplayModel>();
    SessionEnvironment environment =
        SessionEnvironment::fromIceFacade([model](ReceiverSession&) { return model; });
    environment.media = m_media;
    auto* session = new ReceiverSession(nullptr, "ReceiverSession", environment);
    // The session's threads and the Sender's calls reach the picture through
    // the model; the view is the GUI thread's.
    session->setDisplayModel(model);
    const int number = session->getSessionNumber();

    auto entry = std::make_shared<Record>();
    entry->session = session;
    entry->model = std::move(model);
    entry->viewSession = std::make_shared<ProgramViewSession>(*session, *entry->model, m_errors);
    entry->connectedSlot = std::make_unique<KvrUtils::CSlot<ProgramViewSession>>(entry->viewSession.get(),
                                                                                  &ProgramViewSession::markConnected);
    session->m_onConnected.connect(entry->connectedSlot.get());

    // The model's signals come from the call-back servant's threads, which
    // may still be inside the model while the session is being destroyed on
    // the GUI thread: they reach the session through its call gate, like
    // every other call of the servant's.
    DisplayModel* shown = entry->model.get();
    const Qt::ConnectionType direct = Qt::DirectConnection;
    const std::shared_ptr<SessionCallGate> gate = session->callGate();
    QObject::connect(
        shown, &DisplayModel::bufferEnd, shown,
        [gate] {
            if (SessionCallGate::Pass inside = gate->enter())
                inside->slotUpdateComplete();
        },
        direct);
    QObject::connect(
        shown, &DisplayModel::signalResolutionModified, shown,
        [gate](int width, int height) {
            if (SessionCallGate::Pass inside = gate->enter())
                inside->slotResolutionModified(width, height);
        },
        direct);
    QObject::connect(session, &QObject::destroyed, [this, number] { forget(number); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records[number] = entry;
    }
    return session;
}

QWidget* ProgramSessionServices::displayView(IReceiverSession& session)
{
    std::shared_ptr<Record> entry = record(session.getSessionNumber());
    if (!entry)
        return nullptr;
    if (entry->view)
        return entry->view.data();
    DisplayModel* model = entry->model.get();
    auto* view = new DisplayView(entry->viewSession.get(), nullptr, "DisplayView", model, &m_settings, m_screens.get());
    const Qt::ConnectionType direct = Qt::DirectConnection;
    view->connectModelSignals();
    view->setKeyboardHook(std::make_unique<ProgramKeyboardHook>(false));
    QObject::connect(view, &DisplayView::signalPaintEnd, entry->session, &ReceiverSession::slotPaintEnd, direct);
    // The view paints from the model and asks its session: both stay until
    // the view is gone, whichever of view and session goes first.
    std::shared_ptr<DisplayModel> keptModel = entry->model;
    std::shared_ptr<ProgramViewSession> keptSession = entry->viewSession;
    QObject::connect(view, &QObject::destroyed, [keptModel, keptSession] {});
    entry->view = view;
    entry->session->setDisplayView(view);
    return view;
}

void ProgramSessionServices::connectViewSignals(IReceiverSession& session, QWidget* widget)
{
    auto* view = qobject_cast<DisplayView*>(widget);
    if (!view)
        return;
    // Emitted on the status thread: the view is looked at on the GUI thread
    // only, in work posted to a mailbox of the session's (which the thread
    // cannot outlive), where the latest state waits in place of the one
    // before; the emitting thread copies no more than a shared pointer. The
    // connections are the session's, not the view's: a view going on the GUI
    // thread never changes them under an emission.
    auto* mailbox = new Utilities::GuiMailbox(1, &session);
    const int number = session.getSessionNumber();
    const auto target = std::make_shared<const QPointer<DisplayView>>(view);
    const auto onView = [mailbox, number, target](void (DisplayView::*slot)()) {
        mailbox->post(number, 0, [target, slot] {
            if (DisplayView* shown = target->data())
                (shown->*slot)();
        });
    };
    QObject::connect(
        &session, &IReceiverSession::signalConnectionOk, &session,
        [onView](IReceiverSession&) { onView(&DisplayView::slotConnectionOk); }, Qt::DirectConnection);
    QObject::connect(
        &session, &IReceiverSession::signalConnectionWarning, &session,
        [onView](IReceiverSession&) { onView(&DisplayView::slotConnectionWarning); }, Qt::DirectConnection);
    QObject::connect(view, &DisplayView::signalFocusIn, view, [](DisplayView* focused) {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (!registry->contains(UIDirector::zindraName()))
            return;
        if (std::shared_ptr<UIDirector> director = registry->get<UIDirector>())
            director->slotFocusIn(focused);
    });
}

bool ProgramSessionServices::isInitialConnect(IReceiverSession& session)
{
    std::shared_ptr<Record> entry = record(session.getSessionNumber());
    return !entry || entry->viewSession->isInitialConnect();
}

bool ProgramSessionServices::isCodecLossless(IReceiverSession& session)
{
    return session.isCodecLossless();
}

void ProgramSessionServices::viewConnected(QWidget* widget)
{
    if (auto* view = qobject_cast<DisplayView*>(widget))
        view->connected();
}

void ProgramSessionServices::viewDisconnected(QWidget* widget)
{
    if (auto* view = qobject_cast<DisplayView*>(widget))
        view->disconnected();
}

void ProgramSessionServices::setViewConnectionWarningColor(QWidget* widget, unsigned color)
{
    if (auto* view = qobject_cast<DisplayView*>(widget))
        view->slotSetConnectionWarningColor(color);
}

void ProgramSessionServices::setViewGameModeEnabled(QWidget* widget, bool enabled)
{
    if (auto* view = qobject_cast<DisplayView*>(widget))
        view->gameModeSettingChanged(enabled);
}

void ProgramSessionServices::setViewColorizerEnabled(QWidget* widget, bool enabled)
{
    if (auto* view = qobject_cast<DisplayView*>(widget))
        view->setColorizerEnabled(enabled);
}

void ProgramSessionServices::setViewSetupModeHighlight(QWidget* widget, bool on)
{
    auto* view = qobject_cast<DisplayView*>(widget);
    if (!view)
        return;
    if (on)
        view->enterHighlight();
    else
        view->leaveHighlight(true);
}

} // namespace Receiver
