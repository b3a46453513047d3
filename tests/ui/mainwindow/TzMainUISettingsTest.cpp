// The main window's settings pages (offscreen, the real forms and settings
// store, a UI director with its own property handlers over recording
// sessions): which control reaches which handler, what the setters and
// enablers show, the statistics, the proxy port's range, the log page with
// its viewer and Clear Log, the volume slider on a model mixer and the value
// bubbles over the sliders.
#include "devices/RecordingMixer.h"
#include "director/DirectorFixture.h"

#include "app/LoggingManager.h"
#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "devices/VolumeControl.h"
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
#include "ui/KvMainWindow.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/LogfileViewer.h"
#include "ui/mainwindow/TzMainUI.h"
#include "ui_OptionsWidget.h"

#include <QCursor>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using DirectorTest::LogCapture;
using Receiver::TzMainUI;
using Receiver::UIDirector;
using Receiver::UIDirectorHandlerBool;
using Receiver::UIDirectorHandlerInt;
using Receiver::UIDirectorHandlerString;

// Gives an empty string for a file that cannot be opened, the same as for an empty file. A test
// that expects text to be gone therefore has to check separately that the file is there.
std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The file is closed, and so flushed, when the helper returns, and readers see the whole content.
// A failed open returns from this helper only and the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Uses lstat, which does not follow links: a link whose target is missing still counts as
// existing.
bool exists(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Whether the signal of the sender was connected to the slot of the receiver
// (the connection is taken away to find out).
template <typename Sender, typename Signal, typename Target, typename Slot>
bool wired(Sender* sender, Signal signal, Target* receiver, Slot slot)
{
    // disconnect returns true only when there was a connection to remove. A second check of the
    // same pair therefore gives false, and the control no longer reaches that slot afterwards. A
    // null sender or receiver counts as not wired.
    return sender && receiver && QObject::disconnect(sender, signal, receiver, slot);
}

// Builds the settings window over the director of the base fixture and a volume control on a
// recording mixer. A test calls build first, after setting whatever the window reads while it is
// constructed, and then works through page and form. Process-wide objects such as the startup
// options, the trace log and the registry outlast a test, so the constructor and destructor put
// some of their state back.
class TzMainUISettingsTest : public DirectorTest::DirectorFixture
{
protected:
    TzMainUISettingsTest()
    {
        realHandlers = true;
        // The startup options are shared by the whole program. The log viewer test switches this
        // flag off for a while, so each test starts by setting it.
        Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    }
    ~TzMainUISettingsTest() override
    {
        // The window goes before its host, and both go before the trace log is restored, so
        // nothing of the page is left to act on the log afterwards.
        page.reset();
        host.reset();
        // The log page reopened the trace log on a file of the temporary home.
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
        traceLog.setIdMode(3);
        // The window applies the log settings of the test's store, level included, so the level
        // from before the test is put back.
        traceLog.setLevel(oldLevel);
        // The touch test puts its own preference into the shared registry; left there, it would
        // decide the outcome of later tests.
        Zindra::ZindraRegistry::instance()->remove(Receiver::TouchPreference::zindraName());
    }

    // Makes a fresh window, and the director too if there is none yet. The session count matters
    // only on the first call: a test that ran create(3) before keeps its three sessions although
    // the default here is 1. References taken from an earlier build are dead after this call.
    TzMainUI& build(int sessions = 1)
    {
        if (!director)
            create(sessions);
        // The old window was built on the old host, so it has to go before the next line replaces
        // that host.
        page.reset();
        host = std::make_unique<KvMainWindow>();
        // The unique_ptr owns the host. If closing also deleted it, the pointer would later delete
        // it a second time.
        host->setAttribute(Qt::WA_DeleteOnClose, false);
        page.reset(new TzMainUI(director.get(), host.get(), nullptr, &volume));
        return *page;
    }

    // Reads through page, so build must have run and page must not have been reset since.
    Ui::OptionsWidget& form() { return *page->optionsUi(); }

    // Brings the window into the connected state in two steps, the host name first and then the
    // state, without a real session. Switching back goes through the reset of the connect button.
    void setConnected(bool connected)
    {
        if (connected) {
            page->setConnectingHost("pc1");
            page->setConnectedState();
        } else {
            page->resetConnectButton();
        }
    }

    // A path inside the log folder of the fixture's temporary home; the file itself is not
    // created.
    QString logFile(const char* name) const { return QString::fromStdString(home.logFolder()) + '/' + name; }

    // Initialised before the constructor's body runs and before a window exists, so it holds the
    // level from outside the test.
    int oldLevel = traceLog.getLevel();
    // Starts at half volume and keeps a list of the volumes written to it. The fixture shares it
    // with the volume control so that tests can read that list.
    std::shared_ptr<QxDevicesTest::RecordingMixer> mixer =
        std::make_shared<QxDevicesTest::RecordingMixer>(0.5);
    // Declared before host and page, so it outlives the window, which holds its address.
    Receiver::VolumeControl volume{mixer};
    std::unique_ptr<KvMainWindow> host;
    std::unique_ptr<TzMainUI> page;
};

using Wiring = std::function<bool(TzMainUI&, Ui::OptionsWidget&, UIDirector&)>;

// One expected connection. The name appears in the failure message; the function looks for the
// connection and removes it, so a case can succeed only once per window.
struct WiringCase
{
    const char* name;
    Wiring wiring;
};

// Every control of the settings pages but the audio group, to the handler
// slot of its setting or to the window's own slot.
std::vector<WiringCase> pageWiring()
{
    using Bool = UIDirectorHandlerBool;
    using Int = UIDirectorHandlerInt;
    using String = UIDirectorHandlerString;
    // The choice of signal is part of what is checked. toggled, valueChanged and textChanged also
    // fire when code changes the control, while activated, textActivated, clicked and sliderMoved
    // report what the user does. A control with several targets has one entry for each, so a lost
    // connection is named exactly.
    return {
        {"enableCredentialsCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.enableCredentialsCheckBox, &QCheckBox::toggled,
                          d.getIsAlwaysPromptCredentialsEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"matchReceiverResolutionCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.matchReceiverResolutionCheckBox, &QCheckBox::toggled,
                          d.getIsMatchReceiverResolutionEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"matchReceiverPhysicalDisplaysCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.matchReceiverPhysicalDisplaysCheckBox, &QCheckBox::toggled,
                          d.getIsMatchReceiverPhysicalDisplaysEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"fixedQualitySlider valueChanged",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // The quality slider has three connections: the value goes to the setting's handler,
             // while moving and releasing go to the window, which shows and hides the value
             // bubble.
             return wired(f.fixedQualitySlider, &QSlider::valueChanged, d.getImageCodecQualityHandler(),
                          &Int::slotUiHandler);
         }},
        {"fixedQualitySlider sliderMoved",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.fixedQualitySlider, &QSlider::sliderMoved, &p, &TzMainUI::slotQualitySliderMoved);
         }},
        {"fixedQualitySlider sliderReleased",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.fixedQualitySlider, &QSlider::sliderReleased, &p,
                          &TzMainUI::slotQualitySliderReleased);
         }},
        {"boostCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.boostCheckBox, &QCheckBox::toggled, d.getImageCodecIsBoostEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
        {"adjustImageQualityCheckBox to the mode",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // This box has three targets. Besides the experience mode it drives the locks of the
             // minimum quality and of the update rate, which have entries of their own further
             // down.
             return wired(f.adjustImageQualityCheckBox, &QCheckBox::toggled, d.getExperienceModeHandler(),
                          &Receiver::ExperienceModeHandler::slotAdjustImageQualityCheckBoxClicked);
         }},
        {"reduceBandwidthCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // This handler and the next one take the box through slots of their own instead of
             // the general slotUiHandler.
             return wired(f.reduceBandwidthCheckBox, &QCheckBox::toggled, d.getIsReduceBandwidthHandler(),
                          &Receiver::IsReduceBandwidthHandler::slotReduceBandwidth);
         }},
        {"kvTarvoCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.kvTarvoCheckBox, &QCheckBox::toggled, d.getIsKvTarvoHandler(),
                          &Receiver::IsKvTarvoHandler::slotKvTarvo);
         }},
        {"adjustImageQualityCheckBox to the minimum quality's lock",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.adjustImageQualityCheckBox, &QCheckBox::toggled,
                          d.getExperienceMinImageQualityHandler(),
                          &Receiver::ExperienceMinImageQualityHandler::slotEnableUi);
         }},
        {"adjustImageQualityCheckBox to the update rate's lock",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.adjustImageQualityCheckBox, &QCheckBox::toggled,
                          d.getExperienceMinUpdateRateHandler(),
                          &Receiver::ExperienceMinUpdateRateHandler::slotEnableUi);
         }},
        {"minimumImageQualitySpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.minimumImageQualitySpinBox, &CustomSpinBox::valueChanged,
                          d.getExperienceMinImageQualityHandler(), &Int::slotUiHandler);
         }},
        {"targetUpdateRateSpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.targetUpdateRateSpinBox, &CustomSpinBox::valueChanged,
                          d.getExperienceMinUpdateRateHandler(), &Int::slotUiHandler);
         }},
        {"enableUsbCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.enableUsbCheckBox, &QCheckBox::toggled, d.getUsbIsEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
        {"selectSenderComboBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // activated carries the chosen index and does not fire when code fills the list or
             // sets the current entry, so refreshing the list does not write the setting.
             return wired(f.selectSenderComboBox, &QComboBox::activated, d.getUsbActiveSessionHandler(),
                          &Int::slotUiHandler);
         }},
        {"generalTimeoutSpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.generalTimeoutSpinBox, &CustomSpinBox::valueChanged,
                          d.getNetworkTimeoutErrorHandler(), &Int::slotUiHandler);
         }},
        {"warningTimeoutSpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.warningTimeoutSpinBox, &CustomSpinBox::valueChanged,
                          d.getNetworkTimeoutWarningHandler(), &Int::slotUiHandler);
         }},
        {"securityTimeoutSpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.securityTimeoutSpinBox, &CustomSpinBox::valueChanged,
                          d.getNetworkTimeoutDialogHandler(), &Int::slotUiHandler);
         }},
        {"enableProxyCheckBox to the window",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             // The proxy box reports to the window as well as to its setting; the entry after this
             // one checks the setting.
             return wired(f.enableProxyCheckBox, &QCheckBox::toggled, &p, &TzMainUI::slotProxyEnabledToggled);
         }},
        {"enableProxyCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.enableProxyCheckBox, &QCheckBox::toggled, d.getNetworkProxyEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
        {"proxyAddressLineEdit",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.proxyAddressLineEdit, &QLineEdit::textChanged, d.getNetworkProxyAddressHandler(),
                          &String::slotUiHandler);
         }},
        {"proxyPortLineEdit",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // The port travels as text to a string handler. The field's validator, tested further
             // down, decides which texts count as port numbers.
             return wired(f.proxyPortLineEdit, &QLineEdit::textChanged, d.getNetworkProxyPortHandler(),
                          &String::slotUiHandler);
         }},
        {"quasiModeLineEdit",
         [](TzMainUI& p, Ui::OptionsWidget&, UIDirector& d) {
             // The sequence field comes from the window's accessor, not from the form, and its
             // signal reports an entered sequence instead of each change of the text.
             return wired(p.quasiSequenceEdit(), &Receiver::AbstractQuasiLineEdit::signalQuasiSequenceEntered,
                          d.getHotkeysSetupModeSequenceHandler(), &String::slotUiHandler);
         }},
        {"mapCtrlAltEndCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.mapCtrlAltEndCheckBox, &QCheckBox::toggled,
                          d.getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"sendFirstKeyCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.sendFirstKeyCheckBox, &QCheckBox::toggled,
                          d.getHotkeysIsSendFirstKeyInSequenceEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"enableKeyRepeatCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.enableKeyRepeatCheckBox, &QCheckBox::toggled,
                          d.getHotkeysIsKeyRepeatEnabledHandler(), &Bool::slotUiHandler);
         }},
        {"quasiDefaultPushButton",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.quasiDefaultPushButton, &QPushButton::clicked, &p,
                          &TzMainUI::slotSetDefaultQuasiSequence);
         }},
        {"createQuasiSequencePushButton",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             // The button acts on the sequence field directly; neither the window nor the director
             // takes part.
             return wired(f.createQuasiSequencePushButton, &QPushButton::clicked, p.quasiSequenceEdit(),
                          &Receiver::QuasiLineEditReceiver::slotCreateQuasiSequence);
         }},
        {"enableClipboardCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.enableClipboardCheckBox, &QCheckBox::toggled, d.getClipboardIsEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
        {"fileLoggingCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.fileLoggingCheckBox, &QCheckBox::toggled, d.getLogIsFileLoggerEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
        {"logFileLineEdit textChanged",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // Each change of the text goes to the setting. Reopening the log hangs on
             // editingFinished, in a later entry, so typing a path does not restart logging at
             // each key.
             return wired(f.logFileLineEdit, &QLineEdit::textChanged, d.getLogFilenameHandler(),
                          &String::slotUiHandler);
         }},
        {"logfileSizeSpinBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.logfileSizeSpinBox, &CustomSpinBox::valueChanged, d.getLogMaxFileSizeHandler(),
                          &Int::slotUiHandler);
         }},
        {"logLevelCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // Despite its name this is a combo box. The handler receives the text of the chosen
             // level, not its index.
             return wired(f.logLevelCheckBox, &QComboBox::textActivated, d.getLogLevelHandler(),
                          &String::slotUiHandler);
         }},
        {"logFileLineEdit editingFinished",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector&) {
             // editingFinished comes with Return or when the field loses the focus. By then
             // textChanged has already brought the setting up to date, so the logging manager
             // restarts with the finished name.
             return wired(f.logFileLineEdit, &QLineEdit::editingFinished,
                          Receiver::LoggingManager::instance(),
                          &Receiver::LoggingManager::slotReinitializeLogging);
         }},
        {"clearLogPushButton",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.clearLogPushButton, &QPushButton::clicked, &p, &TzMainUI::slotClearLogFile);
         }},
        {"viewLogPushButton",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.viewLogPushButton, &QPushButton::clicked, &p, &TzMainUI::slotViewLogFile);
         }},
        {"restoreLoggingDefaultsPushButton to the file logger",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // One click resets four settings, each through the default slot of its own handler;
             // the next three entries cover the file name, the size and the level.
             return wired(f.restoreLoggingDefaultsPushButton, &QPushButton::clicked,
                          d.getLogIsFileLoggerEnabledHandler(), &Bool::slotDefaultUiHandler);
         }},
        {"restoreLoggingDefaultsPushButton to the file name",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.restoreLoggingDefaultsPushButton, &QPushButton::clicked,
                          d.getLogFilenameHandler(), &String::slotDefaultUiHandler);
         }},
        {"restoreLoggingDefaultsPushButton to the size",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.restoreLoggingDefaultsPushButton, &QPushButton::clicked,
                          d.getLogMaxFileSizeHandler(), &Int::slotDefaultUiHandler);
         }},
        {"restoreLoggingDefaultsPushButton to the level",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.restoreLoggingDefaultsPushButton, &QPushButton::clicked, d.getLogLevelHandler(),
                          &String::slotDefaultUiHandler);
         }},
        {"log settings to the viewer",
         [](TzMainUI&, Ui::OptionsWidget&, UIDirector&) {
             // Both ends are singletons that do not belong to the window. Checking the connection
             // removes it for the whole program, so the next window built has to make it again.
             return wired(Receiver::LoggingManager::instance(),
                          &Receiver::LoggingManager::signalLogSettingsChanged,
                          Receiver::LogfileViewer::instance(), &Receiver::LogfileViewer::slotReloadLogfile);
         }},
        {"colorizerCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.colorizerCheckBox, &QCheckBox::toggled, d.getStatsIsColorizerEnabledHandler(),
                          &Bool::slotUiHandler);
         }},
    };
}

// The audio group, connected only when there is an audio output device.
std::vector<WiringCase> audioWiring(Receiver::VolumeControl* volume)
{
    // The volume pointer is captured by value because the returned functions run after this one
    // has ended. It points to the fixture's member, which outlives them.
    return {
        {"volumeSlider valueChanged",
         [volume](TzMainUI&, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.volumeSlider, &QSlider::valueChanged, volume,
                          &Receiver::VolumeControl::setVolume);
         }},
        {"volumeSlider sliderMoved",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.volumeSlider, &QSlider::sliderMoved, &p, &TzMainUI::slotVolumeSliderMoved);
         }},
        {"volumeSlider sliderReleased",
         [](TzMainUI& p, Ui::OptionsWidget& f, UIDirector&) {
             return wired(f.volumeSlider, &QSlider::sliderReleased, &p, &TzMainUI::slotVolumeSliderReleased);
         }},
        {"muteAudioCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             // The mute box reports to the handler of the audio setting, and a checked box stands
             // for muted, as the muting test below shows.
             return wired(f.muteAudioCheckBox, &QCheckBox::toggled, d.getAudioIsEnabledHandler(),
                          &UIDirectorHandlerBool::slotUiHandler);
         }},
        {"audioStereoCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.audioStereoCheckBox, &QCheckBox::toggled, d.getAudioIsInStereoHandler(),
                          &UIDirectorHandlerBool::slotUiHandler);
         }},
        {"audioFollowsFocusCheckBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.audioFollowsFocusCheckBox, &QCheckBox::toggled,
                          d.getAudioIsFollowsFocusEnabledHandler(), &UIDirectorHandlerBool::slotUiHandler);
         }},
        {"audioQualityComboBox",
         [](TzMainUI&, Ui::OptionsWidget& f, UIDirector& d) {
             return wired(f.audioQualityComboBox, &QComboBox::activated, d.getAudioQualityHandler(),
                          &UIDirectorHandlerInt::slotUiHandler);
         }},
    };
}

// Takes each listed connection away from one window. Two entries for the same signal and slot
// would fail here, since the first would already have removed the connection.
TEST_F(TzMainUISettingsTest, EveryControlReachesTheSlotOfItsSetting)
{
    TzMainUI& p = build();
    for (const WiringCase& c : pageWiring())
        EXPECT_TRUE(c.wiring(p, form(), *director)) << c.name;
    for (const WiringCase& c : audioWiring(&volume))
        EXPECT_TRUE(c.wiring(p, form(), *director)) << c.name;
}

TEST_F(TzMainUISettingsTest, WithoutAnAudioDeviceTheAudioGroupStaysUnconnectedAndTheSliderShowsZero)
{
    // Set before build, because the window decides while it is constructed whether to connect the
    // audio group.
    devices->audioDevice = false;
    TzMainUI& p = build();
    EXPECT_EQ(0, form().volumeSlider->value());
    // Moving the slider from 0 to 70 emits valueChanged. The empty list of writes shows that
    // nothing passes it on to the mixer, even though the window was given the volume control.
    form().volumeSlider->setValue(70);
    EXPECT_TRUE(mixer->writes.empty());
    for (const WiringCase& c : audioWiring(&volume))
        EXPECT_FALSE(c.wiring(p, form(), *director)) << c.name;
    // The rest of the page is connected as ever.
    for (const WiringCase& c : pageWiring())
        EXPECT_TRUE(c.wiring(p, form(), *director)) << c.name;
}

// Checks that the window can be built with a null director: its own slots are connected, while the
// quality slider reaches no handler.
TEST_F(TzMainUISettingsTest, WithoutADirectorNothingIsConnectedToAHandler)
{
    // Puts the window together by hand, since build would create a director first.
    host = std::make_unique<KvMainWindow>();
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    page.reset(new TzMainUI(nullptr, host.get(), nullptr, &volume));
    // The director is created only after the window, just to have a real handler to test against.
    // With a null handler wired would return false whatever the window had done.
    create(1);
    EXPECT_FALSE(wired(form().fixedQualitySlider, &QSlider::valueChanged,
                       director->getImageCodecQualityHandler(), &UIDirectorHandlerInt::slotUiHandler));
    // The volume control was passed in as usual, yet without a director the slider does not take
    // over the mixer's half volume.
    EXPECT_EQ(0, form().volumeSlider->value());
    // The window's own slots are there.
    EXPECT_TRUE(
        wired(form().clearLogPushButton, &QPushButton::clicked, page.get(), &TzMainUI::slotClearLogFile));
}

TEST_F(TzMainUISettingsTest, TheVolumeSliderStartsAtTheMixerAndItsTopSetsFullVolumeOnly)
{
    build();
    // Half the playback volume on the scale of 99, rounded.
    EXPECT_EQ(50, form().volumeSlider->value());
    struct Case
    {
        int slider;
        double volume;
    };
    // The slider's value is divided by 99, so 30 gives about 0.303 and 99 gives 1.0. 100 would
    // give about 1.01 and is held at 1.0. Neighbouring values differ, and the first differs from
    // the starting 50, because setting a slider to the value it already has emits nothing and the
    // check for one write would fail.
    const Case cases[] = {{30, 30 / 99.0}, {99, 1.0}, {100, 1.0}, {0, 0.0}};
    for (const Case& c : cases) {
        mixer->writes.clear();
        form().volumeSlider->setValue(c.slider);
        // Exactly one write for a change: an echo from the mixer back into the slider must not
        // cause a second one.
        ASSERT_EQ(1u, mixer->writes.size()) << c.slider;
        EXPECT_DOUBLE_EQ(c.volume, mixer->writes.back()) << c.slider;
    }
}

TEST_F(TzMainUISettingsTest, StatisticsShowWhileConnectedAndDashesOtherwise)
{
    build();
    struct Case
    {
        bool connected;
        double bandwidth;
        int updates;
        double ratio;
        const char* shown[3];
    };
    // The bandwidth has two decimals and the ratio one, so 12.34 becomes 12.3x. 0.125 is exact in
    // binary and lies halfway between 0.12 and 0.13, which pins down that a half is rounded up. A
    // ratio of -1.0 is shown as 0.0x, not as a negative number.
    const Case cases[] = {
        {true, 2.5, 17, 12.34, {"2.50", "17", "12.3x"}},
        {true, 0.125, 0, -1.0, {"0.13", "0", "0.0x"}},
        {true, 3.0, 5, 0.0, {"3.00", "5", "0.0x"}},
        {false, 2.5, 17, 12.34, {"--", "--", "--"}},
    };
    for (const Case& c : cases) {
        // The state comes first, because the setter below shows either the numbers or dashes
        // depending on it.
        setConnected(c.connected);
        page->setConnectionStatistics(c.bandwidth, c.updates, c.ratio);
        EXPECT_EQ(c.shown[0], form().lbBwReceivedValue->text().toStdString()) << c.bandwidth;
        EXPECT_EQ(c.shown[1], form().lbFbUpdatesValue->text().toStdString()) << c.updates;
        EXPECT_EQ(c.shown[2], form().lbImageCompressionValue->text().toStdString()) << c.ratio;
    }

    struct LossCase
    {
        bool connected;
        int values[3];
        const char* shown[3];
    };
    // The values count hundredths of a percent: 5 is 0.05%, 1234 is 12.34% and 10000 is 100.00%.
    // Zero is a case of its own and is shown as 0% without decimals.
    const LossCase losses[] = {
        {true, {0, 5, 1234}, {"0%", "0.05%", "12.34%"}},
        {true, {10000, 1, 0}, {"100.00%", "0.01%", "0%"}},
        {false, {0, 5, 1234}, {"--", "--", "--"}},
    };
    for (const LossCase& c : losses) {
        setConnected(c.connected);
        page->setNetworkLossStatistics(c.values[0], c.values[1], c.values[2]);
        EXPECT_EQ(c.shown[0], form().lbNetworkLossValue->text().toStdString());
        EXPECT_EQ(c.shown[1], form().lbCorrectedLossValue->text().toStdString());
        EXPECT_EQ(c.shown[2], form().lbPeakNetworkLossValue->text().toStdString());
    }

    // Disconnecting all clears the six values.
    setConnected(true);
    // Fills the six labels with numbers first; dashes left over from the last case above would let
    // the check pass without any clearing.
    page->setConnectionStatistics(1.0, 2, 3.0);
    page->setNetworkLossStatistics(1, 2, 3);
    page->slotDisconnectAll();
    for (QLabel* label :
         {form().lbBwReceivedValue, form().lbFbUpdatesValue, form().lbImageCompressionValue,
          form().lbNetworkLossValue, form().lbCorrectedLossValue, form().lbPeakNetworkLossValue})
        EXPECT_EQ("--", label->text().toStdString()) << label->objectName().toStdString();
}

// Tries both ends of the range, 1 and 65535, and their neighbours 0 and 65536, besides a negative
// number and a word.
TEST_F(TzMainUISettingsTest, TheProxyPortTakesOnlyPortNumbers)
{
    build();
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {{"0", false},     {"1", true},   {"8080", true}, {"65535", true},
                          {"65536", false}, {"-1", false}, {"http", false}};
    for (const Case& c : cases) {
        // setText does not ask the validator, so refused text does stand in the field.
        // hasAcceptableInput is what tells the two kinds apart.
        form().proxyPortLineEdit->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(c.accepted, form().proxyPortLineEdit->hasAcceptableInput()) << c.text;
    }
}

TEST_F(TzMainUISettingsTest, AnUnknownLogLevelIsLoggedAndKeepsTheShownLevel)
{
    build();
    page->setLogLevel(QStringLiteral("WARN"));
    EXPECT_EQ("WARN", form().logLevelCheckBox->currentText().toStdString());
    // The lookup is exact: warn in lower case does not match WARN, and an empty name matches
    // nothing either.
    for (const char* level : {"LOUD", "warn", ""}) {
        // A new capture for each name, so the message of an earlier round cannot satisfy the check
        // of a later one.
        LogCapture capture(TRACE_ERROR);
        page->setLogLevel(QString::fromLatin1(level));
        EXPECT_EQ("WARN", form().logLevelCheckBox->currentText().toStdString()) << level;
        EXPECT_TRUE(capture.contains("ERROR - Didn't find requested log level in TzMainUI::setLogLevel"))
            << level;
    }
    // A known level is still accepted after the refusals.
    page->setLogLevel(QStringLiteral("DEBUG"));
    EXPECT_EQ("DEBUG", form().logLevelCheckBox->currentText().toStdString());
}

TEST_F(TzMainUISettingsTest, TextSettersKeepTheCursorOfTheirField)
{
    build();
    QLineEdit* logField = form().logFileLineEdit;
    page->setLogFilename(QStringLiteral("/var/log/one.log"));
    logField->setCursorPosition(4);
    // Created after the first call, so it counts only what the repeated call does. Setting the
    // same name again must leave the field alone: no signal and the cursor still at 4, where a
    // plain setText would move it to the end.
    QSignalSpy edits(logField, &QLineEdit::textChanged);
    page->setLogFilename(QStringLiteral("/var/log/one.log"));
    EXPECT_EQ(4, logField->cursorPosition());
    EXPECT_EQ(0, edits.count());
    page->setLogFilename(QStringLiteral("/var/log/two.log"));
    EXPECT_EQ("/var/log/two.log", logField->text().toStdString());

    // The casts give both fields one common type, which the braced list needs to be looped over.
    for (QLineEdit* field : {static_cast<QLineEdit*>(form().proxyAddressLineEdit),
                             static_cast<QLineEdit*>(form().proxyPortLineEdit)}) {
        field->setText(QStringLiteral("12345"));
        // Position 2 lies inside the old text and inside both new ones, the shorter being the four
        // characters of 3128, so it can be kept without being cut.
        field->setCursorPosition(2);
        if (field == form().proxyAddressLineEdit)
            page->setProxyAddress(QStringLiteral("proxy.example"));
        else
            page->setProxyPort(QStringLiteral("3128"));
        EXPECT_EQ(2, field->cursorPosition()) << field->objectName().toStdString();
    }
    EXPECT_EQ("proxy.example", form().proxyAddressLineEdit->text().toStdString());
    EXPECT_EQ("3128", form().proxyPortLineEdit->text().toStdString());
}

// Whether an input can be used depends on two things, the state of file logging and the input's
// own enabler. The test tries them against each other, then adds the lock on the file-logging box
// itself.
TEST_F(TzMainUISettingsTest, FileLoggingOffLocksItsInputsAndTheirEnablersWaitForItToComeBack)
{
    build();
    // The three arrays run in parallel: index 0 is the file name, 1 the size and 2 the level. The
    // loops rely on this order.
    QWidget* const inputs[] = {form().logFileLineEdit, form().logfileSizeSpinBox, form().logLevelCheckBox};
    QWidget* const labels[] = {form().logFileTextLabel, form().fileSizeSpinTextLabel,
                               form().logLevelTextLabel};
    const std::function<void(bool)> enablers[] = {[this](bool on) { page->enableLogFilenameUi(on); },
                                                  [this](bool on) { page->enableLogMaxFileSizeUi(on); },
                                                  [this](bool on) { page->enableLogLevelUi(on); }};

    page->setFileLoggerEnabled(false);
    EXPECT_FALSE(form().fileLoggingCheckBox->isChecked());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(inputs[i]->isEnabled()) << i;
        EXPECT_FALSE(labels[i]->isEnabled()) << i;
        // Asks for the input to be unlocked while file logging is off; it has to stay locked.
        enablers[i](true);
        EXPECT_FALSE(inputs[i]->isEnabled()) << "enabler " << i << " acted while file logging is off";
    }

    // With file logging on again the inputs are free, and each enabler now works in both
    // directions, taking the label along when it locks.
    page->setFileLoggerEnabled(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(inputs[i]->isEnabled()) << i;
        enablers[i](false);
        EXPECT_FALSE(inputs[i]->isEnabled()) << i;
        EXPECT_FALSE(labels[i]->isEnabled()) << i;
        enablers[i](true);
        EXPECT_TRUE(inputs[i]->isEnabled()) << i;
    }

    // A locked file-logging box keeps the inputs locked too.
    page->enableFileLoggerUi(false);
    // Checking the box from code does not lift the lock: with the box itself locked, the inputs
    // stay disabled although file logging is on.
    page->setFileLoggerEnabled(true);
    for (QWidget* input : inputs)
        EXPECT_FALSE(input->isEnabled()) << input->objectName().toStdString();
}

TEST_F(TzMainUISettingsTest, H264WhileDisconnectedClearsAndLocksTheAdaptiveQualityAndBoost)
{
    struct Case
    {
        const char* name;
        bool connected;
        bool experienceMutable;
        bool locksOthers;
    };
    // The other controls are locked only when the window is disconnected and the experience
    // settings may be changed. Each of the other two cases breaks one of these conditions.
    const Case cases[] = {{"disconnected", false, true, true},
                          {"connected", true, true, false},
                          {"experience locked", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before build, so the window already finds the value when it is constructed.
        Receiver::setBoolProperty("Experience.IsMutable", c.experienceMutable);
        build();
        // Checks the adaptive quality box first; otherwise the clearing tested below could not be
        // seen.
        page->setExperienceMode(QStringLiteral("AdjustImageQuality"));
        ASSERT_TRUE(form().adjustImageQualityCheckBox->isChecked());
        setConnected(c.connected);
        // Connecting or a locked experience may have disabled these boxes already. Enabling them
        // by hand makes sure that a disabled box further down was disabled by
        // setReduceBandwidthEnabled.
        form().adjustImageQualityCheckBox->setEnabled(true);
        form().boostCheckBox->setEnabled(true);

        page->setReduceBandwidthEnabled(true);
        EXPECT_TRUE(form().reduceBandwidthCheckBox->isChecked());
        // Both sides are turned round: when the others are locked, the box has to be unchecked,
        // and in the other two cases it keeps its check.
        EXPECT_EQ(c.locksOthers, !form().adjustImageQualityCheckBox->isChecked());
        EXPECT_EQ(c.locksOthers, !form().adjustImageQualityCheckBox->isEnabled());
        EXPECT_EQ(c.locksOthers, !form().boostCheckBox->isEnabled());
        EXPECT_EQ(!c.locksOthers, page->isAdjustImageQualityEnabled());
        if (c.locksOthers) {
            // With the adaptive quality cleared, the two values that belong to it are locked as
            // well.
            EXPECT_FALSE(form().minimumImageQualitySpinBox->isEnabled());
            EXPECT_FALSE(form().targetUpdateRateSpinBox->isEnabled());
            // H.264 off again frees both.
            page->setReduceBandwidthEnabled(false);
            EXPECT_TRUE(form().adjustImageQualityCheckBox->isEnabled());
            EXPECT_TRUE(form().boostCheckBox->isEnabled());
        }
        page.reset();
    }
}

TEST_F(TzMainUISettingsTest, OnATouchMachineBothMatchResolutionBoxesStayCheckedAndLocked)
{
    struct Case
    {
        bool touch;
        bool overrideOn;
        bool forced;
    };
    // Both boxes are forced only on a touch machine without the override; the override hands the
    // choice back to the user, and without touch nothing is forced.
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "touch " << c.touch << " override " << c.overrideOn);
        // Replaces the touch preference with one that answers as the case says. The value is
        // copied into the function, since the registry may keep it after the loop's variable has
        // gone.
        registry->set(Receiver::TouchPreference::zindraName(),
                      std::make_shared<Receiver::TouchPreference>([touch = c.touch] { return touch; }));
        Receiver::setBoolProperty("IsMatchReceiverResolutionOverrideEnabled", c.overrideOn);
        build();
        EXPECT_EQ(c.forced, page->isMatchResolutionForced());
        // These four calls try to undo the forced state by unchecking and unlocking both boxes.
        // When forced they must have no effect; otherwise they leave both boxes unchecked and
        // enabled.
        page->setMatchReceiverResolutionEnabled(false);
        page->setMatchReceiverPhysicalDisplaysEnabled(false);
        page->enableMatchReceiverResolutionUi(true);
        page->enableMatchReceiverPhysicalDisplaysUi(true);
        for (QCheckBox* box :
             {form().matchReceiverResolutionCheckBox, form().matchReceiverPhysicalDisplaysCheckBox}) {
            EXPECT_EQ(c.forced, box->isChecked()) << box->objectName().toStdString();
            EXPECT_EQ(!c.forced, box->isEnabled()) << box->objectName().toStdString();
        }
        page.reset();
    }
}

TEST_F(TzMainUISettingsTest, MutingLocksTheAudioDetailsAndSaysHowToUndoIt)
{
    build();
    QWidget* const details[] = {form().audioStereoCheckBox, form().audioQualityTextLabel,
                                form().audioQualityComboBox, form().audioFollowsFocusCheckBox};
    // Muted comes first, so the second round also shows that unmuting frees the details again.
    for (bool muted : {true, false}) {
        // Passing true checks the mute box and locks the details, so the argument says that
        // playback is muted, whatever the setter's name suggests.
        page->setAudioEnabled(muted);
        EXPECT_EQ(muted, form().muteAudioCheckBox->isChecked());
        // The tooltip names what the next click will do, not the present state.
        EXPECT_EQ(muted ? "Click to unmute playback" : "Click to mute playback",
                  form().muteAudioCheckBox->toolTip().toStdString());
        for (QWidget* detail : details)
            EXPECT_EQ(!muted, detail->isEnabled()) << detail->objectName().toStdString();
    }
    // The group lock leaves stereo and quality locked while muted.
    page->setAudioEnabled(true);
    // Unlocking the group frees the mute box and the slider, but stereo and quality still depend
    // on the muting and stay locked.
    page->enableAudioSettingsUi(true);
    EXPECT_TRUE(form().muteAudioCheckBox->isEnabled());
    EXPECT_TRUE(form().volumeSlider->isEnabled());
    EXPECT_FALSE(form().audioStereoCheckBox->isEnabled());
    EXPECT_FALSE(form().audioQualityComboBox->isEnabled());
    page->enableAudioSettingsUi(false);
    EXPECT_FALSE(form().volumeSlider->isEnabled());
    EXPECT_FALSE(form().muteAudioCheckBox->isEnabled());
}

// The two directions are not symmetric. Locking disables the box and hides it; unlocking enables
// it again but does not show it.
TEST_F(TzMainUISettingsTest, TheColorizerBoxHidesWhenLockedAndStaysHidden)
{
    build();
    QCheckBox* box = form().colorizerCheckBox;
    // isHidden reports whether the box itself was hidden. isVisible would also be false for as
    // long as the window around it is not shown.
    ASSERT_FALSE(box->isHidden());
    page->enableColorizerUi(false);
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(box->isEnabled());
    page->enableColorizerUi(true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(box->isHidden());
}

TEST_F(TzMainUISettingsTest, TheUsbTargetListNamesEverySessionInLowerCase)
{
    // Comes before build, which keeps an existing director; build alone would create a single
    // session.
    create(3);
    build();
    director->setHostnames({"PC-One", "pc2", "Lab.Example"});
    // An entry from before must not survive: the list is emptied and filled anew, not extended.
    form().selectSenderComboBox->addItem(QStringLiteral("stale"));
    page->fillUsbSenderList();
    std::vector<std::string> shown;
    for (int i = 0; i < form().selectSenderComboBox->count(); ++i)
        shown.push_back(form().selectSenderComboBox->itemText(i).toStdString());
    EXPECT_EQ((std::vector<std::string>{"pc-one", "pc2", "lab.example"}), shown);
    // The position in the list is the number of the session, so session 2 selects the third entry.
    page->setUsbActiveSession(2);
    EXPECT_EQ(2, form().selectSenderComboBox->currentIndex());
}

// One click on the default button has to change two places, the text of the field and the stored
// setting. Both are compared with the default that the property store itself gives.
TEST_F(TzMainUISettingsTest, TheSetupModeDefaultGoesIntoTheFieldAndTheSetting)
{
    build();
    Receiver::setStringProperty("Hotkeys.SetupModeSequence", "Ctrl Down, Ctrl Up");
    page->setSetupModeSequence(QStringLiteral("Ctrl Down, Ctrl Up"));
    EXPECT_EQ("Ctrl Down, Ctrl Up", page->quasiSequenceEdit()->text().toStdString());
    form().quasiDefaultPushButton->click();
    const QString standard = Receiver::getDefaultQStringProperty("Hotkeys.SetupModeSequence");
    EXPECT_EQ(standard, page->quasiSequenceEdit()->text());
    EXPECT_EQ(standard, Receiver::getQStringProperty("Hotkeys.SetupModeSequence"));
    // The field only ever records through the create button.
    page->enableSetupModeSequenceUi(true);
    // Unlocking this setting frees the button and not the field, which stays disabled so that
    // nothing can be typed into it.
    EXPECT_FALSE(page->quasiSequenceEdit()->isEnabled());
    EXPECT_TRUE(form().createQuasiSequencePushButton->isEnabled());
}

// When the field loses the focus it shows the stored file name again, so text that never reached
// the setting does not stay on display.
TEST_F(TzMainUISettingsTest, TheLogFieldDropsAnUnfinishedEditForTheSetting)
{
    build();
    Receiver::setQStringProperty("Log.Filename", logFile("kept.log"));
    {
        // Text the setting has not taken (the field writes each change through
        // its handler).
        const QSignalBlocker quiet(form().logFileLineEdit);
        form().logFileLineEdit->setText(QStringLiteral("/half/typed"));
    }
    page->slotLogfileInputLostFocus();
    EXPECT_EQ(logFile("kept.log"), form().logFileLineEdit->text());
}

TEST_F(TzMainUISettingsTest, ClearLogEmptiesTheLogFileInItsFolderAndLogsOnIntoIt)
{
    // The three settings are stored before build, because the window applies them to the logging
    // as it is constructed. The level INFO lets the error entries below through.
    Receiver::setQStringProperty("Log.Filename", logFile("clear.log"));
    Receiver::setBoolProperty("Log.IsFileLoggerEnabled", true);
    Receiver::setStringProperty("Log.Level", "INFO");
    build();
    // The window applied the log settings of this store as it was built.
    EXPECT_EQ(logFile("clear.log").toStdString(), Receiver::LoggingManager::instance()->getLogfilePath());
    QX_LOG_ERROR("an entry before clearing");
    // Proves that the entry really reached the file; without this its absence after clearing would
    // say nothing.
    ASSERT_NE(std::string::npos, readFile(logFile("clear.log")).find("an entry before clearing"));

    form().clearLogPushButton->click();
    const std::string cleared = readFile(logFile("clear.log"));
    EXPECT_EQ(std::string::npos, cleared.find("an entry before clearing"));
    struct stat status;
    // The search above would also come up empty if the file were missing, so this makes sure that
    // it exists. lstat looks at the name itself, and a link would fail the check for a regular
    // file.
    ASSERT_EQ(0, ::lstat(QFile::encodeName(logFile("clear.log")).constData(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Only the nine permission bits are compared: the owner may read and write, group and others
    // have no access.
    EXPECT_EQ(0600u, status.st_mode & 0777u);
    // The logger has to go on in the file that now bears this name. Had it kept writing elsewhere,
    // the entry would be missing here.
    QX_LOG_ERROR("an entry after clearing");
    EXPECT_NE(std::string::npos, readFile(logFile("clear.log")).find("an entry after clearing"));
}

TEST_F(TzMainUISettingsTest, ClearLogRefusesAFileOutsideTheLogFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.path() + QStringLiteral("/victim.txt");
    writeFile(victim, "precious");
    const QString link = logFile("link.log");
    // A link inside the log folder that leads to the file outside. Clearing it must not touch that
    // file.
    ASSERT_EQ(0, ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()));
    build();

    struct Case
    {
        const char* name;
        QString setting;
        bool refused;
    };
    // A name that an archive from elsewhere may have put into the setting.
    const Case cases[] = {
        {"existing file elsewhere", victim, true},
        {"missing file elsewhere", outside.path() + QStringLiteral("/new.txt"), true},
        {"climbing out of the log folder",
         QString::fromStdString(home.logFolder()) + "/../../../" + QFileInfo(outside.path()).fileName() +
             "/victim.txt",
         true},
        {"link in the log folder", link, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver::setQStringProperty("Log.Filename", c.setting);
        LogCapture capture(TRACE_WARN);
        page->slotClearLogFile();
        // Holds for the accepted link too: clearing acts on the link, not on the file it leads to.
        EXPECT_EQ("precious", readFile(victim));
        EXPECT_FALSE(exists(outside.path() + QStringLiteral("/new.txt")));
        // The warning appears exactly when the case is refused, so this also fails if the link is
        // turned away.
        EXPECT_EQ(c.refused, capture.contains("WARN  - TzMainUI::slotClearLogFile - refusing"));
    }
    // The link itself was replaced by an empty log file of the folder.
    struct stat status;
    // lstat does not follow links, so a regular file here means that the link itself is gone.
    ASSERT_EQ(0, ::lstat(QFile::encodeName(link).constData(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
}

TEST_F(TzMainUISettingsTest, TheLogViewerShowsTheFieldsFileAndReloadsWhenTheLogSettingsChange)
{
    build();
    Receiver::LogfileViewer* viewer = Receiver::LogfileViewer::instance();
    const QString path = logFile("viewed.log");
    writeFile(path, "first line\n");
    // The viewer takes the path from this field, so the file is written first and then named here.
    form().logFileLineEdit->setText(path);

    Receiver::StartupOptions::instance().errorDialogsShown.store(false);
    // The viewer is a singleton and may hold a path already. Emptying it first shows that the call
    // below leaves it alone while error dialogs are off.
    viewer->slotSetLogfilePath(QString());
    page->slotViewLogFile();
    EXPECT_TRUE(viewer->logfilePath().isEmpty());

    Receiver::StartupOptions::instance().errorDialogsShown.store(true);
    page->slotViewLogFile();
    EXPECT_EQ(path, viewer->logfilePath());
    EXPECT_EQ("first line\n", viewer->textEdit()->toPlainText().toStdString());
    EXPECT_EQ("Kv Qxview log file: " + path.toStdString(), viewer->windowTitle().toStdString());
    EXPECT_TRUE(viewer->isVisible());

    writeFile(path, "first line\nsecond line\n");
    // Emitted by hand in place of a real change of the settings. It relies on the connection that
    // the window makes between the two singletons and shows that the viewer reads the same path
    // again.
    Q_EMIT Receiver::LoggingManager::instance()->signalLogSettingsChanged();
    EXPECT_EQ("first line\nsecond line\n", viewer->textEdit()->toPlainText().toStdString());

    // A file that cannot be read leaves the text.
    viewer->slotSetLogfilePath(logFile("missing.log"));
    EXPECT_EQ("first line\nsecond line\n", viewer->textEdit()->toPlainText().toStdString());

    QSignalSpy closed(viewer, &Receiver::LogfileViewer::signalViewerClosed);
    viewer->close();
    // Closing reports exactly once. The viewer itself lives on, so the checks after this can still
    // read its text field.
    EXPECT_EQ(1, closed.count());
    EXPECT_TRUE(viewer->textEdit()->isReadOnly());
    EXPECT_EQ(QTextEdit::NoWrap, viewer->textEdit()->lineWrapMode());
    EXPECT_EQ(QSize(600, 400), viewer->minimumSize());
    EXPECT_EQ("Courier", viewer->textEdit()->font().family().toStdString());
    EXPECT_EQ(10, viewer->textEdit()->font().pointSize());
}

TEST_F(TzMainUISettingsTest, TheValueBubblesFollowTheCursorAboveTheirSlider)
{
    build();
    struct Case
    {
        const char* name;
        QWidget* bubble;
        QSlider* slider;
        std::function<void(int)> moved;
        std::function<void()> released;
    };
    // The name serves twice, in the failure trace and as the object name by which the label inside
    // the bubble is found.
    const Case cases[] = {
        {"qualityValue", page->qualityTooltip(), form().fixedQualitySlider,
         [this](int v) { page->slotQualitySliderMoved(v); }, [this] { page->slotQualitySliderReleased(); }},
        {"volumeValue", page->volumeTooltip(), form().volumeSlider,
         [this](int v) { page->slotVolumeSliderMoved(v); }, [this] { page->slotVolumeSliderReleased(); }},
    };
    // The bubble's place depends on the real cursor, so the cursor is set to a known point first.
    // A platform that ignores this gives nothing to compare with, and the test is skipped.
    QCursor::setPos(QPoint(321, 222));
    if (QCursor::pos() != QPoint(321, 222))
        GTEST_SKIP() << "this platform does not place the cursor";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bubble, nullptr);
        EXPECT_TRUE(c.bubble->isHidden());
        EXPECT_EQ(QSize(55, 44), c.bubble->size());
        auto* label = c.bubble->findChild<QLabel*>(QLatin1String(c.name));
        ASSERT_NE(label, nullptr);
        // The label begins 5 pixels from the left and is 50 wide, so it reaches the right edge of
        // the 55 wide bubble exactly and fills its height.
        EXPECT_EQ(QRect(5, 0, 50, 44), label->geometry());
        EXPECT_EQ(Qt::AlignHCenter | Qt::AlignVCenter, label->alignment());

        // Calls the slot alone; the slider does not move. The 37 in the bubble therefore comes
        // from the argument and not from the slider's value.
        c.moved(37);
        EXPECT_FALSE(c.bubble->isHidden());
        EXPECT_EQ("37", label->text().toStdString());
        QWidget* container = page->optionsContainer();
        EXPECT_EQ(container, c.bubble->parentWidget());
        // The bubble is a child of the container, so its position counts from there and the global
        // cursor position has to be converted.
        const QPoint cursor = container->mapFromGlobal(QPoint(321, 222));
        // Across, the bubble is centred on the cursor: 55 / 2 is 27 in whole numbers, so a cursor
        // at x 321 in the container puts its left edge at 294. Its top lies 40 above the slider's,
        // and at a height of 44 it overlaps the slider by 4 pixels. The cursor's height plays no
        // part.
        EXPECT_EQ(QPoint(cursor.x() - 55 / 2, c.slider->y() - 40), c.bubble->pos());
        c.released();
        EXPECT_TRUE(c.bubble->isHidden());
    }
    EXPECT_EQ("QualityTooltip", page->qualityTooltip()->objectName().toStdString());
    EXPECT_EQ("VolumeTooltip", page->volumeTooltip()->objectName().toStdString());
}

TEST_F(TzMainUISettingsTest, AudioFollowsFocusShowsInTheDirectoryModesOnly)
{
    struct Case
    {
        bool file;
        bool enterprise;
        bool shown;
    };
    // Either of the two directory options is enough to show the box; with neither it is hidden.
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
        // The options belong to the whole program and are set before build, since the window is
        // built anew for each case and the box is checked right afterwards.
        options.useDirectoryFile = c.file;
        options.useEnterpriseDirectory = c.enterprise;
        build();
        EXPECT_EQ(!c.shown, form().audioFollowsFocusCheckBox->isHidden()) << c.file << c.enterprise;
        page.reset();
    }
}

} // namespace
