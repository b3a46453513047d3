#pragma once
// A session's display window as the plug-in objects use it: the viewport the
// remote desktop is drawn in, the view's scroll bars, its visibility and size,
// and five notices. The program adapts its display window; tests use a
// scroll-area window. Every member is used on the GUI thread.
#include <QObject>

class QScrollBar;
class QWidget;

namespace Receiver {

class IPluginViewWindow : public QObject
{
    Q_OBJECT
public:
    explicit IPluginViewWindow(QObject* parent = nullptr) : QObject(parent) {}
    ~IPluginViewWindow() override = default;

    virtual QWidget* viewport() const = 0;
    // Their values are the view's scroll offsets.
    virtual QScrollBar* horizontalScrollBar() const = 0;
    virtual QScrollBar* verticalScrollBar() const = 0;
    virtual bool isVisible() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

Q_SIGNALS:
    void signalOnShow();
    void signalOnHide();
    // After a drag of the window's frame has ended, with the new size recorded.
    void signalOnResize();
    // After the view's scroll offset changed.
    void signalOnScrollX();
    void signalOnScrollY();
};

} // namespace Receiver
