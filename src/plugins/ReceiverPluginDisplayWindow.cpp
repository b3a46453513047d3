/*
 * Carries a plug-in's window queries to the GUI thread and the window's notices back to the
 * plug-in. The id, visibility and geometry reads pack the director and session number into a work
 * object, run an event for it through PluginGuiThreadCall and return the result left in that
 * object. Notices go the other way: connectTo ties the view's signals to the slots, and each slot
 * calls notify with one listener method. The listener pointer is guarded by m_listenerMutex for
 * the length of a copy or swap, not while the listener is being called.
 */
#include "plugins/ReceiverPluginDisplayWindow.h"

#include "plugins/AddListenerEvent.h"
#include "plugins/GetGeometryEvent.h"
#include "plugins/GetGeometryObject.h"
#include "plugins/GetWindowIdEvent.h"
#include "plugins/GetWindowIdObject.h"
#include "plugins/IDisplayWindowListener.h"
#include "plugins/IPluginViewWindow.h"
#include "plugins/IsVisibleEvent.h"
#include "plugins/IsVisibleObject.h"
#include "plugins/NullDisplayWindowListener.h"
#include "plugins/PluginGuiThreadCall.h"
#include "plugins/PluginListenerCall.h"
#include "plugins/WindowAddListenerObject.h"

#include <QCoreApplication>
#include <QThread>

#include <boost/make_shared.hpp>

namespace Receiver {

namespace {

// Deletes the object on its own (the GUI) thread, after any delivery to it.
struct DeleteOnOwnThread
{
    void operator()(ReceiverPluginDisplayWindow* window) const
    {
        // With no application object there is no event loop to count on for deleteLater, so the
        // window is deleted at once on the releasing thread. From any other thread than its own
        // the deletion is only posted, so the object outlives the last release for a while.
        if (!QCoreApplication::instance() || window->thread() == QThread::currentThread())
            delete window;
        else
            window->deleteLater();
    }
};

} // namespace

boost::shared_ptr<ReceiverPluginDisplayWindow> ReceiverPluginDisplayWindow::create(IPluginDirector* director,
                                                                                   int sessionNumber)
{
    auto* window = new ReceiverPluginDisplayWindow(director, sessionNumber);
    // A QObject belongs to the thread that constructs it, so a window made on a plug-in thread has
    // to be moved. moveToThread must be called from the object's current thread and on an object
    // without a parent; both hold here.
    if (QCoreApplication* app = QCoreApplication::instance())
        window->moveToThread(app->thread());
    // The deleter is stored with the reference count, so a last release through a pointer to the
    // base interface still follows it.
    return boost::shared_ptr<ReceiverPluginDisplayWindow>(window, DeleteOnOwnThread());
}

ReceiverPluginDisplayWindow::ReceiverPluginDisplayWindow(IPluginDirector* director, int sessionNumber)
    : QObject(nullptr), m_director(director), m_sessionNumber(sessionNumber),
      m_listener(boost::make_shared<KvrPlugin::NullDisplayWindowListener>())
{
}

// Runs on the GUI thread, where the window emits: no notice is in progress,
// and QObject's own destructor removes the connections.
ReceiverPluginDisplayWindow::~ReceiverPluginDisplayWindow() = default;

void ReceiverPluginDisplayWindow::addListener(boost::shared_ptr<KvrPlugin::IDisplayWindowListener> listener)
{
    // Null is replaced here and in the constructor, so m_listener is never null and notify need
    // not test it.
    if (!listener)
        listener = boost::make_shared<KvrPlugin::NullDisplayWindowListener>();
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        m_listener.swap(listener);
    }
    // After the swap the parameter holds the previous listener. It is released with the mutex
    // free, so a listener whose destructor calls back into this object does not deadlock.
    listener.reset();
    // Connecting comes after the swap, so the first notice already finds the new listener.
    auto work =
        Utilities::CustomEventObject::create<WindowAddListenerObject>(m_director, m_sessionNumber, this);
    PluginGuiThreadCall::run<AddListenerEvent>(*work);
}

int32_t ReceiverPluginDisplayWindow::getWindowId()
{
    auto work = Utilities::CustomEventObject::create<GetWindowIdObject>(m_director, m_sessionNumber);
    PluginGuiThreadCall::run<GetWindowIdEvent>(*work);
    return work->result;
}

bool ReceiverPluginDisplayWindow::isVisible()
{
    auto work = Utilities::CustomEventObject::create<IsVisibleObject>(m_director, m_sessionNumber);
    PluginGuiThreadCall::run<IsVisibleEvent>(*work);
    return work->result;
}

KvrPlugin::WindowRect ReceiverPluginDisplayWindow::getGeometry()
{
    auto work = Utilities::CustomEventObject::create<GetGeometryObject>(m_director, m_sessionNumber);
    PluginGuiThreadCall::run<GetGeometryEvent>(*work);
    return work->result;
}

KvrPlugin::WindowScaleFactors ReceiverPluginDisplayWindow::getScaleFactors()
{
    // Default-constructed factors that depend on no session, so this needs neither the GUI thread
    // nor an existing window.
    return KvrPlugin::WindowScaleFactors();
}

void ReceiverPluginDisplayWindow::connectTo(IPluginViewWindow& window)
{
    // Direct runs the slot inside the emission, on the emitting thread. Unique refuses a repeated
    // pair of signal and slot, so a second addListener does not double the notices.
    const auto type = static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection);
    connect(&window, &IPluginViewWindow::signalOnShow, this, &ReceiverPluginDisplayWindow::slotOnShow, type);
    connect(&window, &IPluginViewWindow::signalOnHide, this, &ReceiverPluginDisplayWindow::slotOnHide, type);
    connect(&window, &IPluginViewWindow::signalOnResize, this, &ReceiverPluginDisplayWindow::slotOnResize,
            type);
    // Both scroll signals end in slotOnMove. They are different signals, so the unique flag
    // accepts both, and a window that emits both for one scroll causes two onMove calls.
    connect(&window, &IPluginViewWindow::signalOnScrollX, this, &ReceiverPluginDisplayWindow::slotOnMove,
            type);
    connect(&window, &IPluginViewWindow::signalOnScrollY, this, &ReceiverPluginDisplayWindow::slotOnMove,
            type);
}

void ReceiverPluginDisplayWindow::slotOnShow()
{
    notify("ReceiverPluginDisplayWindow::slotOnShow",
           [](KvrPlugin::IDisplayWindowListener& l) { l.onShow(); });
}

void ReceiverPluginDisplayWindow::slotOnHide()
{
    notify("ReceiverPluginDisplayWindow::slotOnHide",
           [](KvrPlugin::IDisplayWindowListener& l) { l.onHide(); });
}

void ReceiverPluginDisplayWindow::slotOnResize()
{
    notify("ReceiverPluginDisplayWindow::slotOnResize",
           [](KvrPlugin::IDisplayWindowListener& l) { l.onResize(); });
}

void ReceiverPluginDisplayWindow::slotOnMove()
{
    notify("ReceiverPluginDisplayWindow::slotOnMove",
           [](KvrPlugin::IDisplayWindowListener& l) { l.onMove(); });
}

boost::shared_ptr<KvrPlugin::IDisplayWindowListener> ReceiverPluginDisplayWindow::listener() const
{
    // The returned copy keeps the listener alive through a call already begun, even if addListener
    // replaces it meanwhile; the replaced listener may therefore still receive that notice.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    return m_listener;
}

template <class Call> void ReceiverPluginDisplayWindow::notify(const char* operation, Call call) const
{
    PluginListenerCall::notify(operation, listener(), call);
}

} // namespace Receiver

#include "moc_ReceiverPluginDisplayWindow.cpp"
