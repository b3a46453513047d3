/*
 * Joins the main window and its settings pages to the director. The constructor picks one of three
 * modes (normal, directory, automation), sets up the host field for it and connects the settings
 * widgets to the director's handlers. From then on a user's change travels from widget to handler,
 * while the set... and enable... methods carry values and locks back into the widgets. The
 * connection methods share m_connected and a table of held option states: options that cannot
 * change during a session are disabled when it starts and get their own state back when it ends.
 * Status events from the event queue go on to the status line.
 */
#include "ui/mainwindow/TzMainUI.h"

#include "ui/TutorialSlideInfo.h"
#include "ui/TutorialViewer.h"

#include "app/LoggingManager.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "devices/VolumeControl.h"
#include "director/IDeviceSubSessions.h"
#include "director/IDirectorySource.h"
#include "director/IErrorReporter.h"
#include "director/TzStatusEvent.h"
#include "director/UIDirector.h"
#include "director/handlers/AudioIsEnabledHandler.h"
#include "director/handlers/AudioIsFollowsFocusEnabledHandler.h"
#include "director/handlers/AudioIsInStereoHandler.h"
#include "director/handlers/AudioQualityHandler.h"
#include "director/handlers/ClipboardIsEnabledHandler.h"
#include "director/handlers/ExperienceMinImageQualityHandler.h"
#include "director/handlers/ExperienceMinUpdateRateHandler.h"
#include "director/handlers/ExperienceModeHandler.h"
#include "director/handlers/HotkeysIsKeyRepeatEnabledHandler.h"
#include "director/handlers/HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.h"
#include "director/handlers/HotkeysIsSendFirstKeyInSequenceEnabledHandler.h"
#include "director/handlers/HotkeysSetupModeSequenceHandler.h"
#include "director/handlers/ImageCodecIsBoostEnabledHandler.h"
#include "director/handlers/ImageCodecQualityHandler.h"
#include "director/handlers/IsAlwaysPromptCredentialsEnabledHandler.h"
#include "director/handlers/IsKvTarvoHandler.h"
#include "director/handlers/IsMatchReceiverPhysicalDisplaysEnabledHandler.h"
#include "director/handlers/IsMatchReceiverResolutionEnabledHandler.h"
#include "director/handlers/IsReduceBandwidthHandler.h"
#include "director/handlers/LogFilenameHandler.h"
#include "director/handlers/LogIsFileLoggerEnabledHandler.h"
#include "director/handlers/LogLevelHandler.h"
#include "director/handlers/LogMaxFileSizeHandler.h"
#include "director/handlers/NetworkProxyAddressHandler.h"
#include "director/handlers/NetworkProxyEnabledHandler.h"
#include "director/handlers/NetworkProxyPortHandler.h"
#include "director/handlers/NetworkTimeoutDialogHandler.h"
#include "director/handlers/NetworkTimeoutErrorHandler.h"
#include "director/handlers/NetworkTimeoutWarningHandler.h"
#include "director/handlers/StatsIsColorizerEnabledHandler.h"
#include "director/handlers/UsbActiveSessionHandler.h"
#include "director/handlers/UsbIsEnabledHandler.h"
#include "gestures/ui/GestureTranslationController.h"
#include "ui/CustomLineEdit.h"
#include "ui/FileNotFoundException.h"
#include "ui/FileViewer.h"
#include "ui/FileViewerExecutionException.h"
#include "ui/FileViewerNotFoundException.h"
#include "ui/HelpViewer.h"
#include "ui/HelpViewerFactory.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/AboutDialogManager.h"
#include "ui/mainwindow/LogfileViewer.h"
#include "ui/mainwindow/StatusWidget.h"
#include "ui_OptionsWidget.h"
#include "ui_QualityTooltip.h"
#include "ui_VolumeTooltip.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace Receiver {
namespace {

// The settings form's options that cannot change while a session is connected.
const char* const kConnectionOptions[] = {"enableCredentialsCheckBox",
                                          "matchReceiverResolutionCheckBox",
                                          "matchReceiverPhysicalDisplaysCheckBox",
                                          "enableClipboardCheckBox",
                                          "reduceBandwidthCheckBox",
                                          "kvTarvoCheckBox",
                                          "enableProxyCheckBox",
                                          "proxyAddressTextLabel",
                                          "proxyAddressLineEdit",
                                          "proxyPortTextLabel",
                                          "proxyPortLineEdit"};

// Touch counts as off when no TouchPreference is registered, so the registry is asked for the
// entry before it is fetched.
bool isTouchInterface()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    return registry->contains<TouchPreference>() && registry->get<TouchPreference>()->isTouchEnabled();
}

// Help, the about dialog and the log viewer open only while this flag is on; it is read afresh at
// each request, so a change takes effect without a restart.
bool isGuiEnabled()
{
    return StartupOptions::instance().errorDialogsShown.load();
}

// The touch user interface forces matching the receiver's resolution unless
// the override is on.
bool matchResolutionForced()
{
    return isTouchInterface() && !getBoolProperty("IsMatchReceiverResolutionOverrideEnabled");
}

const char* const kLogFilename = "Log.Filename";
const char* const kSetupModeSequence = "Hotkeys.SetupModeSequence";

// The bubble sits this far above the slider's own top.
constexpr int kBubbleRise = 40;

// The counts are hundredths of a percent: 5 becomes "0.05%" and 1234 becomes "12.34%", while
// exactly zero is shortened to "0%".
QString lossText(int hundredths)
{
    if (hundredths == 0)
        return QStringLiteral("0%");
    return QString::number(hundredths / 100.0, 'f', 2) + QLatin1Char('%');
}

// A widget's signal to the slot of a handler the director may not have.
template <typename Sender, typename Signal, typename Target, typename Slot>
void wire(Sender* sender, Signal signal, Target* receiver, Slot slot)
{
    // With either end null the connection is left out, so the window also works without a director
    // or without the key-sequence field.
    if (sender && receiver)
        QObject::connect(sender, signal, receiver, slot);
}

} // namespace

// The three mode flags are copied from the start options here, and the methods below read the
// copies. A later change of the options therefore does not switch a window that is already set up.
TzMainUI::TzMainUI(UIDirector* director, QWidget* hostWindow, IDirectorySource* directory,
                   VolumeControl* volume)
    : ControlForm(hostWindow), m_director(director), m_hostWindow(hostWindow), m_directory(directory),
      m_fileDirectoryMode(StartupOptions::instance().useDirectoryFile),
      m_esDirectoryMode(StartupOptions::instance().useEnterpriseDirectory),
      m_automationMode(StartupOptions::instance().automationMode), m_volume(volume)
{
    setFocusPolicy(Qt::StrongFocus);
    inputComboBox->setFocus();

    m_statusWidget =
        std::make_unique<StatusWidget>(this, footerMessage, [this](bool on) { setBusyIndicator(on); });

    // The form's own slots for its secondary windows.
    connect(aboutPB, SIGNAL(clicked()), this, SLOT(aboutClicked()));
    connect(homePB, &QPushButton::clicked, this, &TzMainUI::homeClicked);
    // optionsClicked and aboutClicked are private slots of ControlForm, so a member pointer to
    // them would not compile in this class. The string form finds them through the meta-object
    // instead, which means a misspelt name shows up as a warning at run time and not as a compile
    // error.
    connect(optionsPB, SIGNAL(clicked()), this, SLOT(optionsClicked()));
    // The help button goes to slotHelp and so to the external help viewer, not to the helpClicked
    // slot of the form.
    connect(helpPB, &QPushButton::clicked, this, &TzMainUI::slotHelp);
    // The released signal drives connecting and disconnecting, for a mouse click as well as for
    // the animated click that hostFieldReturnPressed starts.
    connect(connectPB, &QPushButton::released, this, &TzMainUI::connectButtonClicked);
    connect(launchTutorialPB, &QPushButton::clicked, this, &TzMainUI::launchTutorialClicked);
    connect(launchTutorialBoldPB, &QPushButton::clicked, this, &TzMainUI::launchTutorialClicked);
    connect(disconnectPB, &QPushButton::clicked, this, &TzMainUI::slotDisconnectAll);
    if (auto* set = optionsWindow()->findChild<QPushButton*>(QStringLiteral("createQuasiSequencePushButton"));
        set && quasiSequenceEdit())
        connect(set, &QPushButton::clicked, quasiSequenceEdit(),
                &Receiver::QuasiLineEditReceiver::slotCreateQuasiSequence);

    // The custom line edit must be in place before setupMode, which connects to returnPressed of
    // the line edit the box has at that moment. Replacing it later would delete that one and
    // Return would no longer be heard. The combo box owns it.
    inputComboBox->setLineEdit(new CustomLineEdit(inputComboBox));

    setupMode();

    // Help is optional: a failure is logged and the window still opens. If createHelpViewer
    // throws, m_helpViewer stays null, which launchHelp and setBrowserName test for.
    try {
        Utilities::HelpViewerFactory* factory = Utilities::HelpViewerFactory::instance();
        m_helpViewer.reset(factory->createHelpViewer());
        std::unique_ptr<Utilities::FileViewer> browser(
            factory->createChmViewer(getQStringProperty("Browser.Name")));
        m_helpViewer->setFileViewer(*browser);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("TzMainUI: no help viewer: " << e.what());
    }

    setupGesturesPage();
    // The bubbles have to exist before the sliders are wired, because slotQualitySliderMoved and
    // slotVolumeSliderMoved use them without a null check.
    setupValueBubbles();
    wireSettingsPages();

    // The tooltips as the form defines them are kept by widget name. During a session
    // setConnectionOptionToolTips overwrites most of them and afterwards reads the originals from
    // here.
    for (const char* name : kConnectionOptions)
        if (QWidget* option = findChild<QWidget*>(QLatin1String(name)))
            m_toolTips.insert(QLatin1String(name), option->toolTip());

    initPreloader();
    setBusyIndicator(false);
}

TzMainUI::~TzMainUI() = default;

QListWidget* TzMainUI::gestureListWidget() const
{
    return optionsWindow()->findChild<QListWidget*>(QStringLiteral("gestureList"));
}

QWidget* TzMainUI::optionsContainer() const
{
    return optionsWindow();
}

void TzMainUI::setupGesturesPage()
{
    // The gestures page is for the touch user interface only.
    auto* menuEntry = optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton7"));
    // The entry is hidden first and shown again at the end of the method, so the early return
    // leaves it hidden without touch.
    if (menuEntry)
        menuEntry->hide();
    if (!isTouchInterface())
        return;
    // The list's controller lives as long as the window.
    auto* gestureList = new GestureTranslationController(this);
    gestureList->setParent(this);
    connect(gestureList, &GestureTranslationController::gestureMappingUpdated, this,
            &TzMainUI::gestureMappingUpdated);
    // The main form has a launchTutorialPB of its own, connected in the constructor. The search
    // starts at the settings window so that it finds the button there and not that one.
    if (auto* link = optionsWindow()->findChild<QPushButton*>(QStringLiteral("launchTutorialPB")))
        connect(link, &QPushButton::clicked, this, &TzMainUI::launchTutorialClicked);
    if (menuEntry)
        menuEntry->show();
}

void TzMainUI::launchTutorialClicked()
{
    // Each click opens a tour of its own at the first slide; closing it
    // deletes it.
    auto* viewer = new TutorialViewer(gestureTutorialSlides());
    // The viewer has no parent and no pointer to it is kept, so several tours can be open side by
    // side.
    viewer->start();
}

bool TzMainUI::isDirectoryMode() const
{
    return m_fileDirectoryMode || m_esDirectoryMode;
}

// A directory option outweighs automation in setupMode: with both set, the window gets the
// directory layout, yet setConnectedState still does not minimize it because m_automationMode is
// looked at separately.
bool TzMainUI::isNormalMode() const
{
    return !isDirectoryMode() && !m_automationMode;
}

// Normal mode offers the host field with Connect. Automation offers the same kind of field, left
// empty, with Connect All. The directory modes show one read-only entry, with Change... for the
// directory file alone. It runs once, from the constructor, since a second run would connect the
// buttons twice.
void TzMainUI::setupMode()
{
    if (isNormalMode()) {
        connectAllPB->hide();
        disconnectPB->hide();
        changePB->hide();
        inputComboBox->setEditable(true);
        inputComboBox->setDuplicatesEnabled(false);
        inputComboBox->setInsertPolicy(QComboBox::InsertAtTop);
        // What the user types is the host that connects: no inline
        // completion from the recent Senders (its drop-down lists them).
        inputComboBox->setCompleter(nullptr);
        // The limit and the entries come from the stored settings. watchRecentSenders is not
        // active yet, so until the first connection a change of these settings does not refill the
        // box.
        fillHostField();
        // Return in the host field connects to the host typed
        // (hostFieldReturnPressed).
        connect(inputComboBox->lineEdit(), &QLineEdit::returnPressed, this,
                &TzMainUI::hostFieldReturnPressed);
        return;
    }
    connectPB->hide();
    connect(connectAllPB, &QPushButton::clicked, this, &TzMainUI::slotConnectAll);
    if (!isDirectoryMode()) {
        // Automation: an editable field that nothing fills.
        changePB->hide();
        inputComboBox->setEditable(true);
        inputComboBox->setDuplicatesEnabled(false);
        inputComboBox->setInsertPolicy(QComboBox::InsertAtTop);
        inputComboBox->setCompleter(nullptr);
        return;
    }
    if (m_fileDirectoryMode) {
        connectTL->setText(tr("Directory File:"));
        connect(changePB, &QPushButton::clicked, this, &TzMainUI::slotSetDirectoryFile);
        const QString tip = tr("Enter or select the Directory File name");
        inputComboBox->setToolTip(tip);
        connectTL->setToolTip(tip);
    } else {
        connectTL->setText(tr("Enterprise service:"));
        changePB->hide();
    }
    // Making the box read-only also deletes the custom line edit installed by the constructor, so
    // lineEdit() is null in the directory modes.
    inputComboBox->setEditable(false);
    inputComboBox->setMaxCount(1);
    if (m_directory)
        inputComboBox->addItem(m_directory->getDirectory());
}

// Shows at most MaxSenderListSize entries, newest first as setConnectedState stores them: with a
// limit of 5 and 3 stored hosts the box gets 3. A negative limit is raised to 0 for the box, as Qt
// refuses a negative count, and the loop then adds nothing.
void TzMainUI::fillHostField()
{
    const int maximum = getIntProperty("MaxSenderListSize");
    const std::vector<std::string> senders = getStringListProperty("RecentSenders");
    inputComboBox->clear();
    inputComboBox->setMaxCount(std::max(maximum, 0));
    for (int i = 0; i < maximum && i < static_cast<int>(senders.size()); ++i)
        inputComboBox->addItem(QString::fromStdString(senders[i]));
}

// Connects the two settings once; a second pair of connections would refill the box twice per
// change. setConnectedState calls it last, so the list stored at the first connection does not
// come back as a change.
void TzMainUI::watchRecentSenders()
{
    if (m_watchingRecentSenders)
        return;
    m_watchingRecentSenders = true;
    connect(getQProperty("MaxSenderListSize"), &Utilities::QProperty::signalModified, this,
            &TzMainUI::slotRecentSendersProp);
    connect(getQProperty("RecentSenders"), &Utilities::QProperty::signalModified, this,
            &TzMainUI::slotRecentSendersProp);
}

// connect_ph and disconnect_ph act as patterns: their style sheets hold the two looks, and
// connectPB takes one over together with its text.
void TzMainUI::applyConnectLook(QWidget* templateButton, const QString& text)
{
    connectPB->setStyleSheet(templateButton->styleSheet());
    connectPB->setText(text);
}

// Remembers the host that setConnectedState will put at the head of the recent list; null becomes
// an empty name. Clearing the flag calls off a disconnect still waiting in
// setDisconnectAllEnabled, which would otherwise hit the new connection.
void TzMainUI::setConnectingHost(const char* host)
{
    m_currentHost = QString::fromUtf8(host ? host : "");
    m_lastSessionClickWanted = false;
    m_statusWidget->startBusy();
}

// Holds the connection options in all modes, then returns early in the directory modes, where
// connectPB is hidden and the box shows a directory. Elsewhere it turns Connect into Disconnect
// and moves the current host to the front of the recent list.
void TzMainUI::setConnectedState()
{
    m_connected = true;
    m_lastSessionClickWanted = false;
    m_statusWidget->stopBusy();
    enableConnectionOptions(false);
    // Under automation the window keeps its state; showHostWindowNormal has the same exception, so
    // it is not brought forward afterwards either.
    if (!m_automationMode && m_hostWindow)
        m_hostWindow->showMinimized();
    if (isDirectoryMode())
        return;
    applyConnectLook(disconnect_ph, tr("Disconnect"));
    connectPB->setToolTip(tr("Disconnects from Sender"));
    connectPB->setEnabled(true);

    const int maximum = getIntProperty("MaxSenderListSize");
    const std::string host = m_currentHost.toStdString();
    std::vector<std::string> senders{host};
    // k counts the older entries passed so far, not counting the host itself. With a limit of 3,
    // host b and the stored list a, b, c, d: a is kept (1 < 3), b is skipped, c is kept (2 < 3)
    // and d is dropped (3 < 3 fails), which gives b, a, c.
    int k = 0;
    for (const std::string& entry : getStringListProperty("RecentSenders")) {
        if (entry == host)
            continue;
        if (k + 1 < maximum)
            senders.push_back(entry);
        ++k;
    }
    // The property gets a copy, so senders still holds the list for the box below whatever the
    // slot does with its argument.
    std::vector<std::string> stored = senders;
    getQProperty("RecentSenders")->slotSetValueAsStringVector(stored);

    // Once the settings are watched, the store above can already have refilled the box through
    // slotRecentSendersProp. Clearing it first keeps the entries from appearing twice.
    inputComboBox->clear();
    // The host is kept even with a limit of 0 or less, so the box must have room for at least the
    // entries in senders.
    inputComboBox->setMaxCount(std::max(maximum, static_cast<int>(senders.size())));
    inputComboBox->setDuplicatesEnabled(false);
    for (const std::string& entry : senders)
        inputComboBox->addItem(QString::fromStdString(entry));
    watchRecentSenders();
}

// Brings the window back to its state before a connect: button, options, busy indicator and the
// window itself. setDisconnectedState does less and leaves the options held and the window where
// it is.
void TzMainUI::resetConnectButton()
{
    applyConnectLook(connect_ph, tr("Connect"));
    m_connected = false;
    connectPB->setEnabled(true);
    restoreConnectionOptions();
    m_statusWidget->stopBusy();
    showHostWindowNormal();
}

// Resets the button and the busy indicator but does not release the held options; that takes
// resetConnectButton, slotDisconnectAll or setConnectAllEnabled(true).
void TzMainUI::setDisconnectedState()
{
    applyConnectLook(connect_ph, tr("Connect"));
    m_connected = false;
    connectPB->setEnabled(true);
    m_statusWidget->stopBusy();
}

// Outside the directory modes the button is left alone, but the connection options still follow:
// false holds them, true gives them back.
void TzMainUI::setConnectAllEnabled(bool on)
{
    if (isDirectoryMode())
        connectAllPB->setEnabled(on);
    enableConnectionOptions(on);
}

void TzMainUI::setDisconnectAllEnabled(bool on)
{
    if (isDirectoryMode()) {
        disconnectPB->setEnabled(on);
        return;
    }
    // The last session has gone while the window still shows connected: the
    // Disconnect button shows a click of 100 ms, then disconnects, unless a
    // connect has begun or ended meanwhile (the button, disabled while a
    // connect the user asked for is under way, is left alone as well). It
    // is never a Connect, whatever the button reads by then.
    if (!on && m_connected) {
        m_lastSessionClickWanted = true;
        connectPB->setDown(true);
        // With this as the context object, Qt drops the pending call if the window is destroyed
        // within the 100 ms.
        QTimer::singleShot(100, this, [this] {
            // setDown changes how the button looks without emitting released, so
            // connectButtonClicked does not run and the decision stays with the lines below.
            connectPB->setDown(false);
            // The flag is read and cleared in one step: if two such timers are pending, the first
            // disconnects and the second finds the flag off. setConnectingHost and
            // setConnectedState clear it too, which is how a newer connection escapes.
            if (std::exchange(m_lastSessionClickWanted, false) && connectPB->isEnabled())
                slotDisconnectAll();
        });
    }
}

// The other modes do not connect Return in the host field, so the wish is ignored there.
void TzMainUI::enableConnectOnReturn(bool on)
{
    if (isNormalMode())
        m_connectOnReturn = on;
}

void TzMainUI::hostFieldReturnPressed()
{
    // While a session is connected the button reads Disconnect: Return
    // connects at once, and clicks nothing, which would disconnect the
    // session just connected.
    if (m_connectOnReturn)
        slotConnectToSender();
    else
        connectPB->animateClick();
}

// Switching off records each option's state and disables it; switching on hands over to
// restoreConnectionOptions. The table is keyed by widget, and names that the form does not have
// are passed over.
void TzMainUI::enableConnectionOptions(bool on)
{
    if (!on) {
        for (const char* name : kConnectionOptions) {
            QWidget* option = findChild<QWidget*>(QLatin1String(name));
            if (!option)
                continue;
            // States are recorded at the first hold only. A second call with false finds the
            // options already disabled; recording that would leave them disabled after the
            // session.
            if (!m_connectionOptionsHeld)
                m_heldOptionStates.insert(option, option->isEnabled());
            option->setEnabled(false);
        }
        m_connectionOptionsHeld = true;
        setConnectionOptionToolTips(false);
        return;
    }
    restoreConnectionOptions();
}

// Changes that come in during a session are written to the table and take effect when it ends. If
// the proxy is switched on meanwhile, the address field stays grey, its entry becomes true, and
// restoreConnectionOptions enables it. Code that enables one of the connection options has to come
// through here, or it would unlock the option in mid-session.
void TzMainUI::setOptionEnabled(QWidget* option, bool on)
{
    if (m_connectionOptionsHeld && m_heldOptionStates.contains(option)) {
        m_heldOptionStates.insert(option, on);
        return;
    }
    option->setEnabled(on);
}

// For a session the tooltips say that the option is fixed, with two exceptions: kvTarvoCheckBox
// keeps its own text, and reduceBandwidthCheckBox does so outside normal mode. Both are disabled
// all the same, since enableConnectionOptions does not make these exceptions.
void TzMainUI::setConnectionOptionToolTips(bool on)
{
    for (const char* name : kConnectionOptions) {
        QWidget* option = findChild<QWidget*>(QLatin1String(name));
        if (!option)
            continue;
        const QString key = QLatin1String(name);
        if (on) {
            option->setToolTip(m_toolTips.value(key));
            continue;
        }
        if (key == QLatin1String("kvTarvoCheckBox"))
            continue;
        if (key == QLatin1String("reduceBandwidthCheckBox") && !isNormalMode())
            continue;
        option->setToolTip(tr("This option cannot be changed during connection."));
    }
}

void TzMainUI::restoreConnectionOptions()
{
    // Each option gets back what its setting, its lock and its parent box
    // gave it before the session or meanwhile: "Match Receiver display
    // layout" stays disabled without resolution matching, the proxy fields
    // without a proxy.
    if (m_connectionOptionsHeld) {
        // The flag goes down together with the table, so that setOptionEnabled acts on the widgets
        // directly again and the next hold records fresh states.
        m_connectionOptionsHeld = false;
        for (auto it = m_heldOptionStates.cbegin(); it != m_heldOptionStates.cend(); ++it)
            it.key()->setEnabled(it.value());
        m_heldOptionStates.clear();
    }
    setConnectionOptionToolTips(true);
}

// The label is shown or hidden even without an animation, so a missing movie costs the motion but
// not the indicator. The status line calls this through the function given to it in the
// constructor.
void TzMainUI::setBusyIndicator(bool on)
{
    QMovie* movie = preloaderMovie();
    if (on) {
        if (movie)
            movie->start();
        preloader->show();
    } else {
        if (movie)
            movie->stop();
        preloader->hide();
    }
}

void TzMainUI::setHeaderButtonsEnabled(bool on)
{
    homePB->setEnabled(on);
    helpPB->setEnabled(on);
    aboutPB->setEnabled(on);
    optionsPB->setEnabled(on);
}

// Undoes the showMinimized of setConnectedState once a session is over, and asks for the focus as
// well.
void TzMainUI::showHostWindowNormal()
{
    if (m_automationMode || !m_hostWindow)
        return;
    m_hostWindow->showNormal();
    m_hostWindow->activateWindow();
}

// Puts the window into its disconnected state before the director is told, then releases the
// options and brings the window forward. It runs for the button, for Disconnect All and for the
// delayed click after the last session has gone.
void TzMainUI::slotDisconnectAll()
{
    applyConnectLook(connect_ph, tr("Connect"));
    connectPB->setEnabled(true);
    connectPB->setToolTip(tr("Connects to hostname"));
    // This must come before the two statistics calls: with the flag still set they would write
    // zeros instead of dashes. It also means that setDisconnectAllEnabled(false), called while the
    // sessions close, sees no connection and does not start a second click.
    m_connected = false;
    // Disconnected: the statistics show dashes.
    setConnectionStatistics(0.0, 0, 0.0);
    setNetworkLossStatistics(0, 0, 0);
    if (m_director)
        m_director->disconnectAll();
    restoreConnectionOptions();
    showHostWindowNormal();
}

// The button stays disabled while the connect is under way; setConnectedState, resetConnectButton,
// setDisconnectedState or slotDisconnectAll enables it again. Blanks around the host are cut off
// and the name is passed on as UTF-8; an empty field passes an empty name.
void TzMainUI::slotConnectToSender()
{
    connectPB->setEnabled(false);
    const QString host = inputComboBox->currentText().trimmed();
    if (m_director)
        m_director->slotConnectToSender(host.toUtf8().toStdString());
}

void TzMainUI::slotAbout()
{
    if (!isGuiEnabled())
        return;
    if (!m_aboutDialog) {
        const QString name =
            ReceiverProgramInfo::instance()->getName() + QLatin1Char(' ') + tr("About Dialog");
        // The dialog is made at the first request and reused. The byte array behind constData()
        // lasts until the end of this statement, so the pointer is valid during the constructor
        // but not after it.
        m_aboutDialog =
            new AboutDialogManager(this, name.toUtf8().constData(), false, Qt::WindowStaysOnTopHint);
    }
    m_aboutDialog->show();
}

void TzMainUI::slotHelp()
{
    if (!isGuiEnabled())
        return;
    launchHelp();
}

void TzMainUI::slotConnectAll()
{
    // The button is hidden in the modes that use Connect All, but its state still counts: under
    // automation the delayed disconnect in setDisconnectAllEnabled does nothing while it is
    // disabled.
    connectPB->setEnabled(false);
    if (m_director)
        m_director->connectAll();
}

void TzMainUI::connectButtonClicked()
{
    // A click animated before the button was disabled (Return, then a
    // connection started at once) changes nothing.
    if (!connectPB->isEnabled())
        return;
    if (m_connected)
        slotDisconnectAll();
    else
        slotConnectToSender();
}

void TzMainUI::slotSetDirectoryFile()
{
    if (!m_fileDirectoryMode || !m_directory)
        return;
    m_directory->setDirectory(QStringList());
    // The box holds one entry at most, and an item added at the end of a full box is refused, so
    // the directory now in force goes in at the front and is made current.
    inputComboBox->insertItem(0, m_directory->getDirectory());
    inputComboBox->setCurrentIndex(0);
}

void TzMainUI::slotCommandModeButtonToggled(bool on)
{
    if (m_director)
        m_director->setQuasiMode(on);
}

// With true the line moves to the label on the settings form, at once or after a running fade as
// StatusWidget::moveTo decides. With false the footer label is emptied and the line stays on the
// label it has.
void TzMainUI::slotMoveStatusWidget(bool move)
{
    if (!move)
        footerMessage->clear();
    else if (m_optionsUi)
        m_statusWidget->moveTo(m_optionsUi->statusLabelExtended);
}

// Serves both watched settings, so it ignores which one changed and reads the two again. In the
// directory modes the box holds a directory, which the list of hosts must not replace.
void TzMainUI::slotRecentSendersProp(const Utilities::QProperty&)
{
    if (isDirectoryMode())
        return;
    fillHostField();
}

// Shows the help or reports why it cannot. Failures known at once arrive as exceptions and give
// code 25 for an unusable browser, 28 for a missing help file and 27 for a browser that does not
// start. A browser that fails after it was started is reported by the handler, also with 25. Other
// exceptions pass to the caller.
void TzMainUI::launchHelp()
{
    int code = 0;
    try {
        if (!m_helpViewer)
            return;
        // The desktop's opener starts, then finds no browser and gives up:
        // the user is told in the same box as a browser that is not there.
        m_helpViewer->setFailureHandler([this](const QString& failure) {
            QX_LOG_ERROR("TzMainUI::launchHelp: the browser program ended with "
                         << failure.toStdString() << " without showing the help: no browser to show it.  "
                         << "Help system unavailable.");
            if (m_director && m_director->errorReporter())
                m_director->errorReporter()->reportError(25, this, true);
        });
        // The failure handler has to be in place before this call, since the opener it starts may
        // end soon afterwards.
        m_helpViewer->show();
        return;
    } catch (const Utilities::FileViewerNotFoundException&) {
        QX_LOG_ERROR("TzMainUI::launchHelp: invalid browser specified.  Help system unavailable.");
        code = 25;
    } catch (const Utilities::FileNotFoundException&) {
        QX_LOG_ERROR("TzMainUI::launchHelp: unable to locate help file.  Help system unavailable.");
        code = 28;
    } catch (const Utilities::FileViewerExecutionException&) {
        QX_LOG_ERROR("TzMainUI::launchHelp: unable to start browser");
        code = 27;
    }
    if (m_director && m_director->errorReporter())
        m_director->errorReporter()->reportError(code, this, true);
}

// Receives what other threads post to the window. The cast is valid because isA has tested the
// type. Qt deletes a posted event after delivery, which is why post copies the text out of it.
// Other custom events are dropped here.
void TzMainUI::customEvent(QEvent* event)
{
    if (TzStatusEvent::isA(event))
        m_statusWidget->post(*static_cast<TzStatusEvent*>(event));
}

// The empty body leaves the event accepted, whereas QWidget's own version would ignore it and pass
// it up. Keys that reach this widget therefore stop here and do not go on to the host window.
void TzMainUI::keyPressEvent(QKeyEvent*) {}

void TzMainUI::keyReleaseEvent(QKeyEvent*) {}

// A missing director or a missing device list counts as no audio output, and wireSettingsPages
// then leaves the audio widgets unconnected.
bool TzMainUI::hasAudioOutputDevice() const
{
    IDeviceSubSessions* devices = m_director ? m_director->deviceSubSessions() : nullptr;
    return devices && devices->isAudioOutputDeviceAvailable();
}

// Builds the two small value displays as hidden children of this window; moveBubble moves each
// into the settings window when it is first shown.
void TzMainUI::setupValueBubbles()
{
    m_qualityTooltip = new QWidget(this);
    m_qualityTooltipUi = std::make_unique<Ui::QualityTooltip>();
    m_qualityTooltipUi->setupUi(m_qualityTooltip);
    m_qualityTooltipUi->qualityValue->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_qualityTooltip->hide();

    m_volumeTooltip = new QWidget(this);
    m_volumeTooltipUi = std::make_unique<Ui::VolumeTooltip>();
    m_volumeTooltipUi->setupUi(m_volumeTooltip);
    m_volumeTooltipUi->volumeValue->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_volumeTooltip->hide();
}

// Connects the settings pages in the direction from widget to handler; the way back runs through
// the set... and enable... methods. It runs once, from the constructor. Tick boxes, spin boxes and
// sliders report changes made by code as well, so a value set from outside also reaches its
// handler.
void TzMainUI::wireSettingsPages()
{
    Ui::OptionsWidget* ui = m_optionsUi;
    UIDirector* d = m_director;
    // Takes a getter of the director and returns the handler it yields, or null without a
    // director; wire then skips that connection.
    const auto handler = [d](auto get) { return d ? (d->*get)() : nullptr; };

    wire(ui->enableCredentialsCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getIsAlwaysPromptCredentialsEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->matchReceiverResolutionCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getIsMatchReceiverResolutionEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->matchReceiverPhysicalDisplaysCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getIsMatchReceiverPhysicalDisplaysEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->fixedQualitySlider, &QSlider::valueChanged, handler(&UIDirector::getImageCodecQualityHandler),
         &UIDirectorHandlerInt::slotUiHandler);
    connect(ui->fixedQualitySlider, &QSlider::sliderMoved, this, &TzMainUI::slotQualitySliderMoved);
    connect(ui->fixedQualitySlider, &QSlider::sliderReleased, this, &TzMainUI::slotQualitySliderReleased);
    wire(ui->boostCheckBox, &QCheckBox::toggled, handler(&UIDirector::getImageCodecIsBoostEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->adjustImageQualityCheckBox, &QCheckBox::toggled, handler(&UIDirector::getExperienceModeHandler),
         &ExperienceModeHandler::slotAdjustImageQualityCheckBoxClicked);
    wire(ui->reduceBandwidthCheckBox, &QCheckBox::toggled, handler(&UIDirector::getIsReduceBandwidthHandler),
         &IsReduceBandwidthHandler::slotReduceBandwidth);
    wire(ui->kvTarvoCheckBox, &QCheckBox::toggled, handler(&UIDirector::getIsKvTarvoHandler),
         &IsKvTarvoHandler::slotKvTarvo);
    // Qt calls directly connected slots in the order of connection, so a toggle changes the
    // experience mode before these two handlers update the controls for the minimum quality and
    // the update rate.
    wire(ui->adjustImageQualityCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getExperienceMinImageQualityHandler),
         &ExperienceMinImageQualityHandler::slotEnableUi);
    wire(ui->adjustImageQualityCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getExperienceMinUpdateRateHandler),
         &ExperienceMinUpdateRateHandler::slotEnableUi);
    wire(ui->minimumImageQualitySpinBox, &CustomSpinBox::valueChanged,
         handler(&UIDirector::getExperienceMinImageQualityHandler), &UIDirectorHandlerInt::slotUiHandler);
    wire(ui->targetUpdateRateSpinBox, &CustomSpinBox::valueChanged,
         handler(&UIDirector::getExperienceMinUpdateRateHandler), &UIDirectorHandlerInt::slotUiHandler);

    // Without an output device the slider shows 0 and the audio widgets have no effect, since this
    // is the one place that wires them.
    if (hasAudioOutputDevice())
        wireAudioWidgets();
    else
        ui->volumeSlider->setValue(0);

    wire(ui->enableUsbCheckBox, &QCheckBox::toggled, handler(&UIDirector::getUsbIsEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    // activated reports a choice by the user, not a change by code. Refilling the list or calling
    // setUsbActiveSession therefore does not send an index back to the handler.
    wire(ui->selectSenderComboBox, qOverload<int>(&QComboBox::activated),
         handler(&UIDirector::getUsbActiveSessionHandler), &UIDirectorHandlerInt::slotUiHandler);
    wire(ui->generalTimeoutSpinBox, &CustomSpinBox::valueChanged,
         handler(&UIDirector::getNetworkTimeoutErrorHandler), &UIDirectorHandlerInt::slotUiHandler);
    wire(ui->warningTimeoutSpinBox, &CustomSpinBox::valueChanged,
         handler(&UIDirector::getNetworkTimeoutWarningHandler), &UIDirectorHandlerInt::slotUiHandler);
    wire(ui->securityTimeoutSpinBox, &CustomSpinBox::valueChanged,
         handler(&UIDirector::getNetworkTimeoutDialogHandler), &UIDirectorHandlerInt::slotUiHandler);
    // The window's own slot is connected before the handler, so the address and port fields follow
    // the box even when the director has no proxy handler.
    connect(ui->enableProxyCheckBox, &QCheckBox::toggled, this, &TzMainUI::slotProxyEnabledToggled);
    wire(ui->enableProxyCheckBox, &QCheckBox::toggled, handler(&UIDirector::getNetworkProxyEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->proxyAddressLineEdit, &QLineEdit::textChanged,
         handler(&UIDirector::getNetworkProxyAddressHandler), &UIDirectorHandlerString::slotUiHandler);
    wire(ui->proxyPortLineEdit, &QLineEdit::textChanged, handler(&UIDirector::getNetworkProxyPortHandler),
         &UIDirectorHandlerString::slotUiHandler);
    // The validator refuses letters and numbers of six digits as the user types. The line edit is
    // its parent and deletes it.
    ui->proxyPortLineEdit->setValidator(new QIntValidator(1, 65535, ui->proxyPortLineEdit));
    wire(quasiSequenceEdit(), &AbstractQuasiLineEdit::signalQuasiSequenceEntered,
         handler(&UIDirector::getHotkeysSetupModeSequenceHandler), &UIDirectorHandlerString::slotUiHandler);
    wire(ui->mapCtrlAltEndCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->sendFirstKeyCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getHotkeysIsSendFirstKeyInSequenceEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->enableKeyRepeatCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getHotkeysIsKeyRepeatEnabledHandler), &UIDirectorHandlerBool::slotUiHandler);
    connect(ui->quasiDefaultPushButton, &QPushButton::clicked, this, &TzMainUI::slotSetDefaultQuasiSequence);
    wire(ui->enableClipboardCheckBox, &QCheckBox::toggled, handler(&UIDirector::getClipboardIsEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);

    wireLoggingWidgets();

    wire(ui->colorizerCheckBox, &QCheckBox::toggled, handler(&UIDirector::getStatsIsColorizerEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);

    // The directory modes alone let audio follow the focused window.
    ui->audioFollowsFocusCheckBox->setVisible(isDirectoryMode());
}

void TzMainUI::wireAudioWidgets()
{
    Ui::OptionsWidget* ui = m_optionsUi;
    UIDirector* d = m_director;
    const auto handler = [d](auto get) { return d ? (d->*get)() : nullptr; };

    if (m_volume) {
        // The slider takes the current volume before it is connected; the other way round, reading
        // the volume would also set it.
        ui->volumeSlider->setValue(m_volume->getVolume());
        connect(ui->volumeSlider, &QSlider::valueChanged, m_volume, &VolumeControl::setVolume);
    }
    connect(ui->volumeSlider, &QSlider::sliderMoved, this, &TzMainUI::slotVolumeSliderMoved);
    connect(ui->volumeSlider, &QSlider::sliderReleased, this, &TzMainUI::slotVolumeSliderReleased);
    // The box is ticked when the sound is muted, and this value goes to the handler as it is.
    // setAudioEnabled uses the same sense on the way back: true means muted.
    wire(ui->muteAudioCheckBox, &QCheckBox::toggled, handler(&UIDirector::getAudioIsEnabledHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->audioStereoCheckBox, &QCheckBox::toggled, handler(&UIDirector::getAudioIsInStereoHandler),
         &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->audioFollowsFocusCheckBox, &QCheckBox::toggled,
         handler(&UIDirector::getAudioIsFollowsFocusEnabledHandler), &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->audioQualityComboBox, qOverload<int>(&QComboBox::activated),
         handler(&UIDirector::getAudioQualityHandler), &UIDirectorHandlerInt::slotUiHandler);
}

// Stores each change of a log widget through its handler, connects the buttons for clearing,
// viewing and defaults, and lets the shared viewer reload whenever the log settings change.
void TzMainUI::wireLoggingWidgets()
{
    Ui::OptionsWidget* ui = m_optionsUi;
    UIDirector* d = m_director;
    const auto handler = [d](auto get) { return d ? (d->*get)() : nullptr; };
    LoggingManager* logging = LoggingManager::instance();
    LogfileViewer* viewer = LogfileViewer::instance();

    // The log settings as they are now, before their widgets speak.
    logging->applySettings();

    LogIsFileLoggerEnabledHandler* enabled = handler(&UIDirector::getLogIsFileLoggerEnabledHandler);
    LogFilenameHandler* filename = handler(&UIDirector::getLogFilenameHandler);
    LogMaxFileSizeHandler* size = handler(&UIDirector::getLogMaxFileSizeHandler);
    LogLevelHandler* level = handler(&UIDirector::getLogLevelHandler);
    wire(ui->fileLoggingCheckBox, &QCheckBox::toggled, enabled, &UIDirectorHandlerBool::slotUiHandler);
    wire(ui->logFileLineEdit, &QLineEdit::textChanged, filename, &UIDirectorHandlerString::slotUiHandler);
    wire(ui->logfileSizeSpinBox, &CustomSpinBox::valueChanged, size, &UIDirectorHandlerInt::slotUiHandler);
    // Despite its name logLevelCheckBox is a combo box. textActivated passes on the text that the
    // user picked, so setLogLevel does not report back through it.
    wire(ui->logLevelCheckBox, &QComboBox::textActivated, level, &UIDirectorHandlerString::slotUiHandler);
    // The handler above stores the name with each keystroke, but logging is set up again only when
    // the user leaves the field or presses Return. Otherwise it would be restarted for each
    // half-typed name.
    connect(ui->logFileLineEdit, &QLineEdit::editingFinished, logging,
            &LoggingManager::slotReinitializeLogging);
    connect(ui->clearLogPushButton, &QPushButton::clicked, this, &TzMainUI::slotClearLogFile);
    connect(ui->viewLogPushButton, &QPushButton::clicked, this, &TzMainUI::slotViewLogFile);
    // One click resets four settings through four separate connections, so a handler that is
    // missing does not keep the others from their defaults.
    wire(ui->restoreLoggingDefaultsPushButton, &QPushButton::clicked, enabled,
         &UIDirectorHandlerBool::slotDefaultUiHandler);
    wire(ui->restoreLoggingDefaultsPushButton, &QPushButton::clicked, filename,
         &UIDirectorHandlerString::slotDefaultUiHandler);
    wire(ui->restoreLoggingDefaultsPushButton, &QPushButton::clicked, size,
         &UIDirectorHandlerInt::slotDefaultUiHandler);
    wire(ui->restoreLoggingDefaultsPushButton, &QPushButton::clicked, level,
         &UIDirectorHandlerString::slotDefaultUiHandler);
    // The manager and the viewer are shared objects that do not belong to this window. If a second
    // window were made, it would connect the same pair again, and the viewer would then read the
    // file twice per change.
    connect(logging, &LoggingManager::signalLogSettingsChanged, viewer, &LogfileViewer::slotReloadLogfile,
            Qt::UniqueConnection);
}

// Setters

void TzMainUI::setAlwaysPromptCredentialsEnabled(bool on)
{
    // setChecked emits toggled only when the state changes. When a handler writes back the value
    // it has just received from the box, the exchange therefore ends here instead of going round
    // again; the setters below rely on the same behaviour.
    m_optionsUi->enableCredentialsCheckBox->setChecked(on);
}

void TzMainUI::setMatchReceiverResolutionEnabled(bool on)
{
    // With the resolution forced, the box shows ticked even for on = false, and
    // enableMatchReceiverResolutionUi keeps the user from clearing it.
    m_optionsUi->matchReceiverResolutionCheckBox->setChecked(on || isMatchResolutionForced());
}

void TzMainUI::setMatchReceiverPhysicalDisplaysEnabled(bool on)
{
    // The display layout follows the same force as the resolution.
    m_optionsUi->matchReceiverPhysicalDisplaysCheckBox->setChecked(on || isMatchResolutionForced());
}

void TzMainUI::setImageQuality(int quality)
{
    m_optionsUi->fixedQualitySlider->setValue(quality);
}

void TzMainUI::setBoostEnabled(bool on)
{
    m_optionsUi->boostCheckBox->setChecked(on);
}

// The tick box is set first because enableExperienceModeUi reads it. With true, quality adjustment
// is cleared and disabled and boost is disabled; with false, both can be used again. During a
// session, or when Experience.IsMutable is off, the tick is the sole change.
void TzMainUI::setReduceBandwidthEnabled(bool on)
{
    m_optionsUi->reduceBandwidthCheckBox->setChecked(on);
    if (m_connected || !getBoolProperty("Experience.IsMutable"))
        return;
    enableExperienceModeUi(!on);
    m_optionsUi->boostCheckBox->setEnabled(!on);
}

void TzMainUI::setKvTarvoEnabled(bool on)
{
    m_optionsUi->kvTarvoCheckBox->setChecked(on);
}

// Exactly "AdjustImageQuality" ticks the box and any other mode clears it. The dependent controls
// are updated by hand, since an unchanged box emits no toggled.
void TzMainUI::setExperienceMode(const QString& mode)
{
    m_optionsUi->adjustImageQualityCheckBox->setChecked(mode == QLatin1String("AdjustImageQuality"));
    updateExperienceControls();
}

void TzMainUI::setMinImageQuality(int quality)
{
    m_optionsUi->minimumImageQualitySpinBox->setValue(quality);
}

void TzMainUI::setMinUpdateRate(int rate)
{
    m_optionsUi->targetUpdateRateSpinBox->setValue(rate);
}

// The argument means muted, not enabled. With true the tooltip offers to unmute, and the stereo,
// quality and follows-focus controls are disabled; the volume slider stays as it is.
void TzMainUI::setAudioEnabled(bool muted)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->muteAudioCheckBox->setToolTip(muted ? tr("Click to unmute playback") : tr("Click to mute playback"));
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->audioStereoCheckBox), static_cast<QWidget*>(ui->audioQualityTextLabel),
          static_cast<QWidget*>(ui->audioQualityComboBox),
          static_cast<QWidget*>(ui->audioFollowsFocusCheckBox)})
        widget->setEnabled(!muted);
    ui->muteAudioCheckBox->setChecked(muted);
}

void TzMainUI::setAudioInStereo(bool on)
{
    m_optionsUi->audioStereoCheckBox->setChecked(on);
}

void TzMainUI::setAudioFollowsFocusEnabled(bool on)
{
    m_optionsUi->audioFollowsFocusCheckBox->setChecked(on);
}

void TzMainUI::setAudioQuality(int index)
{
    m_optionsUi->audioQualityComboBox->setCurrentIndex(index);
}

void TzMainUI::setUsbEnabled(bool on)
{
    m_optionsUi->enableUsbCheckBox->setChecked(on);
}

void TzMainUI::setUsbActiveSession(int index)
{
    m_optionsUi->selectSenderComboBox->setCurrentIndex(index);
}

// The row of an entry equals its session number, so the index that activated sends and the one
// that setUsbActiveSession takes both name a session. Without a director the list stays empty.
void TzMainUI::fillUsbSenderList()
{
    QComboBox* box = m_optionsUi->selectSenderComboBox;
    box->clear();
    if (!m_director)
        return;
    const int count = m_director->sessionCount();
    for (int id = 0; id < count; ++id)
        box->insertItem(id, QIcon(), m_director->getHostname(id).toLower());
}

void TzMainUI::setTimeoutError(int seconds)
{
    m_optionsUi->generalTimeoutSpinBox->setValue(seconds);
}

void TzMainUI::setTimeoutWarning(int seconds)
{
    m_optionsUi->warningTimeoutSpinBox->setValue(seconds);
}

void TzMainUI::setTimeoutDialog(int seconds)
{
    m_optionsUi->securityTimeoutSpinBox->setValue(seconds);
}

void TzMainUI::setProxyEnabled(bool on)
{
    m_optionsUi->enableProxyCheckBox->setChecked(on);
    // Called directly because setChecked emits nothing when the box already has this state, and
    // the fields may still need to follow. When the state does change the slot runs twice, with
    // the same result.
    slotProxyEnabledToggled(on);
}

namespace {

// Text typed into a field goes to its handler and can come back here while the user is still
// typing. setText alone would send the cursor to the end: after a correction at position 3 the
// next character would land in the wrong place. If the new text is shorter than the old position,
// the cursor stays at its end.
void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    const int cursor = edit->cursorPosition();
    edit->setText(text);
    edit->setCursorPosition(cursor);
}

} // namespace

void TzMainUI::setProxyAddress(const QString& address)
{
    setTextKeepingCursor(m_optionsUi->proxyAddressLineEdit, address);
}

void TzMainUI::setProxyPort(const QString& port)
{
    setTextKeepingCursor(m_optionsUi->proxyPortLineEdit, port);
}

void TzMainUI::setSetupModeSequence(const QString& sequence)
{
    if (quasiSequenceEdit())
        quasiSequenceEdit()->setQuasiSequenceText(sequence);
}

void TzMainUI::setSendCtrlAltEndAsCtrlAltDeleteEnabled(bool on)
{
    m_optionsUi->mapCtrlAltEndCheckBox->setChecked(on);
}

void TzMainUI::setSendFirstKeyInSequenceEnabled(bool on)
{
    m_optionsUi->sendFirstKeyCheckBox->setChecked(on);
}

void TzMainUI::setKeyRepeatEnabled(bool on)
{
    m_optionsUi->enableKeyRepeatCheckBox->setChecked(on);
}

void TzMainUI::setClipboardEnabled(bool on)
{
    m_optionsUi->enableClipboardCheckBox->setChecked(on);
}

// The labels follow the setting alone. The fields also need the tick box to be enabled, so when
// the setting is locked they stay disabled even though logging is on.
void TzMainUI::setFileLoggerEnabled(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->fileLoggingCheckBox->setChecked(on);
    for (QWidget* label : {ui->logFileTextLabel, ui->fileSizeSpinTextLabel, ui->logLevelTextLabel})
        label->setEnabled(on);
    const bool editable = ui->fileLoggingCheckBox->isEnabled() && ui->fileLoggingCheckBox->isChecked();
    ui->logFileLineEdit->setEnabled(editable);
    ui->logfileSizeSpinBox->setEnabled(editable);
    ui->logLevelCheckBox->setEnabled(editable);
}

// A name equal to the text in the field is left alone; setting it again would move the cursor
// while the user types.
void TzMainUI::setLogFilename(const QString& name)
{
    QLineEdit* edit = m_optionsUi->logFileLineEdit;
    if (name != edit->text())
        edit->setText(QDir::toNativeSeparators(name));
}

void TzMainUI::setLogMaxFileSize(int size)
{
    m_optionsUi->logfileSizeSpinBox->setValue(size);
}

// The text must match an entry exactly, including case. An unknown level is logged and the
// selection stays where it was.
void TzMainUI::setLogLevel(const QString& level)
{
    QComboBox* box = m_optionsUi->logLevelCheckBox;
    const int index = box->findText(level, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        QX_LOG_ERROR("Didn't find requested log level in TzMainUI::setLogLevel");
        return;
    }
    box->setCurrentIndex(index);
}

void TzMainUI::setColorizerEnabled(bool on)
{
    m_optionsUi->colorizerCheckBox->setChecked(on);
}

// Builds a viewer for the newly chosen browser and hands it to the existing help viewer. If the
// constructor could make no help viewer, there is nothing to change.
void TzMainUI::setBrowserName(const QString& name)
{
    if (!m_helpViewer)
        return;
    std::unique_ptr<Utilities::FileViewer> viewer(
        Utilities::HelpViewerFactory::instance()->createChmViewer(name));
    m_helpViewer->setFileViewer(*viewer);
}

// Shows dashes without a session. With one, the values 3.5, 30 and 12.0 appear as "3.50", "30" and
// "12.0x"; a compression ratio that is not above zero shows as "0.0x".
void TzMainUI::setConnectionStatistics(double bandwidth, int updates, double compressionRatio)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    if (!m_connected) {
        for (QLabel* label : {ui->lbBwReceivedValue, ui->lbFbUpdatesValue, ui->lbImageCompressionValue})
            label->setText(QStringLiteral("--"));
        return;
    }
    ui->lbBwReceivedValue->setText(QString::number(bandwidth, 'f', 2));
    ui->lbFbUpdatesValue->setText(QString::number(updates));
    ui->lbImageCompressionValue->setText(
        QString::number(compressionRatio > 0.0 ? compressionRatio : 0.0, 'f', 1) + QLatin1Char('x'));
}

// Takes losses in hundredths of a percent, so 150 shows as "1.50%". Without a session the three
// values are dashes, as in setConnectionStatistics.
void TzMainUI::setNetworkLossStatistics(int loss, int correctedLoss, int peakLoss)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    if (!m_connected) {
        for (QLabel* label : {ui->lbNetworkLossValue, ui->lbCorrectedLossValue, ui->lbPeakNetworkLossValue})
            label->setText(QStringLiteral("--"));
        return;
    }
    ui->lbNetworkLossValue->setText(lossText(loss));
    ui->lbCorrectedLossValue->setText(lossText(correctedLoss));
    ui->lbPeakNetworkLossValue->setText(lossText(peakLoss));
}

// Enablers

void TzMainUI::enableAlwaysPromptCredentialsUi(bool on)
{
    // This box is one of the connection options, so the change goes through setOptionEnabled and
    // waits for the end of a running session.
    setOptionEnabled(m_optionsUi->enableCredentialsCheckBox, on);
}

void TzMainUI::enableMatchReceiverResolutionUi(bool on)
{
    // A forced option stays disabled even when its setting is unlocked, because the touch user
    // interface decides its value.
    setOptionEnabled(m_optionsUi->matchReceiverResolutionCheckBox, on && !isMatchResolutionForced());
}

void TzMainUI::enableMatchReceiverPhysicalDisplaysUi(bool on)
{
    setOptionEnabled(m_optionsUi->matchReceiverPhysicalDisplaysCheckBox, on && !isMatchResolutionForced());
}

// Only the bandwidth box belongs to the connection options and may have to wait; the quality
// slider and its label can change during a session and are set at once.
void TzMainUI::enableImageCodecSettingsUi(bool on)
{
    setOptionEnabled(m_optionsUi->reduceBandwidthCheckBox, on);
    m_optionsUi->fixedQualitySlider->setEnabled(on);
    m_optionsUi->fixedQualityTextLabel->setEnabled(on);
}

// Reduced bandwidth outweighs the lock state: while that box is ticked, boost stays disabled even
// for on = true.
void TzMainUI::enableBoostUi(bool on)
{
    m_optionsUi->boostCheckBox->setEnabled(on && !m_optionsUi->reduceBandwidthCheckBox->isChecked());
}

// Leaves the tick as it is when it disables the box, unlike enableExperienceModeUi. The four
// dependent controls are then recomputed, as they need the box both ticked and enabled.
void TzMainUI::enableImageQualityUi(bool on)
{
    m_optionsUi->adjustImageQualityCheckBox->setEnabled(on &&
                                                        !m_optionsUi->reduceBandwidthCheckBox->isChecked());
    updateExperienceControls();
}

// Disabling also clears the tick, and the toggled signal this causes tells the experience handlers
// that adjustment is off. The minimum quality and update rate controls need both on and a ticked
// box, so on = true with the box clear leaves them disabled.
void TzMainUI::enableExperienceModeUi(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->adjustImageQualityCheckBox->setEnabled(on && !ui->reduceBandwidthCheckBox->isChecked());
    if (!on)
        ui->adjustImageQualityCheckBox->setChecked(false);
    const bool adaptive = on && ui->adjustImageQualityCheckBox->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(ui->minimumImageQualityTextLabel),
                            static_cast<QWidget*>(ui->minimumImageQualitySpinBox),
                            static_cast<QWidget*>(ui->targetUpdateRateTextLabel),
                            static_cast<QWidget*>(ui->targetUpdateRateSpinBox)})
        widget->setEnabled(adaptive);
}

// Sets the two widgets without looking at the adjustment box, so the caller has to decide whether
// they apply.
void TzMainUI::enableMinImageQualityUi(bool on)
{
    m_optionsUi->minimumImageQualityTextLabel->setEnabled(on);
    m_optionsUi->minimumImageQualitySpinBox->setEnabled(on);
}

void TzMainUI::enableMinUpdateRateUi(bool on)
{
    m_optionsUi->targetUpdateRateTextLabel->setEnabled(on);
    m_optionsUi->targetUpdateRateSpinBox->setEnabled(on);
}

// Stereo and quality also need the sound to be on, so they stay disabled while the mute box is
// ticked. The mute box itself must not depend on that, or the user could not unmute.
void TzMainUI::enableAudioSettingsUi(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->muteAudioCheckBox->setEnabled(on);
    ui->volumeSlider->setEnabled(on);
    ui->audioFollowsFocusCheckBox->setEnabled(on);
    ui->audioStereoCheckBox->setEnabled(on && !ui->muteAudioCheckBox->isChecked());
    enableAudioQualityUi(on);
}

// The slider shares the lock of the mute box, having no enabler of its own.
void TzMainUI::enableAudioEnabledUi(bool on)
{
    m_optionsUi->muteAudioCheckBox->setEnabled(on);
    m_optionsUi->volumeSlider->setEnabled(on);
}

void TzMainUI::enableAudioInStereoUi(bool on)
{
    m_optionsUi->audioStereoCheckBox->setEnabled(on && !m_optionsUi->muteAudioCheckBox->isChecked());
}

void TzMainUI::enableAudioQualityUi(bool on)
{
    const bool enabled = on && !m_optionsUi->muteAudioCheckBox->isChecked();
    m_optionsUi->audioQualityComboBox->setEnabled(enabled);
    m_optionsUi->audioQualityTextLabel->setEnabled(enabled);
}

void TzMainUI::enableAudioFollowsFocusUi(bool on)
{
    m_optionsUi->audioFollowsFocusCheckBox->setEnabled(on);
}

void TzMainUI::enableUsbSettingsUi(bool on)
{
    m_optionsUi->enableUsbCheckBox->setEnabled(on);
    enableUsbActiveSessionUi(on);
}

void TzMainUI::enableUsbEnabledUi(bool on)
{
    m_optionsUi->enableUsbCheckBox->setEnabled(on);
}

void TzMainUI::enableUsbActiveSessionUi(bool on)
{
    m_optionsUi->usbTargetTextLabel->setEnabled(on);
    m_optionsUi->selectSenderComboBox->setEnabled(on);
}

void TzMainUI::enableTimeoutSettingsUi(bool on)
{
    enableTimeoutErrorUi(on);
    enableTimeoutWarningUi(on);
    enableTimeoutDialogUi(on);
}

void TzMainUI::enableTimeoutErrorUi(bool on)
{
    m_optionsUi->generalTimeoutSpinBox->setEnabled(on);
    m_optionsUi->generalTimeoutTextLabel->setEnabled(on);
}

void TzMainUI::enableTimeoutWarningUi(bool on)
{
    m_optionsUi->warningTimeoutSpinBox->setEnabled(on);
    m_optionsUi->warningTimeoutTextLabel->setEnabled(on);
}

void TzMainUI::enableTimeoutDialogUi(bool on)
{
    m_optionsUi->securityTimeoutSpinBox->setEnabled(on);
    m_optionsUi->securityTimeoutTextLabel->setEnabled(on);
}

// Disabling the page disables the widgets on it without touching their own flags. When the page is
// enabled again, one that was disabled by itself, such as the key-sequence field, stays disabled.
void TzMainUI::enableHotkeySettingsUi(bool on)
{
    m_optionsUi->settingsPage4->setEnabled(on);
}

void TzMainUI::enableKeyRepeatUi(bool on)
{
    m_optionsUi->enableKeyRepeatCheckBox->setEnabled(on);
}

void TzMainUI::enableSendCtrlAltEndAsCtrlAltDeleteUi(bool on)
{
    m_optionsUi->mapCtrlAltEndCheckBox->setEnabled(on);
}

void TzMainUI::enableSendFirstKeyInSequenceUi(bool on)
{
    m_optionsUi->sendFirstKeyCheckBox->setEnabled(on);
}

void TzMainUI::enableSetupModeSequenceUi(bool on)
{
    m_optionsUi->createQuasiSequencePushButton->setEnabled(on);
    m_optionsUi->quasiDefaultPushButton->setEnabled(on);
    // A sequence is entered only through the create button.
    if (quasiSequenceEdit())
        quasiSequenceEdit()->setEnabled(false);
}

void TzMainUI::enableClipboardSettingsUi(bool on)
{
    // The clipboard box is a connection option as well, so during a session the new state is noted
    // and applied afterwards.
    setOptionEnabled(m_optionsUi->enableClipboardCheckBox, on);
}

void TzMainUI::enableClipboardEnabledUi(bool on)
{
    setOptionEnabled(m_optionsUi->enableClipboardCheckBox, on);
}

// The level controls need logging to be on as well as unlocked. The file name and size fields are
// not touched here; they have their own enablers below.
void TzMainUI::enableLogSettingsUi(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->fileLoggingCheckBox->setEnabled(on);
    ui->restoreLoggingDefaultsPushButton->setEnabled(on);
    const bool level = on && ui->fileLoggingCheckBox->isChecked();
    ui->logLevelTextLabel->setEnabled(level);
    ui->logLevelCheckBox->setEnabled(level);
}

void TzMainUI::enableFileLoggerUi(bool on)
{
    m_optionsUi->fileLoggingCheckBox->setEnabled(on);
}

// Does nothing while file logging is off, for either value: setFileLoggerEnabled has disabled the
// field then, and unlocking the name must not open it. The level and size enablers below keep the
// same rule.
void TzMainUI::enableLogFilenameUi(bool on)
{
    if (!m_optionsUi->fileLoggingCheckBox->isChecked())
        return;
    m_optionsUi->logFileTextLabel->setEnabled(on);
    m_optionsUi->logFileLineEdit->setEnabled(on);
}

void TzMainUI::enableLogLevelUi(bool on)
{
    if (!m_optionsUi->fileLoggingCheckBox->isChecked())
        return;
    m_optionsUi->logLevelTextLabel->setEnabled(on);
    m_optionsUi->logLevelCheckBox->setEnabled(on);
}

void TzMainUI::enableLogMaxFileSizeUi(bool on)
{
    if (!m_optionsUi->fileLoggingCheckBox->isChecked())
        return;
    m_optionsUi->fileSizeSpinTextLabel->setEnabled(on);
    m_optionsUi->logfileSizeSpinBox->setEnabled(on);
}

void TzMainUI::enableStatsSettingsUi(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    ui->colorizerCheckBox->setEnabled(on);
    for (QLabel* label : {ui->lbBandwidthReceived, ui->lbBwReceivedValue, ui->lbFramebufferUpdates,
                          ui->lbFbUpdatesValue, ui->lbImageCompression, ui->lbImageCompressionValue})
        label->setEnabled(on);
}

// A locked colorizer box is hidden as well as disabled. With true the box is enabled, but its
// visibility is not changed.
void TzMainUI::enableColorizerUi(bool on)
{
    m_optionsUi->colorizerCheckBox->setEnabled(on);
    if (!on)
        m_optionsUi->colorizerCheckBox->hide();
}

// Queries

bool TzMainUI::isMatchResolutionForced()
{
    return matchResolutionForced();
}

bool TzMainUI::isAdjustImageQualityEnabled()
{
    return m_optionsUi->adjustImageQualityCheckBox->isEnabled();
}

// Derives the four dependent controls from the adjustment box and changes nothing on the box
// itself. isEnabled is also false when a widget around the box is disabled, so a locked page locks
// these controls too.
void TzMainUI::updateExperienceControls()
{
    Ui::OptionsWidget* ui = m_optionsUi;
    const bool adaptive =
        ui->adjustImageQualityCheckBox->isChecked() && ui->adjustImageQualityCheckBox->isEnabled();
    for (QWidget* widget : {static_cast<QWidget*>(ui->minimumImageQualityTextLabel),
                            static_cast<QWidget*>(ui->minimumImageQualitySpinBox),
                            static_cast<QWidget*>(ui->targetUpdateRateTextLabel),
                            static_cast<QWidget*>(ui->targetUpdateRateSpinBox)})
        widget->setEnabled(adaptive);
}

// The page's own slots

void TzMainUI::moveBubble(QWidget* bubble, QSlider* slider, int value)
{
    // The bubble is found by type, not by name, which lets one method serve both sliders; it
    // writes into the first label it finds.
    auto* label = bubble->findChild<QLabel*>();
    if (label)
        label->setText(QStringLiteral("%1").arg(value));
    bubble->show();
    QWidget* host = optionsContainer();
    if (bubble->parentWidget() != host) {
        // Changing the parent hides a widget, so it has to be shown again. This happens on the
        // first move only, as the bubble then stays in the settings window.
        bubble->setParent(host);
        bubble->show();
    }
    // The bubble is centred on the mouse: with the cursor at x = 300 in the settings window and a
    // bubble 40 wide, its left edge is at 280. A slider at y = 120 puts it at 80. It is raised
    // last so that other widgets of the page do not cover it.
    const QPoint cursor = host->mapFromGlobal(QCursor::pos());
    bubble->move(cursor.x() - bubble->width() / 2, slider->y() - kBubbleRise);
    bubble->raise();
}

void TzMainUI::slotQualitySliderMoved(int value)
{
    moveBubble(m_qualityTooltip, m_optionsUi->fixedQualitySlider, value);
}

void TzMainUI::slotQualitySliderReleased()
{
    m_qualityTooltip->hide();
}

void TzMainUI::slotVolumeSliderMoved(int value)
{
    moveBubble(m_volumeTooltip, m_optionsUi->volumeSlider, value);
}

void TzMainUI::slotVolumeSliderReleased()
{
    m_volumeTooltip->hide();
}

// The four proxy widgets are connection options, so a toggle during a session changes their
// recorded state and not the widgets.
void TzMainUI::slotProxyEnabledToggled(bool on)
{
    Ui::OptionsWidget* ui = m_optionsUi;
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->proxyAddressTextLabel), static_cast<QWidget*>(ui->proxyPortTextLabel),
          static_cast<QWidget*>(ui->proxyAddressLineEdit), static_cast<QWidget*>(ui->proxyPortLineEdit)})
        setOptionEnabled(widget, on);
}

// Fills the field directly as well as storing the default, so the display does not depend on the
// property reporting a change, which it need not do when the default was already stored.
void TzMainUI::slotSetDefaultQuasiSequence()
{
    const QString sequence = getDefaultQStringProperty(kSetupModeSequence);
    if (quasiSequenceEdit())
        quasiSequenceEdit()->setQuasiSequenceText(sequence);
    setQStringProperty(kSetupModeSequence, sequence);
}

// Replaces the log file with a new empty one while the file logger is off. A path outside the log
// folder comes back empty and ends the method before logging is touched.
void TzMainUI::slotClearLogFile()
{
    LoggingManager* logging = LoggingManager::instance();
    const QString setting = getQStringProperty(kLogFilename);
    // Only a file in the user's log folder is emptied: the setting may come
    // from an archive that someone else wrote.
    const QString path = logging->pathInLogFolder(setting);
    if (path.isEmpty()) {
        QX_LOG_WARN("TzMainUI::slotClearLogFile - refusing to clear a log file outside the log folder: "
                    << setting.toStdString());
        return;
    }
    // The logger has to stop first: if it kept the old file open, it would go on writing to a file
    // that no longer has a name.
    logging->setFileLoggerEnabled(false);
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    // The name was removed just before, so this normally makes a new file that its owner alone can
    // read and write. If the removal failed, O_TRUNC empties the file that is still there. Should
    // a symbolic link stand at the name, O_NOFOLLOW makes the call fail instead of emptying the
    // link's target.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (::ftruncate(fd, 0) != 0)
            QX_LOG_WARN("TzMainUI::slotClearLogFile - unable to empty " << path.toStdString());
        ::close(fd);
    }
    // Logging returns to what the settings say, also when the file could not be opened.
    logging->applySettings();
}

void TzMainUI::slotViewLogFile()
{
    if (!isGuiEnabled())
        return;
    LogfileViewer* viewer = LogfileViewer::instance();
    // The path is taken from the field as it stands, and setting it loads the file, so each click
    // shows the current contents even if the window was open before.
    viewer->slotSetLogfilePath(m_optionsUi->logFileLineEdit->text());
    viewer->show();
}

void TzMainUI::slotLogfileInputLostFocus()
{
    // Puts the stored name back into the field, so text that did not reach the setting is dropped.
    m_optionsUi->logFileLineEdit->setText(getQStringProperty(kLogFilename));
}

} // namespace Receiver

#include "moc_TzMainUI.cpp"
