#include "ui/mainwindow/TzMainUI.h"

#include "ui/TutorialSlideInfo.h"
#include "ui/TutorialViewer.h"

#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/StartupOptions.h"
#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "director/IDirectorySource.h"
#include "director/IErrorReporter.h"
#include "director/TzStatusEvent.h"
#include "director/UIDirector.h"
#include "ui/CustomLineEdit.h"
#include "ui/FileNotFoundException.h"
#include "ui/FileViewer.h"
#include "ui/FileViewerExecutionException.h"
#include "ui/FileViewerNotFoundException.h"
#include "ui/HelpViewer.h"
#include "ui/HelpViewerFactory.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/AboutDialogManager.h"
#include "ui/mainwindow/StatusWidget.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>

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

bool isTouchInterface()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    return registry->contains<TouchPreference>() && registry->get<TouchPreference>()->isTouchEnabled();
}

bool isGuiEnabled()
{
    return StartupOptions::instance().errorDialogsShown.load();
}

// The touch user interface forces matching the receiver's resolution unless
// the override is on.
bool isMatchResolutionForced()
{
    return isTouchInterface() && !getBoolProperty("IsMatchReceiverResolutionOverrideEnabled");
}

} // namespace

TzMainUI::TzMainUI(UIDirector* director, QWidget* hostWindow, IDirectorySource* directory)
    : ControlForm(hostWindow), m_director(director), m_hostWindow(hostWindow), m_directory(directory),
      m_fileDirectoryMode(StartupOptions::instance().useDirectoryFile),
      m_esDirectoryMode(StartupOptions::instance().useEnterpriseDirectory),
      m_automationMode(StartupOptions::instance().automationMode)
{
    setFocusPolicy(Qt::StrongFocus);
    inputComboBox->setFocus();

    m_statusWidget =
        std::make_unique<StatusWidget>(this, footerMessage, [this](bool on) { setBusyIndicator(on); });

    // The form's own slots for its secondary windows.
    connect(aboutPB, SIGNAL(clicked()), this, SLOT(aboutClicked()));
    connect(homePB, &QPushButton::clicked, this, &TzMainUI::homeClicked);
    connect(optionsPB, SIGNAL(clicked()), this, SLOT(optionsClicked()));
    connect(helpPB, &QPushButton::clicked, this, &TzMainUI::slotHelp);
    connect(connectPB, &QPushButton::released, this, &TzMainUI::connectButtonClicked);
    connect(launchTutorialPB, &QPushButton::clicked, this, &TzMainUI::launchTutorialClicked);
    connect(launchTutorialBoldPB, &QPushButton::clicked, this, &TzMainUI::launchTutorialClicked);
    connect(disconnectPB, &QPushButton::clicked, this, &TzMainUI::slotDisconnectAll);
    if (auto* set = optionsWindow()->findChild<QPushButton*>(QStringLiteral("createQuasiSequencePushButton"));
        set && quasiSequenceEdit())
        connect(set, &QPushButton::clicked, quasiSequenceEdit(),
                &Receiver::QuasiLineEditReceiver::slotCreateQuasiSequence);

    inputComboBox->setLineEdit(new CustomLineEdit(inputComboBox));

    setupMode();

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
    if (menuEntry)
        menuEntry->hide();
    if (!isTouchInterface())
        return;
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
    viewer->start();
}

bool TzMainUI::isDirectoryMode() const
{
    return m_fileDirectoryMode || m_esDirectoryMode;
}

bool TzMainUI::isNormalMode() const
{
    return !isDirectoryMode() && !m_automationMode;
}

void TzMainUI::setupMode()
{
    if (isNormalMode()) {
        connectAllPB->hide();
        disconnectPB->hide();
        changePB->hide();
        inputComboBox->setEditable(true);
        inputComboBox->setDuplicatesEnabled(false);
        inputComboBox->setInsertPolicy(QComboBox::InsertAtTop);
        fillHostField();
        // Return in the host field acts as a click of Connect.
        connect(inputComboBox->lineEdit(), &QLineEdit::returnPressed, connectPB, &QPushButton::animateClick);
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
    inputComboBox->setEditable(false);
    inputComboBox->setMaxCount(1);
    if (m_directory)
        inputComboBox->addItem(m_directory->getDirectory());
}

void TzMainUI::fillHostField()
{
    const int maximum = getIntProperty("MaxSenderListSize");
    const std::vector<std::string> senders = getStringListProperty("RecentSenders");
    inputComboBox->clear();
    inputComboBox->setMaxCount(std::max(maximum, 0));
    for (int i = 0; i < maximum && i < static_cast<int>(senders.size()); ++i)
        inputComboBox->addItem(QString::fromStdString(senders[i]));
}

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

void TzMainUI::applyConnectLook(QWidget* templateButton, const QString& text)
{
    connectPB->setStyleSheet(templateButton->styleSheet());
    connectPB->setText(text);
}

void TzMainUI::setConnectingHost(const char* host)
{
    m_currentHost = QString::fromUtf8(host ? host : "");
    m_statusWidget->startBusy();
}

void TzMainUI::setConnectedState()
{
    m_connected = true;
    m_statusWidget->stopBusy();
    enableConnectionOptions(false);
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
    int k = 0;
    for (const std::string& entry : getStringListProperty("RecentSenders")) {
        if (entry == host)
            continue;
        if (k + 1 < maximum)
            senders.push_back(entry);
        ++k;
    }
    std::vector<std::string> stored = senders;
    getQProperty("RecentSenders")->slotSetValueAsStringVector(stored);

    inputComboBox->clear();
    inputComboBox->setMaxCount(std::max(maximum, static_cast<int>(senders.size())));
    inputComboBox->setDuplicatesEnabled(false);
    for (const std::string& entry : senders)
        inputComboBox->addItem(QString::fromStdString(entry));
    watchRecentSenders();
}

void TzMainUI::resetConnectButton()
{
    applyConnectLook(connect_ph, tr("Connect"));
    m_connected = false;
    connectPB->setEnabled(true);
    restoreConnectionOptions();
    m_statusWidget->stopBusy();
    showHostWindowNormal();
}

void TzMainUI::setDisconnectedState()
{
    applyConnectLook(connect_ph, tr("Connect"));
    m_connected = false;
    connectPB->setEnabled(true);
    m_statusWidget->stopBusy();
}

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
    // The last session has gone while the window still shows connected.
    if (!on && m_connected)
        connectPB->animateClick();
}

void TzMainUI::enableConnectOnReturn(bool on)
{
    if (!isNormalMode() || on == m_connectOnReturn)
        return;
    m_connectOnReturn = on;
    if (on)
        connect(inputComboBox->lineEdit(), &QLineEdit::returnPressed, this, &TzMainUI::slotConnectToSender);
    else
        disconnect(inputComboBox->lineEdit(), &QLineEdit::returnPressed, this,
                   &TzMainUI::slotConnectToSender);
}

void TzMainUI::enableConnectionOptions(bool on)
{
    for (const char* name : kConnectionOptions)
        if (QWidget* option = findChild<QWidget*>(QLatin1String(name)))
            option->setEnabled(on);
    setConnectionOptionToolTips(on);
}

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
    const bool forced = isMatchResolutionForced();
    for (const char* name : kConnectionOptions) {
        QWidget* option = findChild<QWidget*>(QLatin1String(name));
        if (!option)
            continue;
        const QString key = QLatin1String(name);
        const bool match = key == QLatin1String("matchReceiverResolutionCheckBox") ||
                           key == QLatin1String("matchReceiverPhysicalDisplaysCheckBox");
        option->setEnabled(!(match && forced));
    }
    setConnectionOptionToolTips(true);
}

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

void TzMainUI::showHostWindowNormal()
{
    if (m_automationMode || !m_hostWindow)
        return;
    m_hostWindow->showNormal();
    m_hostWindow->activateWindow();
}

void TzMainUI::slotDisconnectAll()
{
    applyConnectLook(connect_ph, tr("Connect"));
    connectPB->setEnabled(true);
    connectPB->setToolTip(tr("Connects to hostname"));
    m_connected = false;
    if (m_director)
        m_director->disconnectAll();
    restoreConnectionOptions();
    showHostWindowNormal();
}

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
    inputComboBox->insertItem(0, m_directory->getDirectory());
    inputComboBox->setCurrentIndex(0);
}

void TzMainUI::slotCommandModeButtonToggled(bool on)
{
    if (m_director)
        m_director->setQuasiMode(on);
}

void TzMainUI::slotRecentSendersProp(const Utilities::QProperty&)
{
    if (isDirectoryMode())
        return;
    fillHostField();
}

void TzMainUI::launchHelp()
{
    int code = 0;
    try {
        if (m_helpViewer)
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

void TzMainUI::customEvent(QEvent* event)
{
    if (TzStatusEvent::isA(event))
        m_statusWidget->post(*static_cast<TzStatusEvent*>(event));
}

void TzMainUI::keyPressEvent(QKeyEvent*) {}

void TzMainUI::keyReleaseEvent(QKeyEvent*) {}

} // namespace Receiver
