#pragma once
// The window-selection widget: the user picks a session's view, or cancels
// (null). It may still touch its own members after emitting.
#include <QObject>

class QWidget;

namespace Receiver {

class IWindowSelector : public QObject
{
    Q_OBJECT
public:
    explicit IWindowSelector(QObject* parent = nullptr) : QObject(parent) {}
    ~IWindowSelector() override = default;

    virtual void activateAndShow() = 0;

Q_SIGNALS:
    void signalWindowSelected(QWidget* view);
};

} // namespace Receiver
