#pragma once
// The panel the display window puts its settings content into.
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

namespace Receiver {

class DisplayViewSettings : public QWidget
{
    Q_OBJECT
public:
    explicit DisplayViewSettings(QWidget* parent);

    QWidget* contentWidget() const { return m_bgWidget; }

    // Takes the settings pages (a form laid out for a place of its own) into
    // the panel below a band of the height given at its top, which is left
    // free for what the window shows over the panel's top edge: the form and
    // its widgets laid at its whole size take the panel's, so that each page
    // scrolls to its last row inside the panel.
    void hold(QWidget* pages, int topBand);
    // Gives the pages held back to the parent they came from, at the size
    // and place they had there.
    void giveBack();
    QWidget* heldPages() const { return m_held; }

signals:
    void focus(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Placed
    {
        QPointer<QWidget> widget;
        QRect geometry;
        QSize minimumSize;
    };
    void fit(QWidget* widget, const QSize& size);

    QWidget* m_bgWidget;
    QPointer<QWidget> m_held;
    QPointer<QWidget> m_heldParent;
    std::vector<Placed> m_placed;
};

} // namespace Receiver
