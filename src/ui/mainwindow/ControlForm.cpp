/*
 * Drives a form with a fixed header and, below it, one secondary window at a time: settings, info,
 * help or authentication. The constructor builds the parts and starts a two-state machine last,
 * since its states refer to widgets that must already exist. The header handlers set the
 * breadcrumb text and call toggleSecondaryWindow, which keeps the open window in m_currentWindow
 * and emits showWindow or hideWindow. Those signals move the machine between its states, which
 * resize the host window and set the breadcrumb's opacity. Once a state's properties are set, a
 * slot adjusts the host's height limit or the settings window's geometry.
 */
#include "ui/mainwindow/ControlForm.h"

#include "app/ReceiverProgramInfo.h"
#include "ui/KvMainWindow.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/DialogPrivate.h"
#include "ui_AboutWindow.h"
#include "ui_HelpWindow.h"
#include "ui_OptionsWidget.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMovie>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalMapper>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QState>

#include <algorithm>

namespace {

constexpr int kClosedHeight = 373;
// Serves both as the host window's height in the shown state and as the initial height of the
// settings, about and help windows.
constexpr int kOpenHeight = 600;
// The buttons are looked up as settingsButton0 to settingsButton7, so the names in the form have
// to follow this count.
constexpr int kOptionMenuEntries = 8;

// A wheel turned over a value control (spin box, combo box, slider) that
// does not have the focus goes past it to the page, which scrolls: a page
// scrolled through with the wheel keeps its settings. A control with the
// focus takes the wheel as before.
class WheelPastUnfocusedControls : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because watchControlsOf installs this filter on widgets only.
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored, the event goes on to the widgets below the control.
            event->ignore();
            // True keeps the event from the control itself. Because it is also marked ignored, Qt
            // offers it to the parent widgets, up to the scroll area.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

    // The page's value controls get no focus from the wheel and pass it on
    // while they have none.
    void watchControlsOf(QWidget* page)
    {
        QList<QWidget*> controls;
        for (QAbstractSpinBox* box : page->findChildren<QAbstractSpinBox*>())
            controls.append(box);
        for (QComboBox* box : page->findChildren<QComboBox*>())
            controls.append(box);
        for (QAbstractSlider* slider : page->findChildren<QAbstractSlider*>()) {
            // Scroll bars are sliders too, but they must keep answering the wheel without focus,
            // or the page could not be scrolled over them.
            if (!qobject_cast<QScrollBar*>(slider))
                controls.append(slider);
        }
        for (QWidget* control : controls) {
            // With Qt::WheelFocus the wheel itself could give the control the focus, and
            // eventFilter would then let the event change the value. StrongFocus still allows
            // focus by Tab and click.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            control->installEventFilter(this);
        }
    }
};

// Each settings page's content goes into a scroll area filling the page, so
// that a page taller than the window shows the rest when scrolled; the
// content keeps its layout and its place among the page's descendants.
void makeSettingsPagesScrollable(QWidget* optionsWindow)
{
    auto* stack = optionsWindow->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
    if (!stack)
        return;
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        QWidget* content = nullptr;
        // Only direct children count, so a nested widget with a matching name is not taken; among
        // several matches the last one wins.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName().startsWith(QStringLiteral("pageLayoutWidget")))
                content = child;
        }
        // A page that already has a layout is left as it is, because Qt does not replace an
        // installed layout with a second one.
        if (!content || page->layout())
            continue;
        auto* scroll = new QScrollArea(page);
        scroll->setObjectName(QStringLiteral("pageScrollArea%1").arg(i));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea{border:none; background:transparent;}"));
        scroll->viewport()->setAutoFillBackground(false);
        // The content follows the width of the viewport, which matters as there is no horizontal
        // scroll bar, and scrolls vertically once its minimum height no longer fits.
        scroll->setWidgetResizable(true);
        // This moves the content out of the page into the viewport, and the scroll area owns it
        // from here on.
        scroll->setWidget(content);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        // As a child of the scroll area, the filter lives as long as the controls it watches.
        auto* wheel = new WheelPastUnfocusedControls(scroll);
        wheel->watchControlsOf(content);
    }
}

} // namespace

// The order matters: setupUi creates the header that headerHeight() measures, and the settings
// window must be filled before its pages are wrapped and its fields and buttons are looked up by
// name.
ControlForm::ControlForm(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_hostWindow(parent)
{
    m_shownState = new QState(&m_stateMachine);
    m_hiddenState = new QState(&m_stateMachine);

    setupUi(this);

    m_private = new DialogPrivate;

    m_optionsWindow = new QWidget(this);
    m_optionsWindow->setGeometry(0, headerHeight(), width(), height());
    m_optionsWindow->setMaximumSize(maximumSize());
    m_optionsUi = new Ui::OptionsWidget;
    m_optionsUi->setupUi(m_optionsWindow);
    makeSettingsPagesScrollable(m_optionsWindow);
    m_private->setExtension(m_optionsWindow, this);
    m_private->setOrientation(Qt::Vertical);
    initQuasiSequenceField();

    initOptionsMenu();
    initAboutWindow();
    initHelpWindow();
    initPreloader();
    initStateMachine();
}

// These objects were created without a parent, so they are deleted by hand. The about and help
// windows are children of the form and go later, in QWidget's destructor.
ControlForm::~ControlForm()
{
    delete m_private;
    delete m_optionsUi;
    delete m_aboutUi;
    delete m_helpUi;
}

int ControlForm::headerHeight() const
{
    return mainHeader->height();
}

// Gives the widget under which the settings buttons and the page stack are searched, falling back
// to the whole settings window when there is no centralWidget.
QWidget* ControlForm::secondaryWindowBase() const
{
    // The settings form's menu and pages sit below its centralWidget.
    if (auto* central = m_optionsWindow->findChild<QWidget*>(QStringLiteral("centralWidget")))
        return central;
    return m_optionsWindow;
}

void ControlForm::initQuasiSequenceField()
{
    // Built here, in front of its "Set" and "Default" buttons. It stays
    // disabled: a sequence is entered only through "Set".
    auto* row = m_optionsWindow->findChild<QHBoxLayout*>(QStringLiteral("quasiSequenceLayout"));
    if (!row)
        return;
    m_quasiSequenceEdit = new Receiver::QuasiLineEditReceiver;
    m_quasiSequenceEdit->setObjectName(QStringLiteral("quasiModeLineEdit"));
    m_quasiSequenceEdit->setToolTip(QCoreApplication::translate(
        "OptionsWidget",
        "Defines the Setup Mode hotkey sequence. The sequence may only consists of Ctrl, Alt, Shift and Space. It "
        "must start with Ctrl, Alt or Shift and the first key pressed must be held down through the entire "
        "sequence."));
    m_quasiSequenceEdit->setEnabled(false);
    // Index 0 puts the field before the buttons already in the row. It was created without a
    // parent and gets one from the layout here.
    row->insertWidget(0, m_quasiSequenceEdit);
}

void ControlForm::initOptionsMenu()
{
    m_optionsMapper = new QSignalMapper(this);
    QWidget* base = secondaryWindowBase();
    for (int i = 0; i < kOptionMenuEntries; ++i) {
        const QString name = QStringLiteral("settingsButton") + QString::number(i);
        // The name is recorded even when its button is missing, so the numbers of the other
        // entries still match their pages.
        m_optionNames.insert(i, name);
        auto* button = base->findChild<QPushButton*>(name);
        if (!button)
            continue;
        connect(button, &QPushButton::clicked, m_optionsMapper, qOverload<>(&QSignalMapper::map));
        m_optionsMapper->setMapping(button, name);
    }
    connect(m_optionsMapper, &QSignalMapper::mappedString, this, &ControlForm::onOptionMenuClicked);
    m_optionsWindow->setGeometry(0, headerHeight(), width(), kOpenHeight);
}

void ControlForm::onOptionMenuClicked(const QString& optionName)
{
    QWidget* base = secondaryWindowBase();
    auto* button = base->findChild<QPushButton*>(optionName);
    if (optionName == m_currentOption) {
        // The click has just unchecked the selected entry: mark it again.
        if (button)
            button->setChecked(true);
        return;
    }
    // Until an entry has been chosen the first one, checked at set-up, holds
    // the mark.
    const QString previousName = m_currentOption.isNull() ? m_optionNames.value(0) : m_currentOption;
    if (auto* previous = base->findChild<QPushButton*>(previousName))
        previous->setChecked(false);
    m_currentOption = optionName;
    // The number in the button's name is the page index: settingsButton3 was stored under key 3
    // and shows page 3. An unknown name falls back to page 0.
    const int index = m_optionNames.key(optionName, 0);
    if (auto* stack = base->findChild<QStackedWidget*>(QStringLiteral("settingsStack")))
        stack->setCurrentIndex(index);
}

void ControlForm::initAboutWindow()
{
    m_aboutWindow = new QWidget(this);
    m_aboutUi = new Ui::AboutWindow;
    m_aboutUi->setupUi(m_aboutWindow);
    m_aboutWindow->setGeometry(0, headerHeight(), width(), kOpenHeight);
    m_aboutWindow->hide();

    auto* mapper = new QSignalMapper(this);
    for (QPushButton* button : {m_aboutUi->aboutButton0, m_aboutUi->aboutButton1}) {
        connect(button, &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        // The button's text is the key that onAboutMenuClicked compares with, so the two texts
        // must differ and must not change after this point.
        mapper->setMapping(button, button->text());
    }
    connect(mapper, &QSignalMapper::mappedString, this, &ControlForm::onAboutMenuClicked);

    const Receiver::ReceiverProgramInfo* info = Receiver::ReceiverProgramInfo::instance();
    const QString text = info->getName() + QLatin1Char('\n') + info->getVersion() + QLatin1Char('\n') +
                         tr("Build Date:") + QLatin1Char(' ') + info->getBuildDate() + QLatin1Char('\n') +
                         QLatin1Char('\n') + info->getNotice();
    m_aboutUi->aboutTextEdit->setPlainText(text);
}

// Sets the mark on both buttons, not just the clicked one, so a click on the entry already chosen
// cannot leave it unchecked.
void ControlForm::onAboutMenuClicked(const QString& optionName)
{
    for (QPushButton* button : {m_aboutUi->aboutButton0, m_aboutUi->aboutButton1}) {
        const bool chosen = button->text() == optionName;
        button->setChecked(chosen);
        if (chosen)
            m_aboutUi->aboutPages->setCurrentIndex(button == m_aboutUi->aboutButton0 ? 0 : 1);
    }
}

void ControlForm::initHelpWindow()
{
    m_helpWindow = new QWidget(this);
    m_helpUi = new Ui::HelpWindow;
    m_helpUi->setupUi(m_helpWindow);
    m_helpWindow->setGeometry(0, headerHeight(), width(), kOpenHeight);
    // A child that is not hidden explicitly would appear together with the form.
    m_helpWindow->hide();
}

void ControlForm::initStateMachine()
{
    auto* breadcrumbEffect = new QGraphicsOpacityEffect;
    breadcrumbEffect->setOpacity(0.0);
    breadcrumbLabel->setGraphicsEffect(breadcrumbEffect);

    // The form has no maximum width: the host window's own maximum decides.
    const int hostWidth = maximumWidth() - 15;
    m_closedSize = QSize(hostWidth, kClosedHeight);
    m_hiddenState->assignProperty(breadcrumbEffect, "opacity", 0.0);
    if (m_hostWindow)
        m_hiddenState->assignProperty(m_hostWindow, "size", m_closedSize);
    m_hiddenState->assignProperty(optionsPB, "checked", false);
    m_hiddenState->assignProperty(helpPB, "checked", false);
    m_hiddenState->assignProperty(aboutPB, "checked", false);
    // The form's own signals trigger the transitions. A showWindow emitted while the shown state
    // is active matches no transition, so changing from one page to another leaves the host's size
    // alone.
    m_hiddenState->addTransition(this, &ControlForm::showWindow, m_shownState);
    connect(m_hiddenState, &QState::propertiesAssigned, this, &ControlForm::slotHideSecondaryWindowsAssigned);

    m_shownState->assignProperty(breadcrumbEffect, "opacity", 1.0);
    if (m_hostWindow)
        m_shownState->assignProperty(m_hostWindow, "size", QSize(hostWidth, kOpenHeight));
    m_shownState->addTransition(this, &ControlForm::hideWindow, m_hiddenState);
    connect(m_shownState, &QState::propertiesAssigned, this, &ControlForm::slotShowSecondaryWindowsAssigned);

    m_stateMachine.setInitialState(m_hiddenState);
    // The machine enters the hidden state once the event loop runs, so the closed size and
    // slotHideSecondaryWindowsAssigned also apply at start-up.
    m_stateMachine.start();
}

void ControlForm::setFooterMessage(const QString& text)
{
    footerMessage->setText(text);
}

// Clicks the button instead of switching the page directly, so onOptionMenuClicked keeps the mark
// and m_currentOption in step. It selects the entry but does not open the settings window.
void ControlForm::showHotkeySettings()
{
    if (auto* button = secondaryWindowBase()->findChild<QPushButton*>(QStringLiteral("settingsButton4")))
        button->click();
}

void ControlForm::initPreloader()
{
    // The label does not take ownership of the movie, so the form is its parent.
    m_preloaderMovie =
        new QMovie(QCoreApplication::translate("ControlForm", ":/icons/preloader"), QByteArray(), this);
    preloader->setMovie(m_preloaderMovie);
}

void ControlForm::hideTutorialBar()
{
    tutorialContainer->hide();
}

// Must run before toggleSecondaryWindow: if the settings window has another parent, setParent
// hides it while bringing it back, and the toggle shows it again. The host also gets the form's
// maximum height here, after the closed state has capped it.
void ControlForm::prepareSecondaryArea()
{
    m_optionsWindow->setParent(this);
    m_optionsWindow->move(0, headerHeight());
    if (auto* host = qobject_cast<KvMainWindow*>(m_hostWindow))
        host->setMaximumContentHeight(maximumHeight());
}

// Opens the given window in place of the current one, or closes it when it is already current.
// With settings open, a click on About hides settings and shows About; a second click on About
// closes it and emits hideWindow. A null window is accepted only while none is open.
void ControlForm::toggleSecondaryWindow(QWidget* window)
{
    if (window != m_currentWindow) {
        // A window that has been moved to another parent is no longer the form's to hide.
        if (m_currentWindow && m_currentWindow->parentWidget() == this)
            m_currentWindow->hide();
        m_currentWindow = window;
        window->show();
        Q_EMIT showWindow();
    } else if (m_currentWindow) {
        m_currentWindow->setVisible(false);
        m_currentWindow = nullptr;
        Q_EMIT hideWindow();
    }
    // Comes last because it compares the buttons with the updated m_currentWindow.
    refreshHeaderButtons();
}

// Only removes marks and never sets one.
void ControlForm::refreshHeaderButtons()
{
    if (m_currentWindow != m_optionsWindow)
        optionsPB->setChecked(false);
    if (m_currentWindow != m_aboutWindow)
        aboutPB->setChecked(false);
    helpPB->setChecked(false);
}

void ControlForm::optionsClicked()
{
    breadcrumbLabel->setText(tr("Settings"));
    prepareSecondaryArea();
    toggleSecondaryWindow(m_optionsWindow);
}

void ControlForm::aboutClicked()
{
    breadcrumbLabel->setText(tr("Info"));
    prepareSecondaryArea();
    toggleSecondaryWindow(m_aboutWindow);
}

void ControlForm::helpClicked()
{
    breadcrumbLabel->setText(tr("Help"));
    toggleSecondaryWindow(m_helpWindow);
}

void ControlForm::onAuthenticationRequested()
{
    breadcrumbLabel->setText(tr("Authentication"));
    // toggleSecondaryWindow would call show() on the pointer, so without an authentication window
    // only the breadcrumb text changes.
    if (m_authenticationWindow)
        toggleSecondaryWindow(m_authenticationWindow);
}

void ControlForm::hideWindowDV()
{
    Q_EMIT hideWindow();
}

void ControlForm::homeClicked()
{
    // Passing the current window always takes the closing branch; with none open, only the header
    // buttons are refreshed.
    toggleSecondaryWindow(m_currentWindow);
}

// Unlike homeClicked, this emits hideWindow even when no window is open.
void ControlForm::homeTransition()
{
    if (m_currentWindow) {
        m_currentWindow->setVisible(false);
        m_currentWindow = nullptr;
    }
    Q_EMIT hideWindow();
    refreshHeaderButtons();
}

void ControlForm::slotHideSecondaryWindowsAssigned()
{
    // Cleared so that the next header click opens its window instead of being taken as a second
    // click that closes it.
    m_currentWindow = nullptr;
    auto* host = qobject_cast<KvMainWindow*>(m_hostWindow);
    if (!host)
        return;
    // The host's title bar is lower than the closed height leaves room for,
    // so the form's minimum alone would cut the closed window short: the
    // limit never goes below the closed height, which then applies again.
    const int limit = host->windowHeightFor(minimumHeight());
    // If windowHeightFor gives 350, the limit becomes 373; if it gives 400, it stays 400 and the
    // resize below still sets 373. The limit comes first, since a lower one would cut that resize
    // short.
    host->setMaximumHeight(std::max(limit, kClosedHeight));
    host->resize(m_closedSize);
}

void ControlForm::slotShowSecondaryWindowsAssigned()
{
    // The form's size can change as the host opens, so the settings window takes its width and
    // height anew, whichever window is showing.
    m_optionsWindow->setGeometry(0, headerHeight(), width(), height());
    repaint();
}

#include "moc_ControlForm.cpp"
