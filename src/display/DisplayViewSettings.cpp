#include "display/DisplayViewSettings.h"

#include <QApplication>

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

void DisplayViewSettings::focusInEvent(QFocusEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::focusInEvent(event);
}

} // namespace Receiver

#include "moc_DisplayViewSettings.cpp"
