/*
 * Builds the frame of a display window: a background, a header strip with three buttons and a
 * scroll area below it. setupUi creates and names the widgets, then applies the style sheet and
 * the translated texts, so it has to run before retranslateUi or any use of the member pointers.
 * The object names are the link to the style sheet, whose # selectors find widgets by name. No
 * signals are connected here.
 */
#include "display/CustomWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

namespace {

// The largest side Qt allows a widget, so a maximum set to it means no limit.
constexpr int kMaxExtent = 16777215;

// The name must match a # selector of the style sheet, since the button's picture comes from there
// and not from an icon. The fixed size keeps the layout from stretching the button.
QPushButton* headerButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(24, 20);
    return button;
}

} // namespace

// Call it once for each window: a second call would create another set of children beside the
// first. The window gets no layout, so its direct children keep the geometry given here until
// other code moves them.
void CustomWindow::setupUi(QWidget* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("CustomWindow"));
    window->resize(800, 500);
    window->setMinimumSize(730, 200);
    window->setMaximumSize(kMaxExtent, kMaxExtent);
    // Without tracking, Qt reports mouse moves only while a button is held. Children do not
    // inherit the setting, hence the repeated calls below.
    window->setMouseTracking(true);

    // Created first, because siblings stack in order of creation and the header and scroll area
    // must lie above it.
    background = new QWidget(window);
    background->setObjectName(QStringLiteral("background"));
    background->setGeometry(0, 0, 800, 500);
    background->setMouseTracking(true);

    header = new QWidget(window);
    header->setObjectName(QStringLiteral("header"));
    header->setGeometry(0, 0, 795, 51);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    header->setMinimumSize(0, 0);
    header->setMaximumSize(kMaxExtent, 51);
    header->setMouseTracking(true);

    headerLayoutWidget = new QWidget(header);
    headerLayoutWidget->setObjectName(QStringLiteral("headerLayoutWidget"));
    headerLayoutWidget->setGeometry(0, 0, 791, 51);

    headerLayout = new QHBoxLayout(headerLayoutWidget);
    headerLayout->setObjectName(QStringLiteral("headerLayout"));
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(0, 0, 0, 0);

    // The one item without a fixed width, so it takes what the buttons leave and pushes them to
    // the right: of 791 pixels, three buttons of 24 use 72 and 719 remain.
    headerWidget = new QWidget(headerLayoutWidget);
    headerWidget->setObjectName(QStringLiteral("headerWidget"));
    headerWidget->setMaximumSize(kMaxExtent, kMaxExtent);
    headerWidget->setMouseTracking(true);
    headerLayout->addWidget(headerWidget);

    minimizePB = headerButton(headerLayoutWidget, "minimizePB");
    headerLayout->addWidget(minimizePB);
    maximizePB = headerButton(headerLayoutWidget, "maximizePB");
    maximizePB->setCheckable(false);
    maximizePB->setChecked(false);
    headerLayout->addWidget(maximizePB);
    closePB = headerButton(headerLayoutWidget, "closePB");
    headerLayout->addWidget(closePB);

    scrollArea = new QScrollArea(window);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(0, 51, 781, 451);
    scrollArea->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    scrollArea->setMouseTracking(true);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The contents follow the viewport's size but do not go below their minimum of 800 by 600. The
    // area of 781 by 451 set above is smaller than that, so both scroll bars are needed until it
    // grows.
    scrollArea->setWidgetResizable(true);

    // Made without a parent because setWidget below takes ownership of it.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 800, 600);
    scrollAreaWidgetContents->setMinimumSize(800, 600);
    scrollAreaWidgetContents->setMouseTracking(true);
    scrollArea->setWidget(scrollAreaWidgetContents);

    // Set on the window, the sheet reaches its descendants too. The font family is read once here,
    // so a later change of the application font needs a new sheet.
    window->setStyleSheet(windowStyleSheet(QApplication::font().family()));
    retranslateUi(window);
}

// Can run again after a language change, as it replaces texts and creates nothing. The button
// pointers are used without a check, so setupUi must have run.
void CustomWindow::retranslateUi(QWidget* window)
{
    window->setWindowTitle(QApplication::translate("CustomWindow", "Widget"));
    minimizePB->setToolTip(QApplication::translate("CustomWindow", "Minimize"));
    maximizePB->setToolTip(QApplication::translate("CustomWindow", "Maximize"));
    closePB->setToolTip(QApplication::translate("CustomWindow", "Disconnect the session"));
    // The buttons show pictures from the style sheet, and a text would be drawn over them.
    minimizePB->setText(QString());
    maximizePB->setText(QString());
    closePB->setText(QString());
}

// The first rule makes every widget transparent, so a widget that needs a fill gets it from a rule
// of its own. The family stands between double quotes in the sheet, so the name must not contain
// one.
QString CustomWindow::windowStyleSheet(const QString& fontFamily)
{
    // Header buttons show a different corner of one picture for each state: top left normally, top
    // right for hover, focus or checked, bottom left when pressed, bottom right when disabled. The
    // rules with button names set only colour and image, so the position from the state rules
    // stays in force. For the pinned scroll bar the top margin of 84 is the usual 22 plus 62, and
    // its upper button moves down by the same 62. The dynamic property css selects that variant,
    // and Qt does not restyle a widget by itself when such a property changes.
    QString sheet = QStringLiteral(
        "QWidget { font-family: \"%1\"; color: #3F3F3F; font-size: 14px; background: transparent; }\n"
        "QWidget#background { border-image: url(:/background/window-border) 20 20 20 20; border-width: 20px;"
        " background-color: #E6E7E9; }\n"
        "QMenu { background: #FFF; }\n"
        "QComboBox { padding: 4px; border: 1px solid #CACACA; border-radius: 0px; font-size: 14px;"
        " font-family: \"%1\"; color: #007DBA; height: 20px; }\n"
        "QComboBox:pressed, QComboBox:on { background: white; }\n"
        "QComboBox::drop-down { width: 37px; border: 1px solid #CACACA; margin-top: -1px; margin-right: -1px;"
        " margin-bottom: -1px; background: white; image: url(:icons/dropdown-arrow); }\n"
        "QComboBox::drop-down:on, QComboBox::drop-down:focus { image: url(:icons/dropdown-arrow-hover); }\n"
        "QComboBox::drop-down:disabled { image: url(:icons/dropdown-arrow-disabled); }\n"
        "QScrollBar, QLabel, QPushButton { background: #404040; }\n"
        "QScrollBar:vertical { width: 22px; border-top: 2px; border-bottom: 2px; margin: 22px 0px 22px 0px;"
        " border-image: url(:/backgrounds/scrollbar); }\n"
        "QScrollBar::handle:vertical { border-image: url(:/buttons/v-handler-dark) 6 6 6 6; border-width: 6px;"
        " min-height: 40px; }\n"
        "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical { width: 17px; height: 16px;"
        " background: transparent; subcontrol-origin: margin; }\n"
        "QScrollBar::sub-line:vertical { subcontrol-position: top; }\n"
        "QScrollBar::add-line:vertical { subcontrol-position: bottom; }\n"
        "QScrollBar::sub-line:vertical:hover, QScrollBar::add-line:vertical:hover {"
        " background-image: url(:/buttons/scroll-button-dark); }\n"
        "QScrollBar::up-arrow:vertical { background-image: url(:/icons/up-arrow-dark);"
        " background-position: top left; }\n"
        "QScrollBar::down-arrow:vertical { background-image: url(:/icons/down-arrow-dark);"
        " background-position: top left; }\n"
        "QScrollBar::up-arrow:vertical:hover, QScrollBar::down-arrow:vertical:hover {"
        " background-position: bottom left; }\n"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n"
        "QScrollBar:horizontal { height: 22px; border-left: 2px; border-right: 2px; margin: 0px 22px 0px 22px;"
        " border-image: url(:/backgrounds/h-scrollbar); }\n"
        "QScrollBar::handle:horizontal { border-image: url(:/buttons/h-handler-dark) 6 6 6 6; border-width: 6px;"
        " min-width: 40px; }\n"
        "QScrollBar::sub-line:horizontal, QScrollBar::add-line:horizontal { width: 17px; height: 16px;"
        " background: transparent; subcontrol-origin: margin; }\n"
        "QScrollBar::sub-line:horizontal { subcontrol-position: left; }\n"
        "QScrollBar::add-line:horizontal { subcontrol-position: right; }\n"
        "QScrollBar::sub-line:horizontal:hover, QScrollBar::add-line:horizontal:hover {"
        " background-image: url(:/buttons/scroll-button-dark); }\n"
        "QScrollBar::left-arrow:horizontal { background-image: url(:/icons/left-arrow-dark);"
        " background-position: top left; }\n"
        "QScrollBar::right-arrow:horizontal { background-image: url(:/icons/right-arrow-dark);"
        " background-position: top left; }\n"
        "QScrollBar::left-arrow:horizontal:hover, QScrollBar::right-arrow:horizontal:hover {"
        " background-position: top right; }\n"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }\n"
        "QScrollBar:vertical[css=\"scrollbar-bordeless-pinned\"] { margin: 84px 0px 22px 0px; }\n"
        "QScrollBar::sub-line:vertical[css=\"scrollbar-bordeless-pinned\"] { subcontrol-position: top;"
        " top: 62px; }\n"
        "QScrollBar:vertical[css=\"scrollbar-bordeless-unpinned\"] { margin: 22px 0px 22px 0px; }\n"
        "QScrollBar::sub-line:vertical[css=\"scrollbar-bordeless-unpinned\"] { subcontrol-position: top;"
        " top: 0px; }\n"
        "QWidget#statusWidget { font-size: 14px; border-top: 1px solid #EEE; }\n"
        "QLabel#windowTitle { padding-left: 5px; font-family: Arial; color: #fff; font-size: 14px; }\n"
        "QLabel#expandButton { background-image: url(:/buttons/expand); }\n"
        "QWidget#header QPushButton { background: transparent; border-image: none; border: none; padding: 0px;"
        " font-size: 14px; background-position: top left; }\n"
        "QWidget#header QPushButton:hover, QWidget#header QPushButton:focus,"
        " QWidget#header QPushButton:checked { background-position: top right; }\n"
        "QWidget#header QPushButton:pressed { background-position: bottom left; }\n"
        "QWidget#header QPushButton:disabled { background-position: bottom right; }\n"
        // As specific as the header's rule for its buttons above, whose
        // "background" would otherwise take their pictures away.
        "QWidget#header QPushButton#minimizePB { background-color: #E6E7E9;"
        " background-image: url(:/buttons/header-minimize-container); }\n"
        "QWidget#header QPushButton#closePB { background-color: #E6E7E9;"
        " background-image: url(:/buttons/header-close-container); }\n"
        "QWidget#header QPushButton#maximizePB { background-color: #E6E7E9;"
        " background-image: url(:/buttons/header-maximize-container); }\n"
        "QWidget#header { background: #E6E7E9; }\n"
        "QWidget#footer { background: rgba(64, 64, 64, 255); border-bottom-left-radius: 6px;"
        " border-bottom-right-radius: 6px; }\n"
        "QWidget#scrollAreaContainer { border-image: url(:/background/window-border) 0 10 10 10;"
        " border-width: 0px 10px 10px 10px; }\n"
        "QScrollArea#scrollArea { border: 1px; background: transparent; }\n");
    // One call fills both places marked %1. A percent sign followed by a digit elsewhere in the
    // sheet would also be read as a marker.
    return sheet.arg(fontFamily);
}
