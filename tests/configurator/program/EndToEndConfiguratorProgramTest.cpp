// The settings editor program end to end: the real qxconfigurator started in
// a folder that holds a configuration file, on the shared X display, driven
// with xdotool like a user at positions taken from the same forms laid out
// here; then the real qxreceiver started on the saved file.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "app/ProgramWindowWaits.h"
#include "configurator/FilePicker.h"
#include "configurator/QuasiLineEditConfigApp.h"
#include "configurator/ReceiverConfigMainWindow.h"
#include "configurator/ReceiverFactory.h"
#include "configurator/ReceiverPropertyAdapter.h"
#include "support/EventLoop.h"
#include "support/ProgramProcess.h"
#include "support/ScreenWaits.h"
#include "support/XWindows.h"

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ConfigApp::ReceiverConfigMainWindow;

const QString kMainWindowTitle = QStringLiteral("QXS Receiver Configuration");

std::string readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool writeBytes(const QString& path, const std::string& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// The leak checker reads its suppressions file (LSAN_OPTIONS) only when its
// check at the program's end runs, and a file the program's user may not
// read then ends a program that did everything right with status 1
// ("failed to read suppressions file"). A program run as another user gets
// a copy, readable by all, in the folder given; false when the copy failed.
bool giveTheLeakSuppressionsTo(QProcessEnvironment& environment, const QString& folder)
{
    const QString options = environment.value(QStringLiteral("LSAN_OPTIONS"));
    static const QRegularExpression suppressions(QStringLiteral("(^|:)suppressions=([^:]+)"));
    const QRegularExpressionMatch match = suppressions.match(options);
    if (!match.hasMatch())
        return true;
    const QString copy = QDir(folder).filePath(QStringLiteral("lsan.supp"));
    if (!QFile::copy(match.captured(2), copy) ||
        !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return false;
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       options.left(match.capturedStart(2)) + copy + options.mid(match.capturedEnd(2)));
    return true;
}

int runXdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

int clickInWindow(WId window, QPoint at)
{
    return runXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                       QString::number(window), QString::number(at.x()), QString::number(at.y()),
                       QStringLiteral("click"), QStringLiteral("1")});
}

// The built-in template with CRLF line ends, some active lines, a key the
// editor does not know and a value holding "#".
std::string crlfFile()
{
    QFile templateFile(QStringLiteral(":/config/receiverConfig"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return std::string();
    std::string text;
    for (const char c : templateFile.readAll().toStdString()) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    return text +
           "Qxreceiver.MaxSenderListSize=7\r\n"
           "Qxreceiver.Audio.IsEnabled=1\r\n"
           "Vendor.Custom.Setting = kept as it is\r\n"
           "Qxreceiver.Browser.Name=my#browser\r\n";
}

// Replaces the line that holds the text (a whole line, without its end).
std::string withLineReplaced(std::string text, const std::string& line, const std::string& replacement)
{
    const std::size_t at = text.find("\n" + line + "\r\n");
    if (at == std::string::npos)
        return "(no line \"" + line + "\")";
    return text.replace(at + 1, line.size(), replacement);
}

// The editor's main window and pages as the program makes them, laid out
// here without being shown on the screen, for the positions of its editors.
class EditorForm
{
public:
    // The editor shows "~" in the file's paths as the home given (the test
    // process's own when none is).
    explicit EditorForm(const std::string& fileBytes, const QString& home = QString())
        : m_home(home),
          m_adapter((QDir(m_folder.path()).filePath(QStringLiteral("qxreceiverconfig"))).toStdString())
    {
        writeBytes(QString::fromStdString(m_adapter.getFileName()), fileBytes);
        m_window.setAttribute(Qt::WA_DontShowOnScreen);
        auto* factory = new ConfigApp::ReceiverFactory(&m_window, &m_adapter,
                                                       [] { return new ConfigApp::QuasiLineEditConfigApp(); });
        factory->initialize();
        m_window.show();
        // Each page lays itself out in full only once it has been shown, as
        // the program's pages have been by the time they are clicked.
        for (int page = 0; page < ReceiverConfigMainWindow::PageCount; ++page)
            show(page);
        show(0);
        m_home.restore();
    }

    template <class T> T* widget(const char* name) const { return m_window.findChild<T*>(QString::fromLatin1(name)); }

    // The centre of a widget of a page, in the window; (-1, -1) when the
    // point does not reach the widget (hidden or covered).
    QPoint centreOf(int page, QWidget* widget) { return pointOf(page, widget, widget->rect().center()); }

    // The widget of a page as it shows once a click has given it the
    // keyboard focus (a line edit's caret in its visible phase), the pointer
    // resting on it; and its place in the window.
    QImage focusedPicture(int page, QWidget* widget)
    {
        show(page);
        QApplication::setActiveWindow(&m_window);
        widget->setFocus(Qt::MouseFocusReason);
        widget->setAttribute(Qt::WA_UnderMouse, true);
        QCoreApplication::processEvents();
        const QImage picture = QxTest::pictureOf(widget);
        widget->setAttribute(Qt::WA_UnderMouse, false);
        return picture;
    }
    // The widget of a page as it shows, without the focus.
    QImage picture(int page, QWidget* widget)
    {
        show(page);
        return QxTest::pictureOf(widget);
    }
    QRect placeOf(int page, QWidget* widget)
    {
        show(page);
        return QxTest::placeInWindow(widget);
    }

    // The centre of a check box's indicator, in the window.
    QPoint indicatorOf(int page, QCheckBox* box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        return pointOf(page, box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
    }

private:
    void show(int page)
    {
        m_window.onTabClicked(QString::number(page));
        QCoreApplication::processEvents();
        for (int pass = 0; pass < 2; ++pass) {
            for (QLayout* layout : m_window.findChildren<QLayout*>())
                layout->activate();
        }
    }

    QPoint pointOf(int page, QWidget* widget, QPoint inWidget)
    {
        show(page);
        const QPoint at = widget->mapTo(&m_window, inWidget);
        QWidget* hit = m_window.childAt(at);
        if (hit != widget && !widget->isAncestorOf(hit)) {
            ADD_FAILURE() << widget->objectName().toStdString() << " at " << at.x() << "," << at.y() << " is covered by "
                          << (hit ? hit->metaObject()->className() + std::string(" ") + hit->objectName().toStdString()
                                  : std::string("nothing"));
            return QPoint(-1, -1);
        }
        return at;
    }

    // HOME as given while the form is made.
    class Home
    {
    public:
        explicit Home(const QString& home) : m_had(qEnvironmentVariableIsSet("HOME")), m_old(qgetenv("HOME"))
        {
            if (!home.isEmpty())
                qputenv("HOME", home.toUtf8());
        }
        void restore()
        {
            if (m_had)
                qputenv("HOME", m_old);
            else
                qunsetenv("HOME");
        }

    private:
        bool m_had;
        QByteArray m_old;
    };

    Home m_home;
    QTemporaryDir m_folder;
    ConfigApp::ReceiverPropertyAdapter m_adapter;
    ReceiverConfigMainWindow m_window;
};

class EndToEndConfiguratorProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        editor.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    QString configFile() const { return editor.path("work/qxreceiverconfig"); }

    WId startEditor()
    {
        if (!editor.start({})) {
            ADD_FAILURE() << "qxconfigurator did not start";
            return 0;
        }
        const WId window = QxTest::waitForVisibleWindow(editor.pid(), kMainWindowTitle);
        if (window == 0)
            ADD_FAILURE() << "no main window; " << mapped();
        return window;
    }

    // Waits for a box of the editor (a window other than the main window),
    // which is then checked against the standard error and closed with
    // Return.
    void closeBox(const std::vector<QxTest::XWindow>& before, const std::string& message)
    {
        const WId box = QxAppTest::waitForNewWindow(editor.pid(), before);
        ASSERT_NE(box, WId(0)) << mapped();
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return editor.standardError().find(message) != std::string::npos; }, 30000))
            << editor.standardError();
        ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}));
        ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        EXPECT_TRUE(QxAppTest::waitUntilUnmapped(editor.pid(), box)) << mapped();
    }

    static void clickAt(WId window, QPoint at)
    {
        ASSERT_GE(at.x(), 0) << "the editor is not reachable there";
        ASSERT_EQ(0, clickInWindow(window, at));
    }

    std::string mapped() const
    {
        return "mapped: " + QxTest::windowNames(QxTest::visibleWindowsOf(editor.pid())) + "\n" +
               editor.standardError();
    }

    QxTest::ProgramProcess editor{QStringLiteral(QX_CONFIGURATOR_PROGRAM)};
};

TEST_F(EndToEndConfiguratorProgramTest, ThreeEditsChangeExactlyThreeLinesAndTheReceiverLogsAtDebugToTheNewPath)
{
    const std::string original = crlfFile();
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(writeBytes(configFile(), original));
    // The receiver writes its log only below its log folder, into a folder
    // that exists.
    QxTest::ProgramProcess receiver(QStringLiteral(QX_RECEIVER_PROGRAM));
    ASSERT_TRUE(QDir(receiver.path("")).mkpath(QStringLiteral("kvremote/qxreceiver/debug")));
    const QString newLog = receiver.path("kvremote/qxreceiver/debug/debug.log");
    EditorForm form(original, editor.path(""));
    auto* level = form.widget<QComboBox>("Qxreceiver_Log_Level");
    auto* logFile = form.widget<ConfigApp::FilePicker>("Qxreceiver_Log_Filename");
    auto* audio = form.widget<QCheckBox>("Qxreceiver_Audio_IsEnabled");
    ASSERT_TRUE(level && logFile && audio);
    const QPoint loggingMenu = form.centreOf(0, form.widget<QPushButton>("menuButton7"));
    const QPoint levelAt = form.centreOf(ReceiverConfigMainWindow::LoggingPageIndex, level);
    QLineEdit* logLine = logFile->lineEdit();
    const QPoint logFileAt = form.centreOf(ReceiverConfigMainWindow::LoggingPageIndex, logLine);
    const QPoint audioMenu = form.centreOf(0, form.widget<QPushButton>("menuButton2"));
    const QPoint audioAt = form.indicatorOf(ReceiverConfigMainWindow::AudioPageIndex, audio);
    const QPoint saveAt = form.centreOf(0, form.widget<QPushButton>("savePB"));
    // What each step shows once the editor has acted on it: the Logging page
    // its level; then the level list reads DEBUG; the click puts the log file
    // field's caret where it lands; Ctrl+A selects the field's text; the new
    // path replaces it.
    const int logging = ReceiverConfigMainWindow::LoggingPageIndex;
    const QRect levelPlace = form.placeOf(logging, level);
    const QRect logLinePlace = form.placeOf(logging, logLine);
    const QImage levelShown = form.picture(logging, level);
    ASSERT_NE(level->findText(QStringLiteral("DEBUG")), -1);
    level->setCurrentIndex(level->findText(QStringLiteral("DEBUG")));
    const QImage levelDebug = form.focusedPicture(logging, level);
    const QImage logLineFocused = [&] {
        form.focusedPicture(logging, logLine);
        logLine->setCursorPosition(logLine->cursorPositionAt(logLine->mapFrom(logLine->window(), logFileAt)));
        return form.focusedPicture(logging, logLine);
    }();
    logLine->selectAll();
    const QImage logLineSelected = form.focusedPicture(logging, logLine);
    logLine->setText(newLog);
    const QImage logLineTyped = form.focusedPicture(logging, logLine);
    // The Audio page shows the box ticked, and the click clears it.
    const int audioPage = ReceiverConfigMainWindow::AudioPageIndex;
    const QRect audioPlace = form.placeOf(audioPage, audio);
    const QImage audioTicked = form.picture(audioPage, audio);
    audio->setChecked(false);
    const QImage audioCleared = form.focusedPicture(audioPage, audio);

    const WId window = startEditor();
    ASSERT_NE(window, WId(0));
    clickAt(window, loggingMenu);
    ASSERT_EQ("", QxTest::waitForShowing(window, levelPlace, levelShown, QStringLiteral("logging-page")));
    // The list opens and takes the keyboard; "d" picks DEBUG and Return takes
    // it and closes the list.
    const std::vector<QxTest::XWindow> beforeList = QxTest::visibleWindowsOf(editor.pid());
    clickAt(window, levelAt);
    const WId list = QxAppTest::waitForNewWindow(editor.pid(), beforeList);
    ASSERT_NE(list, WId(0)) << "the level list did not open; " << mapped();
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("d"), QStringLiteral("Return")}));
    ASSERT_TRUE(QxAppTest::waitUntilUnmapped(editor.pid(), list))
        << "the level list stays open; " << mapped();
    ASSERT_EQ("", QxTest::waitForShowing(window, levelPlace, levelDebug, QStringLiteral("level-debug")));
    clickAt(window, logFileAt);
    ASSERT_EQ(
        "", QxTest::waitForShowing(window, logLinePlace, logLineFocused, QStringLiteral("log-file-focused")));
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_EQ("", QxTest::waitForShowing(window, logLinePlace, logLineSelected,
                                         QStringLiteral("log-file-selected")));
    ASSERT_EQ(0, runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), newLog}));
    ASSERT_EQ("",
              QxTest::waitForShowing(window, logLinePlace, logLineTyped, QStringLiteral("log-file-typed")));
    clickAt(window, audioMenu);
    ASSERT_EQ("", QxTest::waitForShowing(window, audioPlace, audioTicked, QStringLiteral("audio-ticked")));
    clickAt(window, audioAt);
    ASSERT_EQ("", QxTest::waitForShowing(window, audioPlace, audioCleared, QStringLiteral("audio-cleared")));
    clickAt(window, saveAt);

    ASSERT_TRUE(editor.waitForEnd()) << mapped();
    EXPECT_EQ(editor.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(editor.process().exitCode(), 0) << editor.standardError();

    std::string expected = withLineReplaced(original, "#  Qxreceiver.Log.Level=INFO", "Qxreceiver.Log.Level=DEBUG");
    expected = withLineReplaced(expected, "#  Qxreceiver.Log.Filename=~/kvremote/qxreceiver/qx.log",
                                "Qxreceiver.Log.Filename=" + newLog.toStdString());
    expected = withLineReplaced(expected, "Qxreceiver.Audio.IsEnabled=1", "Qxreceiver.Audio.IsEnabled=0");
    EXPECT_EQ(readBytes(configFile()), expected);

    receiver.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ASSERT_TRUE(receiver.start({QStringLiteral("-nosplash"), QStringLiteral("-config"), configFile()}));
    EXPECT_TRUE(QxTest::processEventsUntil(
        [&] {
            return readBytes(newLog).find("ReceiverApplication::run() Touch enabled: ") != std::string::npos ||
                   !receiver.isRunning();
        },
        120000));
    EXPECT_TRUE(receiver.terminate());
    const std::string log = readBytes(newLog);
    EXPECT_NE(log.find("DEBUG - "), std::string::npos) << log << receiver.standardError();
    EXPECT_NE(log.find("ReceiverApplication::run() Touch enabled: "), std::string::npos)
        << log << receiver.standardError();
}

TEST_F(EndToEndConfiguratorProgramTest, ALineWithAnEmptyKeyIsNamedAndSaveLeavesTheFileUnchanged)
{
    const std::string original = "# settings\r\nQxreceiver.Log.Level=ERROR\r\n=x\r\nQxreceiver.Audio.IsEnabled=1\r\n";
    ASSERT_TRUE(writeBytes(configFile(), original));
    EditorForm form(original);
    const QPoint saveAt = form.centreOf(0, form.widget<QPushButton>("savePB"));
    const QPoint cancelAt = form.centreOf(0, form.widget<QPushButton>("cancelPB"));

    ASSERT_TRUE(editor.start({}));
    // The box comes before the main window.
    closeBox({}, "has lines that cannot be read: line 3 (");
    const WId window = QxTest::waitForVisibleWindow(editor.pid(), kMainWindowTitle);
    ASSERT_NE(window, WId(0)) << mapped();

    const std::vector<QxTest::XWindow> before = QxTest::visibleWindowsOf(editor.pid());
    const std::size_t reported = editor.standardError().size();
    clickAt(window, saveAt);
    closeBox(before, "line 3");
    EXPECT_GT(editor.standardError().size(), reported) << "Save says again why it does not write";
    EXPECT_TRUE(editor.isRunning()) << "the window stays open";
    EXPECT_EQ(readBytes(configFile()), original);

    clickAt(window, cancelAt);
    ASSERT_TRUE(editor.waitForEnd()) << mapped();
    EXPECT_EQ(editor.process().exitCode(), 0);
    EXPECT_EQ(readBytes(configFile()), original);
}

// A file the user may not write: the box, no main window, exit code 0. Root
// may write any file, so as root the program runs as the unprivileged user.
TEST(EndToEndConfiguratorReadOnlyTest, AReadOnlyFileShowsTheBoxOnlyAndEndsWithZero)
{
    const std::string missing = QxTest::missingForXWindowTests();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (geteuid() == 0 && setpriv.isEmpty())
        GTEST_SKIP() << "runs as root, for whom no file is read-only, and setpriv is missing";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = QDir(folder.path()).filePath(QStringLiteral("qxreceiverconfig"));
    ASSERT_TRUE(writeBytes(file, "Qxreceiver.Log.Level=ERROR\n"));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), folder.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.path());
    if (geteuid() == 0) {
        ASSERT_TRUE(giveTheLeakSuppressionsTo(environment, folder.path()));
        program.setProcessEnvironment(environment);
        program.setProgram(setpriv);
        program.setArguments({QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral(QX_CONFIGURATOR_PROGRAM)});
    } else {
        program.setProgram(QStringLiteral(QX_CONFIGURATOR_PROGRAM));
    }
    program.start();
    ASSERT_TRUE(program.waitForStarted());

    const WId box = QxAppTest::waitForNewWindow(program.processId(), {});
    ASSERT_NE(box, WId(0)) << program.readAllStandardError().toStdString();
    const std::vector<QxTest::XWindow> windows = QxTest::windowsOf(program.processId());
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [](const QxTest::XWindow& window) { return window.name == kMainWindowTitle; }))
        << QxTest::windowNames(windows);
    ASSERT_EQ(0, runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}));
    ASSERT_EQ(0, runXdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(program.waitForFinished(120000)) << program.readAllStandardError().toStdString();
    // The program's standard error with every failure below: the program
    // runs as another user, where nothing else keeps its reports.
    const QByteArray standardError = program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << standardError.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << standardError.toStdString();
    EXPECT_NE(standardError.indexOf("Could not make changes to the config file."), -1) << standardError.toStdString();
    EXPECT_EQ(readBytes(file), "Qxreceiver.Log.Level=ERROR\n");
}

} // namespace
