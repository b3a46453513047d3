#pragma once
// The panel the display window puts its settings content into.
#include <QWidget>

namespace Receiver {

class DisplayViewSettings : public QWidget
{
    Q_OBJECT
public:
    explicit DisplayViewSettings(QWidget* parent);

    QWidget* contentWidget() const { return m_bgWidget; }

signals:
    void focus(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QWidget* m_bgWidget;
};

} // namespace Receiver
