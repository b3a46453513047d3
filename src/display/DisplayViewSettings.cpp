#include "display/DisplayViewSettings.h"

#include <QApplication>

#include <algorithm>

namespace Receiver {

DisplayViewSettings::DisplayViewSettings(QWidget* parent)
    : QWidget(parent)
    , m_bgWidget(new QWidget(this))
{
    setObjectName(QStringLiteral("DVSettings"));
    resize(700, 450);
    m_bgWidget->setObjectName(QStringLiteral("bgWidget"));
    m_bgWidget->setGeometry(0, 0, 700, 450);
    const QString font = QApplication::font().family();
    setStyleSheet(QStringLiteral(
        "QWidget { background: transparent; }\n"
        "QWidget#bgWidget { border-image: url(:background/dv-settings-bg) 10 10 10 10; border-width: 10px;"
        " border-color: white; }\n"
        "QWidget#topLine { border-image: url(:background/dv-settings-top-line) 4 4 4 4; border-width: 4px; }\n"
        "QLineEdit { padding: 4px; border: 1px solid #CACACA; border-radius: 0px; font-size: 14px;"
        " font-family: \"%1\"; color: #007DBA; }\n"
        "QComboBox QAbstractItemView { selection-background-color: #007DBA; selection-color: white;"
        " font-size: 18px; font-family: \"%1\"; color: black; background: white; }\n")
                      .arg(font));
    setWindowTitle(QApplication::translate("DVSettings", "Form"));
}

void DisplayViewSettings::hold(QWidget* pages, int topBand)
{
    if (!pages)
        return;
    if (m_held != pages) {
        giveBack();
        m_held = pages;
        m_heldParent = pages->parentWidget();
        m_placed.push_back({pages, pages->geometry(), pages->minimumSize()});
    }
    const QRect area = m_bgWidget->rect().adjusted(0, topBand, 0, 0);
    pages->setParent(m_bgWidget);
    pages->move(area.topLeft());
    fit(pages, area.size());
    pages->show();
}

// The widget takes the size; so do its children laid at its top left corner
// outside a layout (the form's central widget, and the widget inside it that
// holds the layout of the menu and the pages), down to a widget with a
// layout, which places the rest. What each had is kept for giveBack.
void DisplayViewSettings::fit(QWidget* widget, const QSize& size)
{
    const bool known = std::any_of(m_placed.begin(), m_placed.end(),
                                   [widget](const Placed& placed) { return placed.widget == widget; });
    if (!known)
        m_placed.push_back({widget, widget->geometry(), widget->minimumSize()});
    widget->setMinimumSize(std::min(widget->minimumWidth(), size.width()),
                           std::min(widget->minimumHeight(), size.height()));
    widget->resize(size);
    if (widget->layout())
        return;
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && child->pos() == QPoint(0, 0))
            fit(child, size);
}

void DisplayViewSettings::giveBack()
{
    if (!m_held)
        return;
    // The form's own widgets first, the form last: its parent takes it back
    // as it was.
    for (auto placed = m_placed.rbegin(); placed != m_placed.rend(); ++placed) {
        if (!placed->widget)
            continue;
        if (placed->widget == m_held)
            placed->widget->setParent(m_heldParent);
        placed->widget->setMinimumSize(placed->minimumSize);
        placed->widget->setGeometry(placed->geometry);
    }
    m_placed.clear();
    m_held = nullptr;
    m_heldParent = nullptr;
}

void DisplayViewSettings::focusInEvent(QFocusEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::focusInEvent(event);
}

} // namespace Receiver

#include "moc_DisplayViewSettings.cpp"
