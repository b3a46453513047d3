#pragma once
// Tells a display view that its window was minimised (hidden) or restored
// (activated). Events always pass on.
#include <QObject>

namespace Receiver {

class DisplayViewEventListener : public QObject
{
    Q_OBJECT
public:
    explicit DisplayViewEventListener(QObject* parent = nullptr);

    // Once the session is connected.
    void setActive() { m_active = true; }
    bool isActive() const { return m_active; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void windowMinimized();
    void windowRestored();

private:
    bool m_active = false;
};

} // namespace Receiver
