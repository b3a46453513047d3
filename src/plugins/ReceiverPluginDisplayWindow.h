#pragma once
// The plug-in view of one session's display window: the viewport's native
// handle, visibility, scroll offsets and size, and the window's show, hide,
// resize and scroll notices for one listener. It finds the window through the
// director for every operation, so it may exist before the window and stays
// harmless after it. The object lives on the GUI thread, where its slots run
// and where it is deleted; the reads and addListener run there too, so call
// them from other threads only.
#include "plugins/IDisplayWindow.h"

#include <QObject>

#include <boost/shared_ptr.hpp>

#include <mutex>

namespace Receiver {

class IPluginDirector;
class IPluginViewWindow;

class ReceiverPluginDisplayWindow : public QObject, public KvrPlugin::IDisplayWindow
{
    Q_OBJECT
public:
    // A new object on the GUI thread (made there, or moved there); releasing
    // the last owner deletes it there. The director is not owned and outlives the object.
    static boost::shared_ptr<ReceiverPluginDisplayWindow> create(IPluginDirector* director,
                                                                 int sessionNumber);

    ReceiverPluginDisplayWindow(IPluginDirector* director, int sessionNumber);
    ~ReceiverPluginDisplayWindow() override;

    // Installs the listener, then connects to the window's notices (each
    // once). While the session has no window the director's
    // Utilities::Exception reaches the caller, unlogged, and the listener
    // stays installed; a later call may connect.
    void addListener(boost::shared_ptr<KvrPlugin::IDisplayWindowListener> listener) override;
    // The three reads throw the director's Utilities::Exception, unlogged,
    // while the session has no window.
    int32_t getWindowId() override;
    bool isVisible() override;
    // The view's scroll offsets and the window's size.
    KvrPlugin::WindowRect getGeometry() override;
    // Always 1.0 and 1.0.
    KvrPlugin::WindowScaleFactors getScaleFactors() override;

    // GUI thread: connects the window's notices to this object's slots,
    // directly and at most once each.
    void connectTo(IPluginViewWindow& window);

public Q_SLOTS:
    void slotOnShow();
    void slotOnHide();
    void slotOnResize();
    void slotOnMove();

private:
    boost::shared_ptr<KvrPlugin::IDisplayWindowListener> listener() const;
    // Calls the listener held now; a failure is logged, never passed to the
    // window.
    template <class Call> void notify(const char* operation, Call call) const;

    IPluginDirector* const m_director;
    const int m_sessionNumber;
    mutable std::mutex m_listenerMutex;
    boost::shared_ptr<KvrPlugin::IDisplayWindowListener> m_listener;
};

} // namespace Receiver
