// An Ice plug-in in the receiver program, end to end: the real qxreceiver,
// connected to the scripted Sender, finds the sample plug-in in its plug-in
// folder (a fresh folder of the user's own, given on the command line),
// starts it as its child and keeps it once it registers. The plug-in takes
// the session, opens a channel and sends its script; the Sender's channel end
// gets every message byte-exact and its echo comes back, and the Sender's own
// one-way and two-way messages reach the plug-in byte-exact with the plug-in's
// answer coming back, on the plug-in's channel and on one the Sender opens.
// The plug-in follows the session's display window: a
// drag of the window's corner ends in onResize, a scroll of its view in
// onMove, the minimise button in onHide and onShow, and the geometry it reads
// then has the new size and offsets. SIGTERM ends the program with status 0
// after the plug-in got shutDown, and no plug-in process is left. A sample
// component library beside it does the same inside the program's process.
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "app/ConnectedProgram.h"
#include "app/ProgramWindowWaits.h"
#include "app/XDisplayTest.h"
#include "support/ChildProcesses.h"
#include "support/EventLoop.h"
#include "support/ScriptedSender.h"
#include "support/TemporaryUserRegistry.h"

#include <KvrCore/SessionIceIntf.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using QxAppTest::windowGeometry;
using QxTest::ScriptedSender;
using Bytes = std::vector<Ice::Byte>;
using Lines = std::vector<std::string>;

// Lower-case hex, two digits a byte, as the sample plug-in logs messages.
std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (Ice::Byte byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Bytes pattern(size_t size, int seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<Ice::Byte>((i * 7 + seed) % 251);
    return bytes;
}

// One sample plug-in's folder in the plug-in folder ("ice/sample" or
// "com/sample"): the files it reads and the events it logs.
class SampleFolder
{
public:
    explicit SampleFolder(const QString& path) : m_path(path) {}

    QString path() const { return m_path; }

    bool write(const char* name, const std::string& text) const
    {
        QFile file(m_path + QStringLiteral("/") + QString::fromLatin1(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    }

    // The plug-in's events so far, one a line.
    Lines events() const
    {
        QFile file(m_path + QStringLiteral("/events.log"));
        Lines lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.push_back(line.toStdString());
        return lines;
    }

    std::string eventText() const
    {
        std::string text = m_path.toStdString() + "/events.log:\n";
        for (const std::string& line : events())
            text += line.size() > 200 ? line.substr(0, 200) + "...\n" : line + "\n";
        return text;
    }

    // How many events so far start with the text.
    int count(const std::string& start) const
    {
        int found = 0;
        for (const std::string& line : events())
            if (line.rfind(start, 0) == 0)
                ++found;
        return found;
    }

    // Waits until at least `wanted` events start with the text.
    bool waitFor(const std::string& start, int wanted = 1) const
    {
        return QxTest::processEventsUntil([&] { return count(start) >= wanted; }, 60000);
    }

    // The last event that starts with the text; empty when there is none.
    std::string last(const std::string& start) const
    {
        std::string found;
        for (const std::string& line : events())
            if (line.rfind(start, 0) == 0)
                found = line;
        return found;
    }

private:
    QString m_path;
};

// A fresh plug-in folder of the user's own (0700 throughout) holding
// ice/sample/ with a copy of the sample plug-in program and, when asked for,
// com/sample/ with a copy of the sample component library.
class PluginFolder
{
    QTemporaryDir m_root; // first: the sample folders lie in it

public:
    explicit PluginFolder(bool withComponent = false)
        : ice(m_root.filePath(QStringLiteral("ice/sample"))),
          com(m_root.filePath(QStringLiteral("com/sample")))
    {
        m_program = ice.path() + QStringLiteral("/sample");
        if (!m_root.isValid() || !QFile::setPermissions(m_root.path(), kOwner) ||
            !copyInto(QStringLiteral("ice"), QStringLiteral(QX_SAMPLE_PLUGIN), m_program) ||
            (withComponent && !copyInto(QStringLiteral("com"), QStringLiteral(QX_COM_SAMPLE_PLUGIN),
                                        com.path() + "/sample.so")))
            m_failure = "cannot make the plug-in folder " + m_root.path().toStdString();
    }

    const std::string& failure() const { return m_failure; }
    QString root() const { return m_root.path(); }
    QString program() const { return m_program; }

    SampleFolder ice;
    SampleFolder com;

private:
    static constexpr QFile::Permissions kOwner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    // Makes <core>/sample and copies the file there, all the owner's only.
    bool copyInto(const QString& core, const QString& file, const QString& copy) const
    {
        const QString folder = m_root.filePath(core);
        return QDir(m_root.path()).mkpath(core + QStringLiteral("/sample")) &&
               QFile::setPermissions(folder, kOwner) &&
               QFile::setPermissions(folder + QStringLiteral("/sample"), kOwner) && QFile::copy(file, copy) &&
               QFile::setPermissions(copy, kOwner);
    }

    QString m_program;
    std::string m_failure;
};

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Presses the left button at the screen point, moves to the second and lets go.
bool drag(const QPoint& from, const QPoint& to)
{
    const QString down = QStringLiteral("mousedown"), up = QStringLiteral("mouseup"),
                  move = QStringLiteral("mousemove");
    return xdotool({move, QString::number(from.x()), QString::number(from.y()), down, QStringLiteral("1"),
                    move, QString::number((from.x() + to.x()) / 2), QString::number((from.y() + to.y()) / 2),
                    move, QString::number(to.x()), QString::number(to.y()), up, QStringLiteral("1")});
}

bool click(const QPoint& at)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool isGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The x, y, width and height of the first geometry the plug-in read after
// the n-th event of the name (counting from 1); empty when there is none yet.
std::vector<int> geometryAfter(const Lines& events, const std::string& name, int n)
{
    int seen = 0;
    for (const std::string& line : events) {
        if (line == name)
            ++seen;
        int x = 0, y = 0, width = 0, height = 0;
        if (seen >= n && std::sscanf(line.c_str(), "getGeometry %d %d %d %d", &x, &y, &width, &height) == 4)
            return {x, y, width, height};
    }
    return {};
}

// The program's child process that runs the plug-in folder's copy of the
// sample; 0 when none came.
pid_t waitForPluginChild(QxAppTest::ConnectedProgram& program, const PluginFolder& folder)
{
    pid_t plugin = 0;
    QxTest::processEventsUntil(
        [&] {
            for (pid_t child : QxTest::runningChildrenOf(static_cast<pid_t>(program.program.pid()))) {
                const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(child));
                if (exe.symLinkTarget() == QFileInfo(folder.program()).canonicalFilePath())
                    plugin = child;
            }
            return plugin != 0;
        },
        60000);
    return plugin;
}

// The sample follows the session's display window: a drag of the window's
// bottom-right corner ends in onResize, and the geometry the plug-in reads
// then has the window's new size (still smaller than the Sender's desktop); a
// scroll of its view in onMove; the minimise button in onHide and onShow.
void expectWindowEvents(const SampleFolder& sample, WId window, QxAppTest::ConnectedProgram& program)
{
    ASSERT_TRUE(sample.waitFor("getGeometry ")) << sample.eventText();
    const QRect before = windowGeometry(window);
    ASSERT_FALSE(before.isEmpty());
    const int resizes = sample.count("onResize");
    // The frame follows the pointer: its bottom-right pixel ends under it.
    const QPoint corner = before.bottomRight() - QPoint(1, 1), target = corner + QPoint(100, 80);
    ASSERT_TRUE(drag(corner, target));
    ASSERT_TRUE(sample.waitFor("onResize", resizes + 1)) << sample.eventText() << program.mapped();
    const QRect resized = windowGeometry(window);
    EXPECT_EQ(QRect(before.topLeft(), target), resized);
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return geometryAfter(sample.events(), "onResize", resizes + 1).size() == 4; }, 60000))
        << sample.eventText();
    const std::vector<int> afterResize = geometryAfter(sample.events(), "onResize", resizes + 1);
    EXPECT_EQ(resized.width(), afterResize[2]) << sample.eventText();
    EXPECT_EQ(resized.height(), afterResize[3]) << sample.eventText();

    // The view scrolls when its horizontal scroll bar's trough is clicked: onMove, and the offset the
    // plug-in reads is the scroll bar's.
    const int moves = sample.count("onMove");
    ASSERT_TRUE(click(resized.topLeft() + QPoint(resized.width() - 60, resized.height() - 16)));
    ASSERT_TRUE(sample.waitFor("onMove", moves + 1)) << sample.eventText() << program.mapped();
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return geometryAfter(sample.events(), "onMove", moves + 1).size() == 4; }, 60000))
        << sample.eventText();
    EXPECT_GT(geometryAfter(sample.events(), "onMove", moves + 1)[0], 0) << sample.eventText();

    // The minimise button hides the window and shows it minimised.
    const int hides = sample.count("onHide"), shows = sample.count("onShow");
    ASSERT_TRUE(click(resized.topLeft() + QPoint(resized.width() - 65, 25)));
    EXPECT_TRUE(sample.waitFor("onHide", hides + 1)) << sample.eventText();
    EXPECT_TRUE(sample.waitFor("onShow", shows + 1)) << sample.eventText();
}

// The sample's script: one-way messages of 0 B, 1 B and 64 KiB, then a
// two-way one.
struct Script
{
    explicit Script(int seed)
        : oneWay{Bytes(), Bytes{static_cast<Ice::Byte>(seed)}, pattern(64 * 1024, seed)},
          twoWay(pattern(300, seed + 8))
    {
    }

    std::string text() const
    {
        std::string text;
        for (const Bytes& message : oneWay)
            text += "async " + hex(message) + "\n";
        return text + "sync " + hex(twoWay) + "\n";
    }

    std::vector<Bytes> oneWay;
    Bytes twoWay;
};

// The sample opened its channel of the type and sent the script: the
// Sender's channel end got every message byte-exact, and its
// echo of the two-way one came back.
void expectScriptSent(const SampleFolder& sample, ScriptedSender& sender, const Script& script,
                      const std::string& type)
{
    ASSERT_TRUE(sample.waitFor("sendMsgSync ")) << sample.eventText();
    EXPECT_EQ("sendMsgSync " + hex(script.twoWay) + " " + hex(script.twoWay), sample.last("sendMsgSync "));
    EXPECT_EQ(3, sample.count("sendMsgAsync ")) << sample.eventText();
    EXPECT_NE(std::string::npos, sample.last("channel ").find(" " + type + " ready 1")) << sample.eventText();
    // The Sender dispatches on a pool of threads, so the messages are
    // compared whole and byte for byte, not by their order of arrival.
    std::vector<Bytes> expected = script.oneWay;
    expected.push_back(script.twoWay);
    std::vector<Ice::ByteSeq> got = sender.channel().messages();
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(got == expected) << got.size() << " messages at the Sender";
}

// The window follows that many drags of its bottom-right corner.
void expectWindowFollowsDrags(WId window, int drags)
{
    for (int step = 1; step <= drags; ++step) {
        const QRect before = windowGeometry(window);
        ASSERT_FALSE(before.isEmpty());
        const QPoint corner = before.bottomRight() - QPoint(1, 1), target = corner + QPoint(20, 20);
        ASSERT_TRUE(drag(corner, target));
        EXPECT_TRUE(QxTest::processEventsUntil(
            [&] { return windowGeometry(window) == QRect(before.topLeft(), target); }, 30000))
            << "drag " << step << " left the window at " << windowGeometry(window).width() << "x"
            << windowGeometry(window).height();
    }
}

// Waits until that many receiver ends have connected to the Sender's channel
// end, which sends to the end that connected last.
bool waitForChannelEnds(ScriptedSender& sender, int ends)
{
    return QxTest::processEventsUntil([&] { return sender.channel().peerBindings() >= ends; }, 60000);
}

// The id of the channel the sample last took ("channel <id> <type> ...").
std::string lastChannel(const SampleFolder& sample)
{
    const std::string taken = sample.last("channel ");
    return taken.size() > 8 ? taken.substr(8, taken.find(' ', 8) - 8) : std::string();
}

// The Sender's one-way and two-way messages on its last channel reach the
// sample on that channel byte-exact, and the sample's answer (the bytes
// reversed) comes back to the Sender.
void expectSenderMessagesArrive(const SampleFolder& sample, ScriptedSender& sender, int seed)
{
    const std::string channel = lastChannel(sample);
    const Bytes oneWayIn = pattern(1000, seed), twoWayIn = pattern(64 * 1024, seed + 4);
    ASSERT_NO_THROW(sender.channel().sendMsgAsyncToReceiver(oneWayIn));
    Bytes answer;
    ASSERT_NO_THROW(answer = sender.channel().sendMsgSyncToReceiver(twoWayIn));
    EXPECT_TRUE(answer == Bytes(twoWayIn.rbegin(), twoWayIn.rend())) << answer.size() << " bytes answered";
    ASSERT_TRUE(sample.waitFor("onMsgAsync " + channel + " ")) << sample.eventText();
    EXPECT_EQ("onMsgAsync " + channel + " " + hex(oneWayIn), sample.last("onMsgAsync "));
    EXPECT_EQ("onMsgSync " + channel + " " + hex(twoWayIn), sample.last("onMsgSync "));
}

// Starts the program connected to the Sender with the plug-in folder; the
// display window, or 0 with the failure reported.
WId startWithPlugins(QxAppTest::ConnectedProgram& program, ScriptedSender& sender, const PluginFolder& folder)
{
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    return program.startConnectedTo(
        sender, QStringList{QStringLiteral("-Qxreceiver.Plugins.IsEnabled=1"),
                            QStringLiteral("-Qxreceiver.Plugins.Directory=") + folder.root()});
}

class EndToEndPluginProgramTest : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndPluginProgramTest, AnEchoPluginTalksWithTheSenderFollowsTheWindowAndEndsWithTheProgram)
{
    PluginFolder folder;
    ASSERT_EQ("", folder.failure());
    const Script script(3);
    ASSERT_TRUE(folder.ice.write("mode", "echo\n"));
    ASSERT_TRUE(folder.ice.write("script", script.text()));

    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram program;
    const WId window = startWithPlugins(program, sender, folder);
    ASSERT_NE(0u, window);

    // The program starts the plug-in as its child.
    const pid_t plugin = waitForPluginChild(program, folder);
    ASSERT_NE(0, plugin) << "no plug-in child\n" << program.mapped();

    // The plug-in takes the session, opens its channel and sends its script.
    expectScriptSent(folder.ice, sender, script, "SampleChannel");

    // The Sender's one-way and two-way messages on that channel reach the
    // plug-in byte-exact, and the plug-in's answer (the bytes reversed)
    // comes back to the Sender.
    ASSERT_TRUE(waitForChannelEnds(sender, 1)) << "the plug-in's channel never reached the Sender";
    const std::string channel = lastChannel(folder.ice);
    expectSenderMessagesArrive(folder.ice, sender, 5);

    // A channel the Sender opens is announced to the plug-in, which takes it
    // and gets the Sender's messages on it.
    ASSERT_NO_THROW(sender.createVirtualChannel("SenderChannel"));
    ASSERT_TRUE(waitForChannelEnds(sender, 2))
        << "the receiver's end of the Sender's channel never connected";
    ASSERT_TRUE(folder.ice.waitFor("onVirtualChannelCreated ")) << folder.ice.eventText();
    const std::string created = folder.ice.last("onVirtualChannelCreated ");
    const std::string senderChannel = created.substr(24, created.find(' ', 24) - 24);
    EXPECT_EQ("onVirtualChannelCreated " + senderChannel + " SenderChannel", created);
    EXPECT_NE(channel, senderChannel);
    // The sample logs a channel it took once its listener is in place.
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return folder.ice.count("channel " + senderChannel + " SenderChannel") == 1; }, 60000))
        << folder.ice.eventText();
    ASSERT_NO_THROW(sender.channel().sendMsgAsyncToReceiver(script.oneWay[1]));
    ASSERT_TRUE(folder.ice.waitFor("onMsgAsync " + senderChannel + " ")) << folder.ice.eventText();
    EXPECT_EQ("onMsgAsync " + senderChannel + " " + hex(script.oneWay[1]),
              folder.ice.last("onMsgAsync " + senderChannel));

    expectWindowEvents(folder.ice, window, program);

    program.expectCleanEnd();
    EXPECT_TRUE(folder.ice.waitFor("shutDown")) << folder.ice.eventText();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return isGone(plugin); }, 30000)) << "plug-in " << plugin;
}

} // namespace

namespace {

// A plug-in that stops reading its connection (every call to it blocks) holds
// neither the program nor the Sender: the window still follows the user, the
// Sender's two-way message fails once the plug-in time-out has passed, and
// SIGTERM ends the program with status 0, the plug-in stopped after the
// time-out of its shutDown. The time-out is the default one: it also bounds
// the plug-in's start-up, which takes seconds on a loaded machine.
TEST_F(EndToEndPluginProgramTest, ADeafPluginHoldsNeitherTheWindowNorTheSenderNorTheEnd)
{
    PluginFolder folder;
    ASSERT_EQ("", folder.failure());
    ASSERT_TRUE(folder.ice.write("mode", "deaf\n"));
    ASSERT_TRUE(folder.ice.write("script", "async 01\n"));

    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram program;
    const WId window = startWithPlugins(program, sender, folder);
    ASSERT_NE(0u, window);
    const pid_t plugin = waitForPluginChild(program, folder);
    ASSERT_NE(0, plugin) << "no plug-in child\n" << program.mapped();
    ASSERT_TRUE(folder.ice.waitFor("sendMsgAsync 01")) << folder.ice.eventText() << program.mapped();
    ASSERT_TRUE(waitForChannelEnds(sender, 1)) << "the plug-in's channel never reached the Sender";

    // The Sender's two-way message goes to the plug-in, which never answers
    // (a deaf plug-in's listeners block before they log).
    try {
        sender.channel().sendMsgSyncToReceiver({1, 2, 3});
        ADD_FAILURE() << "a deaf plug-in answered";
    } catch (const KvrCore::SessionException&) {
    }

    // Window events go to the plug-in without waiting for it: the window
    // keeps following the user's drags.
    expectWindowFollowsDrags(window, 3);

    program.expectCleanEnd();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return isGone(plugin); }, 30000)) << "plug-in " << plugin;
    EXPECT_EQ(0, folder.ice.count("shutDown")) << "the deaf plug-in ran its shutDown";
}

} // namespace

namespace {

const std::u16string kTypeLibraryKey =
    u"Software\\Classes\\TypeLib\\{46167F5F-1AFB-4DFE-9310-165C0273232E}\\1.0";
const char* const kSessionManagerId = "{33D6B555-5DC3-4176-B239-D7787EC33E4A}";

// Both kinds of plug-in in one program: the Ice plug-in program starts first
// and registers, then the component library loads in the program's process,
// finds the plug-in manager, registers, gets its key and the session manager,
// and opens a channel on which the Sender gets its messages byte-exact. It
// takes a channel the Sender opens and gets the Sender's messages byte-exact
// and answers. It follows the display window. (A channel has one plug-in end:
// the Ice plug-in only registers here, so that the Sender's channel is the
// library's; the Ice sample's echo runs in the test above.)
// The plug-in type library is registered for the user while the program runs
// and no longer after SIGTERM, which ends the program with status 0 after
// both plug-ins got shutDown.
TEST_F(EndToEndPluginProgramTest, AComponentPluginAfterAnIcePluginTalksWithTheSenderAndFollowsTheWindow)
{
    PluginFolder folder(true);
    ASSERT_EQ("", folder.failure());
    const Script script(4);
    ASSERT_TRUE(folder.ice.write("mode", "ok\n"));
    ASSERT_TRUE(folder.com.write("mode", "echo\n"));
    ASSERT_TRUE(folder.com.write("channel", "ComPluginChannel\n"));
    ASSERT_TRUE(folder.com.write("script", script.text()));

    // The program's registry hive is one the test reads.
    QxTest::TemporaryUserRegistry registry;
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram program;
    program.program.setEnvironmentValue(QStringLiteral("XDG_CONFIG_HOME"),
                                        QString::fromStdString(registry.configFolder()));
    const WId window = startWithPlugins(program, sender, folder);
    ASSERT_NE(0u, window);

    // The Ice plug-in first: it has registered before the library loads.
    const pid_t plugin = waitForPluginChild(program, folder);
    ASSERT_NE(0, plugin) << "no plug-in child\n" << program.mapped();
    ASSERT_TRUE(folder.com.waitFor("mode echo")) << folder.com.eventText() << program.mapped();
    ASSERT_TRUE(program.program.waitForLog(
        "ComPluginProcessManager::startPlugin(): plugin \"sample/sample.so\" started"));
    const std::string log = program.program.log();
    const size_t iceRegistered =
        log.find("IcePluginManager::doRegisterPlugin(): successfully registered the plugin");
    EXPECT_NE(std::string::npos, iceRegistered) << log;
    EXPECT_LT(iceRegistered,
              log.find("ComPluginProcessManager::startPlugin(): plugin \"sample/sample.so\" started"));

    // The library finds the manager, registers and gets the session manager.
    ASSERT_TRUE(folder.com.waitFor("createInterface ")) << folder.com.eventText() << program.mapped();
    EXPECT_EQ(1, folder.com.count("GetActiveObject CoPluginManager")) << folder.com.eventText();
    EXPECT_EQ(1, folder.com.count("registered")) << folder.com.eventText();
    EXPECT_EQ(std::string("getSupportedInterfaces ::KvrPlugin::IIceSessionManager,") + kSessionManagerId,
              folder.com.last("getSupportedInterfaces "));
    EXPECT_EQ(std::string("createInterface ") + kSessionManagerId, folder.com.last("createInterface "));
    EXPECT_TRUE(QxTest::TemporaryUserRegistry::keyExists(kTypeLibraryKey))
        << "the type library is not registered";

    // It opens its channel and sends its script.
    expectScriptSent(folder.com, sender, script, "ComPluginChannel");
    ASSERT_TRUE(waitForChannelEnds(sender, 1)) << "the library's channel never reached the Sender";

    // The library takes a channel the Sender opens; the Sender's one-way
    // and two-way messages on it reach the library byte-exact, and its
    // answer (the bytes reversed) comes back.
    ASSERT_NO_THROW(sender.createVirtualChannel("SenderChannel"));
    ASSERT_TRUE(waitForChannelEnds(sender, 2))
        << "the receiver's end of the Sender's channel never connected";
    ASSERT_TRUE(QxTest::processEventsUntil(
        [&] { return folder.com.last("channel ").find(" SenderChannel ready 1") != std::string::npos; },
        60000))
        << folder.com.eventText();
    expectSenderMessagesArrive(folder.com, sender, 6);

    expectWindowEvents(folder.com, window, program);

    program.expectCleanEnd();
    EXPECT_EQ(1, folder.ice.count("shutDown")) << folder.ice.eventText();
    EXPECT_EQ(1, folder.com.count("shutDown")) << folder.com.eventText();
    EXPECT_EQ(1, folder.com.count("plug-in object released")) << folder.com.eventText();
    EXPECT_FALSE(QxTest::TemporaryUserRegistry::keyExists(kTypeLibraryKey))
        << "the type library stays registered";
    EXPECT_EQ(std::string::npos, program.program.standardError().find("LeakSanitizer"))
        << program.program.standardError();
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return isGone(plugin); }, 30000)) << "plug-in " << plugin;
}

} // namespace

namespace {

// Starts the program with the sample component library in the mode (and the
// Ice plug-in only registering); returns the display window, 0 with the
// failure reported when the library did not open its channel.
WId startWithComponent(QxAppTest::ConnectedProgram& program, ScriptedSender& sender,
                       const PluginFolder& folder, const char* mode)
{
    if (!folder.ice.write("mode", "ok\n") || !folder.com.write("mode", std::string(mode) + "\n") ||
        !folder.com.write("script", "async 01\n")) {
        ADD_FAILURE() << "cannot write the plug-in files";
        return 0;
    }
    const WId window = startWithPlugins(program, sender, folder);
    if (window != 0 && !folder.com.waitFor("sendMsgAsync 01")) {
        ADD_FAILURE() << folder.com.eventText() << program.mapped();
        return 0;
    }
    if (window != 0 && !waitForChannelEnds(sender, 1)) {
        ADD_FAILURE() << "the library's channel never reached the Sender";
        return 0;
    }
    return window;
}

// A library that lets go of every receiver object it holds from inside a
// listener call: the program goes on following the Sender, and SIGTERM ends
// it with status 0 after the library got shutDown.
TEST_F(EndToEndPluginProgramTest, AComponentPluginThatLetsGoInsideAListenerEndsCleanly)
{
    PluginFolder folder(true);
    ASSERT_EQ("", folder.failure());
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram program;
    ASSERT_NE(0u, startWithComponent(program, sender, folder, "reentrant"));

    ASSERT_NO_THROW(sender.channel().sendMsgAsyncToReceiver({7, 8}));
    ASSERT_TRUE(folder.com.waitFor("let go of the receiver objects")) << folder.com.eventText();
    EXPECT_EQ(1, folder.com.count("onMsgAsync ")) << folder.com.eventText();

    program.expectCleanEnd();
    EXPECT_EQ(1, folder.com.count("shutDown")) << folder.com.eventText();
    EXPECT_EQ(1, folder.com.count("plug-in object released")) << folder.com.eventText();
}

// A library whose listener calls block (until its shutDown) holds neither the
// program's window nor its end: drags still move the window, and SIGTERM
// ends the program with status 0 after the library got shutDown.
TEST_F(EndToEndPluginProgramTest, ADeafComponentPluginHoldsNeitherTheWindowNorTheEnd)
{
    PluginFolder folder(true);
    ASSERT_EQ("", folder.failure());
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram program;
    const WId window = startWithComponent(program, sender, folder, "deaf");
    ASSERT_NE(0u, window);

    // The Sender's one-way message reaches a listener that blocks.
    ASSERT_NO_THROW(sender.channel().sendMsgAsyncToReceiver({1, 2, 3}));
    expectWindowFollowsDrags(window, 2);

    program.expectCleanEnd();
    EXPECT_EQ(1, folder.com.count("shutDown")) << folder.com.eventText();
    EXPECT_EQ(1, folder.com.count("plug-in object released")) << folder.com.eventText();
}

} // namespace
