// The main window's connection page on a real UI director over recording
// sessions (offscreen): the page by mode, connecting and disconnecting, the
// recent Senders, the connect button's looks, help failures and automation
// mode; the header buttons' secondary windows, the gestures page's menu
// entry and the options that cannot change during a connection.
#include "director/DirectorFixture.h"

#include "app/PropertyAccessors.h"
#include "app/StartupOptions.h"
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "director/IDirectorySource.h"
#include "director/TzStatusEvent.h"
#include "gestures/config/GestureConfigFixtures.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "gestures/ui/GestureTranslationController.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "input/keybd/SpecialKeyHandle.h"
#include "ui/HelpViewerFactory.h"
#include "ui/KvMainWindow.h"
#include "ui/QuasiLineEditReceiver.h"
#include "ui/mainwindow/AboutDialogManager.h"
#include "ui/mainwindow/StatusWidget.h"
#include "ui/mainwindow/TzMainUI.h"
#include "ui/TutorialViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMovie>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using DirectorTest::LogCapture;
using Receiver::StartupOptions;
using Receiver::TzMainUI;

// A directory whose source is a name the test sets; logs each selection.
class FakeDirectorySource : public Receiver::IDirectorySource
{
public:
    // The page is handed this object as its directory, so it shows whatever name holds at the time
    // it asks.
    QString getDirectory() const override { return name; }
    // The arguments are recorded before the name changes, so a test can check both what the page
    // passed and that it read the new name back afterwards.
    void setDirectory(const QStringList& arguments) override
    {
        selections.push_back(arguments);
        name = next;
    }
    QString name = QStringLiteral("senders.dir");
    // The name that the next selection switches to. It stays the same afterwards, so a second
    // selection would give "other.dir" again.
    QString next = QStringLiteral("other.dir");
    std::vector<QStringList> selections;
};

// The modes exclude one another here: setMode() clears all start-up options and then turns on at
// most one of them, Normal being none.
enum class Mode { Normal, FileDirectory, EnterpriseDirectory, Automation };

// Holds one page and its host window over the fixture's director. The page lives inside the host's
// scroll area but is also owned by a unique_ptr, so the page must be deleted first. It then leaves
// its parent, and the host does not delete it a second time.
class TzMainUITest : public DirectorTest::DirectorFixture
{
protected:
    // One session is enough for these tests, which is why the commands they expect in the log name
    // command0.
    TzMainUITest() { create(1); }
    ~TzMainUITest() override
    {
        // The page goes before the host that contains it, and both go before the director, which
        // the base class still holds at this point.
        ui.reset();
        host.reset();
    }

    // StartupOptions is one object shared by the whole process, so it is reset first. Otherwise a
    // mode chosen by an earlier test or an earlier round of a loop would stay on beside the new
    // one.
    static void setMode(Mode mode)
    {
        StartupOptions& options = StartupOptions::instance();
        options.reset();
        options.useDirectoryFile = mode == Mode::FileDirectory;
        options.useEnterpriseDirectory = mode == Mode::EnterpriseDirectory;
        if (mode == Mode::Automation)
            options.enterAutomationMode();
    }

    // A new page in a new host window (not shown unless asked).
    TzMainUI& build(Mode mode = Mode::Normal, bool shown = false)
    {
        // The same order as in the destructor. A reference returned by an earlier build() is dead
        // from here on, so a test that builds twice must use the new one.
        ui.reset();
        host.reset();
        // The options are in place before the window and the page are constructed, so the
        // constructors already see the mode.
        setMode(mode);
        host = std::make_unique<KvMainWindow>();
        // The unique_ptr owns the host. If closing the window deleted it as well, the pointer
        // would be left dangling and the next reset() would delete it twice.
        host->setAttribute(Qt::WA_DeleteOnClose, false);
        ui.reset(new TzMainUI(director.get(), host.get(), &directory));
        // As the director places the control panel: the host's width is its
        // maximum, which the secondary windows' heights keep.
        host->setMaximumContentSize(ui->minimumSize());
        // The scroll area becomes the page's parent and would delete the page along with the host.
        // This is why the page is reset before the host wherever both go.
        host->scrollArea->setWidget(ui.get());
        host->resizeContent(ui->minimumWidth(), ui->minimumHeight());
        if (shown) {
            host->show();
            // A function that returns a value cannot use ASSERT_TRUE, which returns without one,
            // so a window that does not appear is recorded as a failure and the test goes on.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        }
        return *ui;
    }

    // Writes the stored list itself, not the page. The tests call it before build(), so that the
    // new page starts from this list.
    static void setRecentSenders(std::vector<std::string> senders)
    {
        Receiver::getQProperty("RecentSenders")->slotSetValueAsStringVector(senders);
    }

    // Lists the entries of the drop-down and not the text being edited, so a host that was typed
    // but not connected to does not show up here.
    QStringList hostField() const
    {
        QStringList items;
        for (int i = 0; i < ui->inputComboBox->count(); ++i)
            items << ui->inputComboBox->itemText(i);
        return items;
    }

    // Connects to the host as the director would on a click of Connect.
    void connectTo(const char* hostName)
    {
        // The host is announced first and the connection reported second, the order in which a
        // real connect reaches the page. The recording session is not touched, so a test that
        // needs it connected sets that flag itself.
        ui->setConnectingHost(hostName);
        ui->setConnectedState();
    }

    // Members are destroyed in reverse order, so the directory declared first outlives the page
    // that holds a pointer to it.
    FakeDirectorySource directory;
    std::unique_ptr<KvMainWindow> host;
    std::unique_ptr<TzMainUI> ui;
};

// Turns a stored property's list into Qt strings, so that it can be compared with the host field's
// entries and printed by a failing check.
QStringList strings(const std::vector<std::string>& values)
{
    QStringList out;
    for (const std::string& value : values)
        out << QString::fromStdString(value);
    return out;
}

TEST_F(TzMainUITest, TheConnectionPageFollowsTheMode)
{
    // One row for each mode. The four flags from connect to change say which buttons are shown,
    // field holds the drop-down's entries, and returnConnects says whether Return in the host
    // field clicks Connect.
    struct Case
    {
        const char* name;
        Mode mode;
        const char* label;
        bool connect, connectAll, disconnectAll, change;
        bool editable;
        QStringList field;
        bool returnConnects;
        const char* fieldToolTip;
    };
    const QString fileTip = QStringLiteral("Enter or select the Directory File name");
    const std::vector<Case> cases = {
        {"normal",
         Mode::Normal,
         "Hostname or IP address:",
         true,
         false,
         false,
         false,
         true,
         {"hostR"},
         true,
         ""},
        {"file directory",
         Mode::FileDirectory,
         "Directory File:",
         false,
         true,
         true,
         true,
         false,
         {"senders.dir"},
         false,
         "Enter or select the Directory File name"},
        {"enterprise directory",
         Mode::EnterpriseDirectory,
         "Enterprise service:",
         false,
         true,
         true,
         false,
         false,
         {"senders.dir"},
         false,
         ""},
        {"automation",
         Mode::Automation,
         "Hostname or IP address:",
         false,
         true,
         true,
         false,
         true,
         {},
         false,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same recent Sender is stored for every mode, so the differences come from the mode
        // alone: normal lists "hostR", the directory modes list the directory's name instead, and
        // automation lists nothing.
        setRecentSenders({"hostR"});
        TzMainUI& page = build(c.mode);
        EXPECT_EQ(page.connectTL->text(), QString::fromLatin1(c.label));
        // The page is not shown in this test, so isVisible() would be false for every button.
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents.
        EXPECT_EQ(!page.connectPB->isHidden(), c.connect);
        EXPECT_EQ(!page.connectAllPB->isHidden(), c.connectAll);
        EXPECT_EQ(!page.disconnectPB->isHidden(), c.disconnectAll);
        EXPECT_EQ(!page.changePB->isHidden(), c.change);
        EXPECT_EQ(page.inputComboBox->isEditable(), c.editable);
        EXPECT_EQ(hostField(), c.field);
        EXPECT_EQ(page.inputComboBox->toolTip(), QString::fromLatin1(c.fieldToolTip));
        // An empty tool tip in the row stands for the label's ordinary text about the remote
        // hostname. The file directory row is the one that gives the label and the field the same
        // tip.
        EXPECT_EQ(page.connectTL->toolTip(),
                  *c.fieldToolTip ? QString::fromLatin1(c.fieldToolTip)
                                  : QStringLiteral("Enter or select the remote hostname or IP address"));

        // Return in the host field: a click of Connect in normal mode only.
        log.clear();
        // A combo box that is not editable has no line edit and returns null. The directory modes
        // therefore skip the typing, and the checks below show that nothing was clicked there.
        if (page.inputComboBox->lineEdit()) {
            page.inputComboBox->lineEdit()->setText(QStringLiteral("hostT"));
            QTest::keyClick(page.inputComboBox->lineEdit(), Qt::Key_Return);
        }
        // This must be read before any events are processed. The click is animated: the button
        // goes down at once and is released by a timer, and after that it would read as up again.
        EXPECT_EQ(page.connectPB->isDown(), c.returnConnects);
        if (c.returnConnects) {
            // The command is sent when the animated click is released, so the test waits for the
            // log entry instead of expecting it straight after the key.
            EXPECT_TRUE(QTest::qWaitFor([&] { return log.has("command0 connect hostT"); }, 5000));
            EXPECT_FALSE(page.connectPB->isEnabled());
        }
        settle();
        // This matters most for automation, where the field is editable and "hostT" was really
        // typed, followed by Return, yet no command may reach the session.
        if (!c.returnConnects) {
            EXPECT_TRUE(log.texts("command").empty());
        }

        // Connect All asks the director for every Sender where it is shown.
        if (c.connectAll) {
            // Cleared so that a connect logged earlier in this round cannot be counted. With one
            // session in the fixture, asking for every Sender gives exactly one connect.
            log.clear();
            QTest::mouseClick(page.connectAllPB, Qt::LeftButton);
            settle();
            EXPECT_EQ(log.texts("command0 connect").size(), 1u);
        }
    }
}

TEST_F(TzMainUITest, ChangeLetsTheFileDirectoryPickItsSourceAtTheTop)
{
    TzMainUI& page = build(Mode::FileDirectory);
    QTest::mouseClick(page.changePB, Qt::LeftButton);
    ASSERT_EQ(directory.selections.size(), 1u);
    // The page passes no arguments of its own. The choice is left to the directory source, and the
    // page then reads the resulting name.
    EXPECT_TRUE(directory.selections[0].isEmpty());
    // The new name is the single entry: "senders.dir", which the field held when the page was
    // built, is replaced and not kept below it.
    EXPECT_EQ(hostField(), QStringList{"other.dir"});
    EXPECT_EQ(page.inputComboBox->currentText(), QStringLiteral("other.dir"));

    // Without a directory, Change... does nothing.
    ui.reset();
    setMode(Mode::FileDirectory);
    host = std::make_unique<KvMainWindow>();
    // Built by hand because build() always passes the directory. Here the third argument is left
    // out, so the page has no source to ask.
    ui.reset(new TzMainUI(director.get(), host.get()));
    QTest::mouseClick(ui->changePB, Qt::LeftButton);
    EXPECT_EQ(hostField(), QStringList());
    // The count is still the one from the first half of the test, so this click reached no
    // directory.
    EXPECT_EQ(directory.selections.size(), 1u);
}

// In directory mode the two calls switch the two buttons. In normal mode they leave the buttons
// alone, and a false Disconnect All works instead as a click on the connect button while a
// connection is up.
TEST_F(TzMainUITest, TheDirectorDrivesConnectAllAndDisconnectAllInDirectoryMode)
{
    for (const Mode mode : {Mode::FileDirectory, Mode::EnterpriseDirectory, Mode::Normal}) {
        const bool directoryMode = mode != Mode::Normal;
        SCOPED_TRACE(directoryMode ? "directory" : "normal");
        TzMainUI& page = build(mode);
        // False comes first, since buttons that are already enabled would pass a check for true
        // whatever the call did. No connection exists yet, so the false Disconnect All has nothing
        // to click.
        page.setConnectAllEnabled(false);
        page.setDisconnectAllEnabled(false);
        EXPECT_EQ(page.connectAllPB->isEnabled(), !directoryMode);
        EXPECT_EQ(page.disconnectPB->isEnabled(), !directoryMode);
        page.setConnectAllEnabled(true);
        page.setDisconnectAllEnabled(true);
        EXPECT_TRUE(page.connectAllPB->isEnabled());
        EXPECT_TRUE(page.disconnectPB->isEnabled());

        // A directory's connection keeps Connect's look and the host field.
        connectTo("hostA");
        EXPECT_TRUE(page.isConnected());
        EXPECT_EQ(page.connectPB->text(),
                  directoryMode ? QStringLiteral("Connect") : QStringLiteral("Disconnect"));
        // Connecting adds the host to the field in normal mode. In directory mode the field keeps
        // naming the directory, even though a host is now connected.
        EXPECT_EQ(hostField(), directoryMode ? QStringList{"senders.dir"} : QStringList{"hostA"});
        // While connected, a false Disconnect All clicks nothing there.
        page.setDisconnectAllEnabled(false);
        // Read at once, while the animated click still holds the button down. Only the normal
        // page, which is built last in the loop, has such a click under way.
        EXPECT_EQ(page.connectPB->isDown(), !directoryMode);
    }
}

TEST_F(TzMainUITest, TheTrimmedHostReachesTheDirectorOnceForTwoQuickClicks)
{
    TzMainUI& page = build(Mode::Normal, true);
    page.inputComboBox->setEditText(QStringLiteral("  hostA  "));
    QTest::mouseClick(page.connectPB, Qt::LeftButton);
    // The button is disabled within the first click itself, before any event is processed. That is
    // what stops the second click, since a disabled button ignores the mouse.
    EXPECT_FALSE(page.connectPB->isEnabled());
    QTest::mouseClick(page.connectPB, Qt::LeftButton);
    settle();
    // The whole list is compared, so a second connect would fail the check, as would a host name
    // that kept its surrounding spaces.
    EXPECT_EQ(log.texts("command"), std::vector<std::string>{"command0 connect hostA"});
    EXPECT_EQ(director->hostnameOf(0), QStringLiteral("hostA"));
}

TEST_F(TzMainUITest, AConnectionPutsTheHostAtTheHeadOfTheRecentSenders)
{
    // The maximum is the stored limit, list is what is stored after connecting to hostB, and field
    // is what the drop-down shows once the change has been handled.
    struct Case
    {
        int maximum;
        QStringList list;
        QStringList field;
    };
    // Every row starts from hostB, hostA, hostB, hostC. Connecting to hostB drops both old copies
    // and puts one at the head, giving hostB, hostA, hostC. A maximum of 1 cuts that to hostB, and
    // a maximum of 0 still stores hostB while the field ends up empty.
    const std::vector<Case> cases = {
        {3, {"hostB", "hostA", "hostC"}, {"hostB", "hostA", "hostC"}},
        {1, {"hostB"}, {"hostB"}},
        {0, {"hostB"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        setRecentSenders({"hostB", "hostA", "hostB", "hostC"});
        Receiver::setIntProperty("MaxSenderListSize", c.maximum);
        build();
        connectTo("hostB");
        EXPECT_EQ(strings(Receiver::getStringListProperty("RecentSenders")), c.list);
        // Before events are processed the field shows the list just stored, even with a maximum of
        // 0. The limit of 0 takes effect in the rebuild that follows.
        EXPECT_EQ(hostField(), c.list);
        // The stored list's change rebuilds the field: at most the maximum.
        settle();
        EXPECT_EQ(hostField(), c.field);
    }
}

// The limit shortens the stored list when a connection is made, but a later change of the limit
// affects just what the field shows. Lowering it for a while therefore loses no host.
TEST_F(TzMainUITest, ALaterMaximumRebuildsTheHostFieldWithoutRewritingTheList)
{
    setRecentSenders({"hostA", "hostB"});
    Receiver::setIntProperty("MaxSenderListSize", 3);
    build();
    connectTo("hostC");
    // The new host joins the two old ones at the head, which fills the maximum of 3 exactly, so
    // nothing is cut at this point.
    const QStringList stored{"hostC", "hostA", "hostB"};
    ASSERT_EQ(strings(Receiver::getStringListProperty("RecentSenders")), stored);

    Receiver::setIntProperty("MaxSenderListSize", 2);
    settle();
    EXPECT_EQ(hostField(), (QStringList{"hostC", "hostA"}));
    EXPECT_EQ(strings(Receiver::getStringListProperty("RecentSenders")), stored);

    Receiver::setIntProperty("MaxSenderListSize", 5);
    settle();
    // hostB comes back although the field had dropped it at a maximum of 2. It can return because
    // the stored list still held all three hosts.
    EXPECT_EQ(hostField(), stored);
    EXPECT_EQ(strings(Receiver::getStringListProperty("RecentSenders")), stored);
}

TEST_F(TzMainUITest, TheConnectButtonLooksFollowTheConnection)
{
    TzMainUI& page = build();
    // The checks below tell the two looks apart by comparing style sheets. If both templates had
    // the same one, those comparisons would prove nothing, so the test stops here.
    ASSERT_NE(page.connect_ph->styleSheet(), page.disconnect_ph->styleSheet());
    // The button's look: connected flag, text, template, tool tip; enabled
    // and the host window shown normal unless minimised.
    const auto expectLook = [&](bool connected, const char* text, QPushButton* look, const char* toolTip,
                                bool minimised) {
        EXPECT_EQ(page.isConnected(), connected);
        EXPECT_EQ(page.connectPB->text(), QString::fromLatin1(text));
        EXPECT_EQ(page.connectPB->styleSheet(), look->styleSheet());
        EXPECT_EQ(page.connectPB->toolTip(), QString::fromLatin1(toolTip));
        EXPECT_TRUE(page.connectPB->isEnabled());
        EXPECT_EQ(host->isMinimized(), minimised);
        // Visibility is checked just when the window should not be minimised. Otherwise the
        // isMinimized() check above is enough.
        EXPECT_TRUE(minimised || host->isVisible());
    };

    // The host was built without being shown, so connecting is what puts it into the minimised
    // state.
    connectTo("hostA");
    expectLook(true, "Disconnect", page.disconnect_ph, "Disconnects from Sender", true);

    // A failed or ended connection: Connect again, the tool tip kept.
    page.connectPB->setEnabled(false);
    // The button was disabled by hand just before, as a click on Connect leaves it, so the look's
    // check for an enabled button proves that the reset turned it on again.
    page.resetConnectButton();
    expectLook(false, "Connect", page.connect_ph, "Disconnects from Sender", false);

    // Disconnect clicked while connected: every session is disconnected.
    connectTo("hostA");
    log.clear();
    QTest::mouseClick(page.connectPB, Qt::LeftButton);
    settle();
    EXPECT_EQ(log.texts("command"), std::vector<std::string>{"command0 disconnect 3"});
    // Unlike the reset above, a disconnect by click also changes the tool tip back to the one for
    // connecting.
    expectLook(false, "Connect", page.connect_ph, "Connects to hostname", false);
}

TEST_F(TzMainUITest, ReturnWhileConnectedConnectsToTheTypedHostOnly)
{
    TzMainUI& page = build(Mode::Normal, true);
    // The director is given a host and a connected session as well, so that there is a real
    // connection to end. Without it the disconnect expected before the new connect would have no
    // cause.
    director->setHostnames({"hostA"});
    session(0).connected = true;
    connectTo("hostA");
    page.enableConnectOnReturn(true);
    log.clear();

    // Return connects at once to the host typed, and clicks nothing: a click
    // of the button animated beside it would be released 100 ms later, on
    // the Disconnect of a connect that has finished by then, and end it.
    QSignalSpy clicks(page.connectPB, &QPushButton::clicked);
    page.inputComboBox->lineEdit()->setText(QStringLiteral("hostB"));
    QTest::keyClick(page.inputComboBox->lineEdit(), Qt::Key_Return);
    page.setConnectedState(); // the connect to hostB has finished at once
    // wait() returns false when no signal arrives in time. One second is ten times the 100 ms of
    // an animated click, so a click that had been started would be caught.
    EXPECT_FALSE(clicks.wait(1000)) << "Return clicked the button";
    settle();
    // The order counts: the old session is ended before the connect to the typed host goes out,
    // and nothing follows that connect.
    EXPECT_EQ(log.texts("command"),
              (std::vector<std::string>{"command0 disconnect 3", "command0 connect hostB"}));
    EXPECT_TRUE(page.isConnected());
    EXPECT_EQ(page.connectPB->text(), QStringLiteral("Disconnect"));

    // Setup mode goes to the director.
    page.slotCommandModeButtonToggled(true);
    EXPECT_TRUE(director->isQuasiMode());
    page.slotCommandModeButtonToggled(false);
    EXPECT_FALSE(director->isQuasiMode());
}

TEST_F(TzMainUITest, TheLastSessionGoingClicksDisconnect)
{
    TzMainUI& page = build(Mode::Normal, true);
    // Not connected: nothing is clicked.
    page.setDisconnectAllEnabled(false);
    // The button is checked at once, since a click started by the call would show as a pressed
    // button before any event is handled.
    EXPECT_FALSE(page.connectPB->isDown());

    connectTo("hostA");
    log.clear();
    page.setDisconnectAllEnabled(false);
    EXPECT_TRUE(page.connectPB->isDown());
    // The button goes down immediately, but the disconnect happens when the timer releases it, so
    // the page remains connected for a moment after the call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isConnected(); }, 5000));
    settle();
    EXPECT_EQ(page.connectPB->text(), QStringLiteral("Connect"));
    // One disconnect and nothing else: the click must not be followed by a connect to the host
    // still standing in the field.
    EXPECT_EQ(log.texts("command"), std::vector<std::string>{"command0 disconnect 3"});
}

// A connect that begins within the click's 100 ms (an automation client's
// next session, say) is neither disconnected nor joined by a second connect
// of the host field's text when the click lands.
TEST_F(TzMainUITest, TheLastSessionsClickLeavesAConnectBegunMeanwhile)
{
    struct Case
    {
        const char* name;
        bool disconnectReported; // the window took the disconnected look first
        bool connectEnded;       // the new connect ended before the click
    };
    // The rows cover the states the click can meet when it lands: a new connect under way with the
    // window still showing the old connection, the same with the window already disconnected, and
    // a new connection that is already complete.
    const Case cases[] = {
        {"connecting, window still connected", false, false},
        {"connecting, window disconnected", true, false},
        {"connected again", false, true},
    };
    // One page serves all the rows, so each round has to leave it connected and with the button
    // released before the next one begins.
    TzMainUI& page = build(Mode::Normal, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectTo("hostA");
        settle();
        log.clear();
        page.setDisconnectAllEnabled(false);
        // Without a click under way the rest of the round would pass without testing anything, so
        // the test stops here if the button is not down.
        ASSERT_TRUE(page.connectPB->isDown());
        if (c.disconnectReported)
            page.setDisconnectedState();
        // The new connect is announced while the button is still held down, which is the moment
        // this test is about.
        page.setConnectingHost("hostB");
        if (c.connectEnded)
            page.setConnectedState();
        // The button coming up marks the moment the click lands. Checking the log earlier would
        // miss a command sent by it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.connectPB->isDown(); }, 5000));
        settle();
        EXPECT_EQ(log.texts("command"), std::vector<std::string>{});
        // Completes the connect that the first two rows left open, so that the next row does not
        // start with hostB still pending.
        page.setConnectedState();
    }
}

// Runs the same steps in both modes, so the normal round shows that each step does have an effect,
// and the automation round shows that this effect is missing there.
TEST_F(TzMainUITest, AutomationModeLeavesTheWindowAloneAndHasNoHelpOrAbout)
{
    for (const Mode mode : {Mode::Normal, Mode::Automation}) {
        const bool automation = mode == Mode::Automation;
        SCOPED_TRACE(automation ? "automation" : "normal");
        LogCapture capture(2);
        TzMainUI& page = build(mode);
        log.clear();
        connectTo("hostA");
        EXPECT_EQ(host->isMinimized(), !automation);
        page.resetConnectButton();
        // The host was built hidden. In normal mode the connect and the reset bring it up, while
        // in automation mode it must still be hidden after both.
        EXPECT_EQ(host->isVisible(), !automation);
        // Hidden again so that the next visibility check depends on slotDisconnectAll() alone and
        // not on the reset before it.
        host->hide();
        connectTo("hostA");
        page.slotDisconnectAll();
        EXPECT_EQ(host->isVisible(), !automation);
        // Holds in both modes for different reasons: the normal window was minimised by the
        // connect and restored by the disconnect, and the automation window was left alone
        // throughout.
        EXPECT_FALSE(host->isMinimized());

        page.slotAbout();
        page.slotHelp();
        settle();
        if (automation) {
            EXPECT_EQ(page.aboutDialog(), nullptr);
            EXPECT_FALSE(capture.contains("launchHelp"));
            EXPECT_TRUE(log.texts("error").empty());
        } else {
            ASSERT_NE(page.aboutDialog(), nullptr);
            EXPECT_TRUE(page.aboutDialog()->isVisible());
            EXPECT_EQ(page.aboutDialog()->objectName(), QStringLiteral("Kv Qxview Receiver About Dialog"));
            EXPECT_TRUE(page.aboutDialog()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            Receiver::AboutDialogManager* first = page.aboutDialog();
            page.slotAbout();
            // A second request brings back the existing dialog instead of creating another, so the
            // pointer stays the same.
            EXPECT_EQ(page.aboutDialog(), first);
            page.aboutDialog()->hide();
        }
    }
}

TEST_F(TzMainUITest, StatusEventsReachTheFooterAndTheLog)
{
    TzMainUI& page = build();
    LogCapture capture(4);
    // The event must be created with new, because posting hands it to the event queue, which
    // deletes it after delivery. The footer changes when settle() delivers it.
    QCoreApplication::postEvent(&page, new Receiver::TzStatusEvent("Connecting to hostA", 1));
    settle();
    EXPECT_EQ(page.footerMessage->text(), QStringLiteral("Connecting to hostA"));
    EXPECT_TRUE(capture.contains("INFO  - Status: Connecting to hostA"));

    // The director's connect starts the busy animation; the connection stops it.
    EXPECT_FALSE(page.preloader->isVisibleTo(&page));
    page.setConnectingHost("hostA");
    EXPECT_EQ(page.currentHost(), QStringLiteral("hostA"));
    // The page itself is not on screen, so the question is whether the animation would be visible
    // if the page were. isVisible() would be false both before and after.
    EXPECT_TRUE(page.preloader->isVisibleTo(&page));
    EXPECT_EQ(page.preloaderMovie()->state(), QMovie::Running);
    page.setConnectedState();
    EXPECT_FALSE(page.preloader->isVisibleTo(&page));
    EXPECT_EQ(page.preloaderMovie()->state(), QMovie::NotRunning);
}

// The status line moves to the settings form's extended label with its text
// (true), or the footer's text is cleared (false); called through the
// meta-object, as a connection would.
TEST_F(TzMainUITest, MovingTheStatusLineTakesItsTextToTheSettingsLabel)
{
    TzMainUI& page = build();
    auto* extended = page.findChild<QLabel*>(QStringLiteral("statusLabelExtended"));
    // The label is looked up by its object name, so renaming it in the form makes the test stop
    // here instead of using a null pointer below.
    ASSERT_NE(extended, nullptr);
    QCoreApplication::postEvent(&page, new Receiver::TzStatusEvent("Connecting to hostA", 1));
    settle();
    ASSERT_EQ(page.footerMessage->text(), QStringLiteral("Connecting to hostA"));

    // The call by name returns false if no such slot with a bool argument exists, which the
    // compiler could not report.
    ASSERT_TRUE(QMetaObject::invokeMethod(&page, "slotMoveStatusWidget", Q_ARG(bool, true)));
    EXPECT_EQ(page.statusWidget()->label(), extended);
    EXPECT_EQ(extended->text(), QStringLiteral("Connecting to hostA"));
    EXPECT_TRUE(page.footerMessage->text().isEmpty());
    // The next message takes the busy one's place at the next tick, there.
    QCoreApplication::postEvent(&page, new Receiver::TzStatusEvent("Connected to hostA", 1));
    settle();
    // Calls the update slot directly in place of the timer's next tick, so the test does not have
    // to wait for the queued message to be shown.
    page.statusWidget()->slotUpdateStatus();
    EXPECT_EQ(extended->text(), QStringLiteral("Connected to hostA"));
    EXPECT_TRUE(page.footerMessage->text().isEmpty());

    // The first page has already moved its status line, so the other choice needs a page that has
    // not. The reference from the first build() is no longer valid after this.
    TzMainUI& fresh = build();
    QCoreApplication::postEvent(&fresh, new Receiver::TzStatusEvent("Connecting to hostB", 1));
    settle();
    ASSERT_EQ(fresh.footerMessage->text(), QStringLiteral("Connecting to hostB"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&fresh, "slotMoveStatusWidget", Q_ARG(bool, false)));
    EXPECT_TRUE(fresh.footerMessage->text().isEmpty());
    // With false the status line keeps writing to the footer: the text is gone, but the label in
    // use is the same as before.
    EXPECT_EQ(fresh.statusWidget()->label(), fresh.footerMessage);
}

// Help with a stub opener that logs its arguments, one that finds no browser
// (it ends at once with exit code 3, as the desktop's opener does), or none on
// PATH; the help file beside the test program is made and removed here.
TEST_F(TzMainUITest, HelpFailuresAreLoggedAndReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = QDir(dir.path()).filePath(QStringLiteral("bin"));
    const QString empty = QDir(dir.path()).filePath(QStringLiteral("empty"));
    const QString noBrowser = QDir(dir.path()).filePath(QStringLiteral("nobrowser"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(empty) && QDir().mkpath(noBrowser));
    const QString opened = QDir(dir.path()).filePath(QStringLiteral("opened.log"));
    {
        // The inner block closes the file before anything runs it. Until then its text might not
        // be written out, and Linux refuses to execute a file that is open for writing.
        QFile stub(QDir(bin).filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        // Writes each argument on a line of its own and then keeps running, so the opener does not
        // end during the case. exec puts sleep in the shell's place, so the process the page
        // started is the one to end, with no child left behind.
        stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexec sleep 300\n")
                       .arg(opened)
                       .toUtf8());
        stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    {
        QFile stub(QDir(noBrowser).filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString helpFile = Utilities::HelpViewerFactory::helpFilePath();
    // Nothing installs a help file beside the test program; one left by an
    // earlier run that stopped half-way goes.
    QFile::remove(helpFile);
    // Kept because the cases change PATH for the whole process. It is put back after the loop for
    // the tests that follow.
    const QByteArray oldPath = qgetenv("PATH");

    struct Case
    {
        const char* name;
        // A pointer to one of the folders above, so that the loop can recognise the empty folder
        // by its address.
        const QString* opener; // the folder on PATH
        bool helpFile;
        const char* line;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"program does not start", &empty, true, "ERROR - TzMainUI::launchHelp: unable to start browser",
         "error 27 async"},
        {"help file missing", &bin, false,
         "ERROR - TzMainUI::launchHelp: unable to locate help file.  Help system unavailable.",
         "error 28 async"},
        {"no browser for the opener", &noBrowser, true,
         "ERROR - TzMainUI::launchHelp: the browser program ended with exit code 3 without showing the help: "
         "no browser to show it.  Help system unavailable.",
         "error 25 async"},
        {"shown", &bin, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the empty folder PATH holds nothing else, so an opener installed on the machine
        // cannot be found. In the other cases the stub's folder comes first and the old PATH
        // follows, because the stub's script still needs to find sleep.
        const QString path = c.opener == &empty ? empty : *c.opener + ':' + QString::fromLocal8Bit(oldPath);
        qputenv("PATH", path.toLocal8Bit());
        // The file is removed at the end of each round, so the case without a help file really
        // starts without one.
        if (c.helpFile) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(helpFile).path()));
            QFile file(helpFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html>help</html>");
        }
        LogCapture capture(2);
        TzMainUI& page = build();
        log.clear();
        QTest::mouseClick(page.helpPB, Qt::LeftButton);
        settle();
        // An empty error text marks the case in which the help is shown. That case checks the
        // opener's arguments instead of an error.
        if (*c.error) {
            // An opener that finds no browser ends a moment after its start.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !log.texts("error").empty(); }, 20000));
            EXPECT_TRUE(capture.contains(c.line)) << capture.all();
            EXPECT_EQ(log.texts("error"), std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(log.texts("error").empty());
            // The opener's shell makes the file before it writes the line.
            QByteArray written;
            // Reads the file again on each try until it ends in a newline, so that neither an
            // empty file nor half a line is taken for the result.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    QFile file(opened);
                    written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    return written.endsWith('\n');
                },
                10000));
            // The stub appends one line for each argument, so equality after trimming also proves
            // that the opener ran once and got the help file's path as its single argument. A
            // start in the case with the missing file would leave an extra line here.
            EXPECT_EQ(QString::fromUtf8(written).trimmed(), QDir::toNativeSeparators(helpFile));
        }
        ui.reset(); // ends the opener it started
        QFile::remove(helpFile);
    }
    qputenv("PATH", oldPath);
    // Removes the folder too, since mkpath() may have created it for this test.
    QDir(QFileInfo(helpFile).path()).removeRecursively();
}

TEST_F(TzMainUITest, TheHeaderButtonsOpenAndCloseTheSecondaryWindows)
{
    TzMainUI& page = build(Mode::Normal, true);
    // Hides the fixture's settle() within this test. Several passes are made because handling one
    // event, such as a resize, can post others that the next pass has to deliver.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    settle();
    // The height with no secondary window open. The last check of the test expects the same value,
    // so opening and closing the windows must leave no extra height behind.
    ASSERT_EQ(host->height(), 373);
    ASSERT_NE(page.optionsContainer(), nullptr);
    EXPECT_EQ(page.optionsContainer(), page.optionsWindow());

    page.optionsPB->click();
    settle();
    EXPECT_TRUE(page.optionsContainer()->isVisibleTo(&page));
    EXPECT_EQ(host->height(), 600);
    // About is opened with the options still open, so the checks below show that one secondary
    // window takes the other's place.
    page.aboutPB->click();
    settle();
    EXPECT_TRUE(page.aboutWindow()->isVisibleTo(&page));
    EXPECT_FALSE(page.optionsContainer()->isVisibleTo(&page));
    page.homePB->click();
    settle();
    EXPECT_FALSE(page.aboutWindow()->isVisibleTo(&page));
    EXPECT_EQ(host->height(), 373);
}

// The setup-mode field heads its row on the Hotkeys page, disabled with its
// tool tip; only "Set" starts an entry.
TEST_F(TzMainUITest, TheSetupModeFieldHeadsItsRowAndSetStartsAnEntry)
{
    TzMainUI& page = build();
    auto* row = page.optionsWindow()->findChild<QHBoxLayout*>(QStringLiteral("quasiSequenceLayout"));
    ASSERT_NE(row, nullptr);
    // Checked before the items are taken by position, since itemAt() returns null for a position
    // that does not exist.
    ASSERT_EQ(row->count(), 3);
    auto* field = qobject_cast<Receiver::QuasiLineEditReceiver*>(row->itemAt(0)->widget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field, page.quasiSequenceEdit());
    EXPECT_EQ(field->objectName(), QStringLiteral("quasiModeLineEdit"));
    EXPECT_TRUE(field->toolTip().startsWith(QStringLiteral("Defines the Setup Mode hotkey sequence. The sequence may "
                                                           "only consists of Ctrl, Alt, Shift and Space.")))
        << field->toolTip().toStdString();
    EXPECT_TRUE(field->toolTip().endsWith(QStringLiteral("held down through the entire sequence.")));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(field->handle()->isRecording());

    auto* set = page.optionsWindow()->findChild<QPushButton*>(QStringLiteral("createQuasiSequencePushButton"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(row->itemAt(1)->widget(), set);
    set->click();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(field->handle()->isRecording());
    // Ends the entry that the click on Set began, so that the field is no longer recording when
    // the page is destroyed.
    field->handle()->stopRecording();
}

TEST_F(TzMainUITest, TheGesturesMenuEntryIsForTheTouchInterfaceOnly)
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    const std::string key = Receiver::TouchPreference::zindraName();
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch);
        // Replaces the registered preference with one that answers as this round wants. It is set
        // before build(), so the page finds it while it is being constructed.
        registry->set(key, std::make_shared<Receiver::TouchPreference>([touch] { return touch; }));
        TzMainUI& page = build();
        auto* gestures = page.optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton7"));
        ASSERT_NE(gestures, nullptr);
        EXPECT_EQ(gestures->isHidden(), !touch);
    }
    // The registry is shared by the whole process, so the entry is taken out again. Otherwise
    // later tests would still get this round's answer.
    registry->remove(key);
}

// With the touch user interface the gestures page gets its list, filled
// from the user's gesture file; a change the user stores in it is relayed
// as the window's gestureMappingUpdated(). Without it the list stays empty.
TEST_F(TzMainUITest, TheGestureListIsFilledForTheTouchInterfaceAndRelaysStoredChanges)
{
    // The user's file maps "3-Finger Tap" to Ctrl+C.
    const QString folder =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexholm/Qxview Software");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/GestureToActionConfig.xml"));
    // Written before any page exists, so the file is already in place when the list is filled. The
    // bytes are written by path, which leaves the QFile object closed until it is opened for
    // reading below.
    GestureConfigTest::writeBytes(file.fileName().toStdString(), GestureConfigTest::copyExampleDocument());

    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    const std::string key = Receiver::TouchPreference::zindraName();
    const std::string facade = Receiver::GestureToActionMappingFacade::zindraName();
    for (bool touch : {false, true}) {
        SCOPED_TRACE(touch);
        // Takes out any registered facade, so that the page of this round does not work with one
        // registered before.
        registry->remove(facade);
        registry->set(key, std::make_shared<Receiver::TouchPreference>([touch] { return touch; }));
        TzMainUI& page = build();
        QListWidget* list = page.gestureListWidget();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(page.findChild<Receiver::GestureTranslationController*>() != nullptr, touch);
        ASSERT_EQ(list->count(), touch ? 1 : 0);
        // Without touch the list is empty, so there is no row to erase and the round ends here.
        if (!touch)
            continue;
        auto* row = qobject_cast<Receiver::GestureTranslationItem*>(list->itemWidget(list->item(0)));
        ASSERT_NE(row, nullptr);
        // Connected before the click, because the erase is stored and relayed within click()
        // itself and the count is read right after it.
        QSignalSpy relayed(&page, &TzMainUI::gestureMappingUpdated);
        auto* erase = row->findChild<QPushButton*>(QStringLiteral("erasePB"));
        ASSERT_NE(erase, nullptr);
        ASSERT_TRUE(erase->isEnabled());
        erase->click();
        EXPECT_EQ(relayed.count(), 1);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        file.close();
        // Erasing takes away the action mapped to the gesture and not the gesture: its name stays
        // in the file, while the mapping element is gone.
        EXPECT_TRUE(stored.contains("<Name>3-Finger Tap</Name>")) << stored.toStdString();
        EXPECT_FALSE(stored.contains("<GestureToActionMapping>")) << stored.toStdString();
    }
    ui.reset();
    host.reset();
    // Objects released with deleteLater() are deleted when the event loop handles them. Doing it
    // here makes sure they are gone before the registry entries are removed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    registry->remove(facade);
    registry->remove(key);
}

// The tutorial links open the gesture tour at its first slide, a new one on
// every click.
TEST_F(TzMainUITest, TheTutorialLinksOpenANewGestureTourEachTime)
{
    TzMainUI& page = build();
    // The tours are windows of their own, so they are searched for among the application's
    // top-level widgets. Counting just the visible ones leaves out a tour that is closed but not
    // yet deleted.
    const auto tours = [] {
        std::vector<Receiver::TutorialViewer*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* viewer = qobject_cast<Receiver::TutorialViewer*>(widget); viewer && viewer->isVisible())
                found.push_back(viewer);
        return found;
    };
    ASSERT_TRUE(tours().empty());
    page.launchTutorialPB->click();
    page.launchTutorialBoldPB->click();
    const std::vector<Receiver::TutorialViewer*> open = tours();
    // Two windows after two clicks shows that the second link opened another tour instead of
    // raising the first.
    ASSERT_EQ(open.size(), 2u);
    for (Receiver::TutorialViewer* viewer : open) {
        EXPECT_EQ(viewer->slides().size(), 4);
        EXPECT_EQ(viewer->currentSlide(), 0);
        viewer->close();
    }
    // Deletes any closed tours that are still waiting for it, so that none is left over for the
    // tests that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tours().empty());
}

// While a connection is up each listed option is disabled and, with few exceptions, its tool tip
// gives the reason. After the connection both must return to what they were.
TEST_F(TzMainUITest, ConnectionSensitiveOptionsSayWhyTheyAreLockedWhileConnected)
{
    const char* const options[] = {"enableCredentialsCheckBox",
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
    const QString locked = QStringLiteral("This option cannot be changed during connection.");
    for (Mode mode : {Mode::Normal, Mode::FileDirectory, Mode::Automation}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TzMainUI& page = build(mode);
        // The tool tips found before connecting, kept by object name. They are what the exceptions
        // must still show during the connection and what every option must show again after it.
        QHash<QString, QString> own;
        for (const char* name : options) {
            auto* option = page.optionsWindow()->findChild<QWidget*>(QLatin1String(name));
            ASSERT_NE(option, nullptr) << name;
            own.insert(QLatin1String(name), option->toolTip());
        }
        // Makes sure that at least one option has a tool tip of its own. If all were empty, the
        // check after the connection could not tell a restored tip from one that was merely
        // cleared.
        EXPECT_FALSE(own.value(QStringLiteral("enableClipboardCheckBox")).isEmpty());

        page.setConnectingHost("pc1");
        page.setConnectedState();
        for (const char* name : options) {
            SCOPED_TRACE(name);
            auto* option = page.optionsWindow()->findChild<QWidget*>(QLatin1String(name));
            EXPECT_FALSE(option->isEnabled());
            const QString key = QLatin1String(name);
            // These options are disabled like the rest but keep their own tool tip. For example,
            // reduceBandwidthCheckBox shows the locked text in normal mode and its own text in the
            // file directory and automation rounds, while kvTarvoCheckBox keeps its own in all
            // three.
            const bool keepsOwn = key == QLatin1String("kvTarvoCheckBox") ||
                                  (key == QLatin1String("reduceBandwidthCheckBox") && mode != Mode::Normal);
            EXPECT_EQ(option->toolTip(), keepsOwn ? own.value(key) : locked);
        }

        // Ends the connection on the page in the way a failed or finished one does, with no click
        // on Disconnect.
        page.resetConnectButton();
        for (const char* name : options) {
            SCOPED_TRACE(name);
            auto* option = page.optionsWindow()->findChild<QWidget*>(QLatin1String(name));
            EXPECT_TRUE(option->isEnabled());
            EXPECT_EQ(option->toolTip(), own.value(QLatin1String(name)));
        }
    }
}

} // namespace
