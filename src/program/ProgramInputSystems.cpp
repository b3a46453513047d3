/*
 * Builds one input system per session and keeps a weak reference to it under the session number,
 * so that the device sessions, which come later, can find it. The adapters they are given to live
 * in the Zindra registry, which is asked whether an entry exists before it is fetched or removed.
 * The mutex guards only the map here.
 */
#include "program/ProgramInputSystems.h"

#include "program/ProgramInputSystem.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "display/DisplayView.h"
#include "display/ZoomCalculator.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/InputSystemToQtAdapter.h"
#include "session/IReceiverSession.h"
#include "session/KeybdMouseSession.h"
#include "session/PenSession.h"

#include <exception>

namespace Receiver {

namespace {

bool registered(int id, const std::string& name)
{
    return Zindra::ZindraRegistry::instance()->contains(Zindra::ZindraRegistry::makeKey(id, name));
}

} // namespace

std::shared_ptr<IInputSystem> ProgramInputSystems::createInputSystem(int sessionId, QWidget* view)
{
    // A null view or a widget of another class gives null before anything is built.
    auto* displayView = qobject_cast<DisplayView*>(view);
    if (!displayView)
        return nullptr;
    try {
        auto system = std::make_shared<ProgramInputSystem>(
            InputSystemFactory().createInputSystemFacade(displayView->inputControllers(), view, sessionId),
            displayView);
        // The lock is taken only after the system is built. A second system for the same session
        // replaces the first in the map, and the returned pointer, not the map, keeps it alive.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_systems[sessionId] = system;
        return system;
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ProgramInputSystems::createInputSystem: session " << sessionId << ": " << e.what());
        return nullptr;
    }
}

void ProgramInputSystems::removeTransportAdapter(int sessionId)
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // Each entry is removed only if it is there, so a repeated call for the same session does
    // nothing more.
    if (registered(sessionId, InputSystemToIceTransportAdapter::zindraName()))
        registry->removeById<InputSystemToIceTransportAdapter>(sessionId);
    if (registered(sessionId, ZoomCalculator::zindraName()))
        registry->removeById<ZoomCalculator>(sessionId);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_systems.erase(sessionId);
}

IInputSystems::AttachResult ProgramInputSystems::attachDeviceSessions(IReceiverSession& session)
{
    const int id = session.getSessionNumber();
    KeybdMouseSession* keybdMouse = session.getKeybdMouseSession();
    KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr device =
        keybdMouse ? KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(keybdMouse->getKeybdMouseSession())
                   : KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr();
    // Reached both when the session has no keyboard/mouse session and when its device is not of
    // the type the cast asks for.
    if (!device)
        return AttachResult::NoKeybdMouseSession;
    // Both refusals come before anything is changed, so a later call can still attach the same
    // session.
    if (!registered(id, InputSystemToIceTransportAdapter::zindraName()))
        return AttachResult::NoTransportAdapter;
    auto adapter = Zindra::ZindraRegistry::instance()->getById<InputSystemToIceTransportAdapter>(id);
    adapter->setKeybdMouseSession(device);
    // The pen is optional: without one the result is still Attached.
    if (PenSession* pen = session.getPenSession())
        adapter->setPenSession(KvrPen::WinPenReceiverSessionIntfPtr::dynamicCast(pen->getPenSession()));
    std::shared_ptr<ProgramInputSystem> system;
    {
        // Held just long enough to turn the weak reference into a shared one, which keeps the
        // system alive for the call below; that call runs without the mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_systems.find(id);
        if (found != m_systems.end())
            system = found->second.lock();
    }
    // Comes after the adapter has its device, because a focused view may send input at once.
    if (system)
        system->keybdMouseAttached();
    return AttachResult::Attached;
}

void ProgramInputSystems::setDisplayViews(const std::vector<QWidget*>& views)
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // Without the adapter the list is dropped, not kept for later.
    if (registry->contains<InputSystemToQtAdapter>())
        registry->get<InputSystemToQtAdapter>()->setDisplayViews(views);
}

void ProgramInputSystems::hideStickyGestureNotifications()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    if (registry->contains<InputSystemToQtAdapter>())
        registry->get<InputSystemToQtAdapter>()->dismissGestureNotifications();
}

} // namespace Receiver
