// The receiver program against every remote operation of slice/, from the
// table generated at build time (SliceOperationTable.h) and the sides of
// ReceiverInterfaceSides.h:
//  - hold rows (suites HoldMatrix_<interface>): for each operation the
//    receiver calls on the scripted Sender, the Sender holds it; SIGTERM one
//    second into the hold (five in the sanitized build; past the display
//    window's showing, when it comes meanwhile) ends the program with status
//    0 within the bound, with no sanitizer report, and its GUI thread never
//    stalls over 0.5 s (4 s sanitized, GuiStalls.h) meanwhile (the program's stall watch, QX_GUI_STALL_WATCH).
//    The scenarios, in order: the connect with every device and stream
//    offered (media streams; the sound device is ALSA's null one), the same with a Sender that has no media
//    streams (createStreamControl does not exist: the legacy road of image
//    updates), and the same with the UDP transport offered. A row holds its
//    operation in the first scenario that calls it; an operation no scenario
//    calls is listed as such, with the scenarios tried and what would reach
//    it. Each scenario runs once per run (once per test process without
//    QX_MATRIX_SCENARIOS), when a row first asks for it, and notes the
//    calls. Once the program's clipboard is on, the test process copies a
//    text (a copy on the receiver's side): in each scenario's run, and in a
//    row while it waits for its call.
//  - flood rows (suites FloodMatrix_<interface>): each operation of a
//    servant the Sender reaches, called from 6 threads for 3 s (1 s
//    against the sanitized program: MatrixTable.h) with
//    alternating valid arguments, each thread over a connection of its own
//    to the program's listening port (6 connections; the program runs at the
//    network trace, whose log names the port): no stall over 0.5 s, the
//    backlog the flood left worked off within 3 s of its end, bounded
//    memory growth, and the end within the bound after SIGTERM. Every
//    flooded servant (the call-back object, the session, the clipboard's,
//    audio and smart-card device sessions, the media planes) is served on
//    that port too. The interface's own operations go first, while the
//    pairing that its bases' operations may undo still holds.
// Each row prints one "matrix-row:" line (MatrixRows.h): operation, case,
// exit time, longest stall, backlog time, memory growth.
// Needs an X display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "MatrixRows.h"
#include "MatrixTable.h"
#include "ReceiverInterfaceSides.h"
#include "ResidentMemory.h"
#include "SliceOperationTable.h"
#include "XDisplayTest.h"
#include "codecs/legacy/encoders/FenraEncoder.h"
#include "codecs/legacy/encoders/JpegLsPayloadEncoder.h"
#include "codecs/legacy/encoders/NcEncoder.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"
#include "support/FileLock.h"
#include "support/Gate.h"
#include "support/PrivatePcscd.h"
#include "support/ProgramBounds.h"
#include "support/ReadStallRelay.h"
#include "support/ScriptedSender.h"
#include "support/SmartcardRecords.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxMatrix::Interface;
using QxMatrix::InterfaceSide;
using QxMatrix::Operation;
using QxMatrix::Side;
using QxAppTest::residentKb;
using QxTest::OperationScript;
using QxTest::ScriptedSender;
using namespace QxMatrixRows;

// One program connected to one scripted Sender that offers every device and
// stream, with the program's stall watch on.
class MatrixProgram
{
public:
    explicit MatrixProgram(const QxTest::IceProperties& more = {}) : sender(withSsl(more))
    {
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerStreamControl();
        sender.offerAudio();
        sender.offerClipboard();
        sender.offerSmartcard();
        sender.script(ScriptedSender::mainName, "registerReceiver",
                      OperationScript().onCall([this](const Ice::Current& current) {
                          std::lock_guard<std::mutex> lock(m_mutex);
                          m_connection = current.con;
                      }));
        connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
        // A sound device for the audio device session: ALSA's "default" PCM
        // of the program's home is the null device, which takes what it is
        // given as fast as it comes.
        std::ofstream(connected.program.path(".asoundrc").toStdString()) << "pcm.!default { type null }\n";
        if (QxTest::programIsSanitized()) {
            // The sanitized program keeps what it frees in quarantine, 256 MB
            // by default, which a flood of answers (the smart-card requests'
            // 16 kB buffers) fills to the brim, close to the memory bound:
            // a quarter of it leaves the bound room for what the program
            // itself keeps.
            const QString options = qEnvironmentVariable("ASAN_OPTIONS");
            connected.program.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"),
                                                  (options.isEmpty() ? QString() : options + ":") +
                                                      QStringLiteral("quarantine_size_mb=64"));
        }
    }
    ~MatrixProgram() { release->open(); }

    // The Sender holds the operation of the object (at most 60 s) and counts
    // its calls.
    void hold(const std::string& object, const std::string& operation)
    {
        auto gate = release;
        auto count = arrived;
        sender.script(object, operation, OperationScript().onCall([gate, count](const Ice::Current&) {
            ++*count;
            gate->wait(60s);
        }));
    }

    // Starts the program; for a hold, with an invocation time-out past the
    // Sender's hold; for a flood, at the network trace, whose log names the
    // ports it listens on.
    void start(bool forAHold = true)
    {
        QStringList arguments;
        if (forAHold)
            arguments << QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000");
        else
            arguments << QStringLiteral("--Ice.Trace.Network=1");
        connected.start("127.0.0.1:" + std::to_string(sender.port()), caption(), arguments);
    }
    QString caption() const { return QStringLiteral("Matrix %1").arg(sender.port()); }

    // Connected, its window shown and the connect's last step reached (by
    // default the media streams started).
    bool waitForConnected(const std::function<bool(ScriptedSender&)>& settled = mediaStarted)
    {
        if (!connected.program.waitForLog("Status: Connected", QxAppTest::ConnectedProgram::startUpWaitMs))
            return false;
        if (QxTest::waitForVisibleWindow(connected.program.pid(), caption()) == WId(0))
            return false;
        return QxTest::processEventsUntil([&] { return settled(sender); }, 60000);
    }
    static bool mediaStarted(ScriptedSender& sender) { return sender.log().count("vid7", "start") > 0; }

    // A copy on the receiver's side, once the program's clipboard is on
    // (looked for in its log at most every 200 ms): the program announces
    // it to the Sender (setClipboardTypes). Without it the shared display's
    // clipboard holds whatever another test's program left there, or
    // nothing, and the scenarios' calls would depend on that. This test
    // process owns the copy and answers the program's reads while it turns
    // its event loop.
    void copyOnceTheClipboardIsOn()
    {
        const bool lookNow = !m_copied && (!m_lookedForClipboard.isValid() || m_lookedForClipboard.hasExpired(200));
        if (lookNow) {
            m_lookedForClipboard.start();
            if (connected.program.log().find("ClipboardDeviceSessionIce: clipboard enabled") != std::string::npos) {
                QGuiApplication::clipboard()->setText(QStringLiteral("copied beside %1").arg(caption()));
                m_copied = true;
            }
        }
    }

    // Where the copy stands, for a failure message.
    std::string copyState() const
    {
        if (!m_copied)
            return "the test has not copied";
        return QGuiApplication::clipboard()->ownsClipboard() ? "the test copied and still holds the clipboard"
                                                             : "the test copied; another client holds the clipboard";
    }

    // SIGTERM: the time to the end, which is to be clean (status 0, no
    // sanitizer report) and within the bound; a program that waits for a
    // held call waits out the hold (60 s).
    long terminate() { return terminateChecked(connected, 60000); }

    // The longest stall of the GUI thread since the log's offset, each
    // within the bound.
    int longestStallSince(size_t from) { return QxMatrixRows::longestStallSince(connected, from); }

    // The Sender's proxy of the session's call-back object.
    Ice::ObjectPrx callBack()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return connected.callBackOver(m_connection);
    }

    static QxTest::IceProperties withSsl(QxTest::IceProperties more)
    {
        for (const auto& property : QxAppTest::sslProperties())
            more.insert(property);
        return more;
    }

    ScriptedSender sender;
    QxAppTest::ConnectedProgram connected;
    const std::shared_ptr<QxTest::Gate> release = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<std::atomic<int>> arrived = std::make_shared<std::atomic<int>>(0);

private:
    std::mutex m_mutex;
    Ice::ConnectionPtr m_connection;
    QElapsedTimer m_lookedForClipboard;
    bool m_copied = false;
};

// A road of the connect the hold rows run the program on: what the Sender
// is scripted to do beyond the offers of MatrixProgram, and the call that
// shows the connect has gone its whole way.
struct Scenario
{
    const char* name;
    std::function<void(ScriptedSender&)> arrange;
    std::function<bool(ScriptedSender&)> settled;
};

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> list = {
        {"media-stream connect", [](ScriptedSender&) {}, &MatrixProgram::mediaStarted},
        // An older Sender: the session asks for image updates instead.
        {"legacy road",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::mainName, "createStreamControl", OperationScript().notExist());
         },
         [](ScriptedSender& sender) {
             return sender.log().count(ScriptedSender::displayName, "requestImageUpdate") > 0;
         }},
        {"UDP transport",
         [](ScriptedSender& sender) {
             sender.script(ScriptedSender::mainName, "getTransportCapabilities",
                           OperationScript().answer(std::string("transportype:keloudp;transporttype:tcp")));
         },
         &MatrixProgram::mediaStarted},
    };
    return list;
}

// The file where the test processes of one run share what a scenario calls
// (QX_MATRIX_SCENARIOS names their folder; scripts/test makes a fresh one
// for each run): one line a call, for the program that the tests start.
// Empty without the variable: each process then runs the scenario itself.
std::string scenarioRecord(const Scenario& scenario)
{
    const QString folder = qEnvironmentVariable("QX_MATRIX_SCENARIOS");
    if (folder.isEmpty())
        return {};
    const std::string program = QxTest::timedReceiverProgram().toStdString();
    std::string name = std::to_string(std::hash<std::string>()(program)) + "-" + scenario.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    return folder.toStdString() + "/" + name + ".calls";
}

// The calls ("object.operation") the scenario makes: the connect up to its
// last step and 3 s past it. Made once per run (once per test process
// without a shared record), when first asked for; none when the connect did
// not go its way (a failure of the row that asked).
const std::set<std::string>& scenarioCalls(const Scenario& scenario)
{
    static std::map<const Scenario*, std::set<std::string>> made;
    const auto found = made.find(&scenario);
    if (found != made.end())
        return found->second;
    std::set<std::string>& calls = made[&scenario];
    // One process of the run makes the record; the others wait for it on
    // its lock and read it.
    const std::string record = scenarioRecord(scenario);
    QxTest::FileLock lock;
    if (!record.empty()) {
        if (!lock.take(record + ".lock")) {
            ADD_FAILURE() << "the lock of " << record << " could not be taken";
            return calls;
        }
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                calls.insert(line);
        if (!calls.empty())
            return calls;
    }
    MatrixProgram program;
    scenario.arrange(program.sender);
    program.start();
    if (!program.waitForConnected(scenario.settled)) {
        ADD_FAILURE() << "the scenario (" << scenario.name << ") did not go its way\n"
                      << program.connected.mapped();
        return calls;
    }
    QxTest::processEventsUntil(
        [&] {
            program.copyOnceTheClipboardIsOn();
            return false;
        },
        3000);
    std::set<std::string> seen;
    for (const QxTest::SenderCall& call : program.sender.log().calls())
        seen.insert(call.object + "." + call.operation);
    program.terminate();
    std::cout << "matrix-scenario: " << scenario.name << " calls";
    for (const std::string& call : seen)
        std::cout << " " << call;
    std::cout << std::endl;
    if (!record.empty()) {
        const std::string written = record + ".new";
        {
            std::ofstream out(written);
            for (const std::string& call : seen)
                out << call << "\n";
        }
        std::rename(written.c_str(), record.c_str());
    }
    calls = std::move(seen);
    return calls;
}

// The first scenario that calls the operation of the object; null when none does.
const Scenario* scenarioCalling(const std::string& object, const std::string& operation)
{
    if (object.empty())
        return nullptr;
    for (const Scenario& scenario : scenarios())
        if (scenarioCalls(scenario).count(object + "." + operation))
            return &scenario;
    return nullptr;
}

std::string scenarioNames()
{
    std::string names;
    for (const Scenario& scenario : scenarios())
        names += (names.empty() ? "" : ", ") + std::string(scenario.name);
    return names;
}

// What reaches an operation where it is not what reaches the rest of its
// interface (ReceiverInterfaceSides.h): another road of the connect, another
// part of the program, or nothing (the program never makes the call).
const char* reachedBy(const InterfaceSide& side, const std::string& operation)
{
    static const char* const never = "nothing: the program never makes this call";
    static const char* const resized = "a resolution change asked for by an automation client's virtual display";
    static const std::map<std::string, const char*> roads = {
        {"ICodecIntf::getCodec", never},
        {"ICodecIntf::getQualityFactor", never},
        {"ISenderDisplayIntf::setDisplayProperties", resized},
        {"ISenderDisplayIntf::setDisplays", resized},
        {"ISenderDisplayIntf::setDesiredBandwidth", never},
        {"ISenderIntf::getQxsVersion", never},
        {"ISenderIntf::getQxsOS", never},
        {"ISenderIntf::getQxsModel", never},
        {"ISenderIntf::registerReceiverAsProxy", "the connect through a gateway router"},
        {"ISenderSecurityIntf::EnableKeloUdpTransport", never},
        {"ISenderSecurityIntf::registerReceiverAsProxy", "the connect through a gateway router"},
    };
    const auto road = roads.find(shortName(side.typeId) + "::" + operation);
    return road != roads.end() ? road->second : side.reachedBy;
}

class HoldRow : public QxAppTest::XDisplayTest
{
public:
    HoldRow(const InterfaceSide& side, const Operation& operation) : m_side(side), m_operation(operation) {}

    void TestBody() override
    {
        const std::string row = shortName(m_side.typeId) + "::" + m_operation.name;
        const std::string object = m_side.peerObject;
        const Scenario* scenario = scenarioCalling(object, m_operation.name);
        if (!scenario) {
            const std::string why =
                object.empty() ? "no scripted peer" : "not called in the scenarios (" + scenarioNames() + ")";
            const char* road = reachedBy(m_side, m_operation.name);
            std::cout << "matrix-row: " << row << " | hold | " << why << "; reached by: " << road << std::endl;
            GTEST_SKIP() << row << ": " << why << "; reached by " << road;
        }
        MatrixProgram program;
        scenario->arrange(program.sender);
        program.hold(object, m_operation.name);
        program.start();
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] {
                program.copyOnceTheClipboardIsOn();
                return program.arrived->load() > 0;
            },
            QxAppTest::ConnectedProgram::startUpWaitMs))
            << row << " never arrived (" << program.copyState() << ")\n" << program.connected.mapped();
        // The display window's making and first drawing are GUI work of the
        // connect's own: when the window comes meanwhile, the measure starts
        // once it is shown.
        QxTest::waitForVisibleWindow(program.connected.program.pid(), program.caption(), kWindowAfterArrivalMs);
        const size_t heldFrom = program.connected.program.log().size();
        QxTest::processEventsUntil([] { return false; }, kHoldBeforeSigtermMs);
        RowFigures figures;
        figures.exitMs = program.terminate();
        figures.longestStallMs = program.longestStallSince(heldFrom);
        printRow(row, std::string("hold (") + scenario->name + ")", figures);
    }

private:
    const InterfaceSide& m_side;
    const Operation& m_operation;
};

// Registers the hold rows: one suite per interface the receiver calls on a
// peer, one test per operation (its bases' included).
const bool holdRowsRegistered = [] {
    for (const InterfaceSide& side : QxMatrix::interfaceSides()) {
        const Interface* interface = interfaceNamed(side.typeId);
        if (!interface || (side.side != Side::CalledOnPeer && side.side != Side::Both))
            continue;
        // Interfaces without a scripted peer only list their rows: their
        // suites share processes with other small suites.
        const std::string suite =
            (std::string(side.peerObject).empty() ? "HoldMatrixListed_" : "HoldMatrix_") + shortName(side.typeId);
        for (const Operation* operation : allOperations(*interface)) {
            ::testing::RegisterTest(suite.c_str(), operation->name, nullptr, nullptr, __FILE__, __LINE__,
                                    [&side, operation]() -> QxAppTest::XDisplayTest* {
                                        return new HoldRow(side, *operation);
                                    });
        }
    }
    return true;
}();

// The protocol the private pcscd's card speaks, as the smart-card row found
// it (the reader requests that transmit name it).
std::atomic<uint32_t> smartcardProtocol{0};

// What a flood row needs besides the connect, arranged before the program
// starts: an empty text when it is in place, else what is missing (the row
// is skipped). What it made is kept until the row's end.
using Arrangement = std::function<std::string(MatrixProgram&, std::shared_ptr<void>& kept)>;

// What the Sender reaches of a servant interface, once connected (null
// while it cannot), and what the program needs for it.
using TargetOf = std::function<Ice::ObjectPrx(MatrixProgram&)>;
struct FloodTarget
{
    TargetOf target;
    Arrangement arrange;
};

// The servants the flood rows call, keyed by interface: the object of that
// identity on the program's listening port. The servants not named here
// are listed with what would reach them.
const std::map<std::string, FloodTarget>& floodTargets()
{
    // The program's smart-card service: a private pcscd with a virtual
    // reader and a card in it.
    static const Arrangement cardReader = [](MatrixProgram& p, std::shared_ptr<void>& kept) {
        const std::string missing = PrivatePcscd::missing();
        if (!missing.empty())
            return missing;
        auto pcscd = std::make_shared<PrivatePcscd>();
        kept = pcscd;
        std::string failed = pcscd->start();
        if (failed.empty())
            failed = pcscd->insertCard();
        unsigned long protocol = 0;
        if (failed.empty() && pcscd->transmitDirectly({0x00, 0xA4, 0x04, 0x00, 0x00}, &protocol).empty())
            failed = "the card does not answer";
        if (!failed.empty()) {
            ADD_FAILURE() << "the private pcscd: " << failed;
            return "the private pcscd: " + failed;
        }
        smartcardProtocol = SmartcardFilter::PcscMapping::protocolFromPcsc(protocol);
        p.connected.program.setEnvironmentValue(QStringLiteral("PCSCLITE_CSOCK_NAME"),
                                                QString::fromStdString(PrivatePcscd::socketPath()));
        return std::string();
    };
    static const Arrangement nothing = [](MatrixProgram&, std::shared_ptr<void>&) { return std::string(); };
    static const std::map<std::string, FloodTarget> targets = {
        {"::Receiver::IReceiverIntf", {[](MatrixProgram& p) { return p.callBack(); }, nothing}},
        {"::KvrCore::ReceiverSessionIceIntf",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.session().peer()); }, nothing}},
        {"::KvrClipboard::ClipboardDeviceSessionIceIntf",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.clipboard().peer()); }, nothing}},
        {"::KvrAudio::PhysicalAudioDeviceSessionIceIntf",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.audio().peer()); }, nothing}},
        {"::Smartcard::ISmartcardDeviceTransport",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.smartcard().peer()); }, cardReader}},
        {"::MediaStream::IMediaPlane",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.streams().videoPlane()); }, nothing}},
        {"::MediaStream::ICursorMediaPlane",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.streams().cursorPlane()); }, nothing}},
        {"::MediaStream::INotificationPlane",
         {[](MatrixProgram& p) { return Ice::ObjectPrx(p.sender.streams().notificationPlane()); }, nothing}},
    };
    return targets;
}

// The rectangles of the image-update flood: 16 x 16, one coded with each
// legacy codec the Sender has an encoder for (a colour of its own each).
struct CodedRectangle
{
    KvrCodec::ImageCodec codec;
    Ice::ByteSeq payload;
};
const std::vector<CodedRectangle>& codedRectangles()
{
    static const std::vector<CodedRectangle> rectangles = [] {
        constexpr int side = 16;
        const auto pixels = [](uint32_t colour) {
            std::vector<uint32_t> made(side * side);
            for (size_t k = 0; k < made.size(); ++k)
                made[k] = colour ^ static_cast<uint32_t>(k % side); // a fine gradient the coders must keep
            return made;
        };
        const auto bytes = [](const std::vector<uint8_t>& coded) { return Ice::ByteSeq(coded.begin(), coded.end()); };
        std::vector<CodedRectangle> made;
        std::vector<uint32_t> raw = pixels(0x00336699);
        const auto* rawBytes = reinterpret_cast<const uint8_t*>(raw.data());
        made.push_back({KvrCodec::Raw, Ice::ByteSeq(rawBytes, rawBytes + raw.size() * 4)});
        made.push_back({KvrCodec::Nc, bytes(NcEncoder().encode(pixels(0x00993366).data(), side, side, side))});
        made.push_back({KvrCodec::Fenra, bytes(FenraEncoder().encode(pixels(0x00669933).data(), side, side, side))});
        made.push_back({KvrCodec::JpegLs, bytes(JpegLsPayloadEncoder::encode(pixels(0x00cc6633).data(), side, side,
                                                                             side, 0, 1))});
        return made;
    }();
    return rectangles;
}

// Arguments written by hand, keyed by operation, where the generated ones
// would not be valid: rectangles drawn inside the frame with the legacy
// codecs by turns, display sizes a screen can have, an update's end that
// counts the rectangles sent (none), sound formats and chunks a Sender
// plays, and reader requests a Sender passes on (a SELECT, a state query).
const std::map<std::string, QxMatrix::Caller>& handWrittenCalls()
{
    static const std::map<std::string, QxMatrix::Caller> calls = {
        {"IReceiverIntf::putImageUpdate",
         [](const Ice::ObjectPrx& target, int i) {
             const CodedRectangle& rectangle = codedRectangles()[static_cast<size_t>(i) % codedRectangles().size()];
             const short x = static_cast<short>(16 * (i % 4)), y = static_cast<short>(16 * (i / 4 % 4));
             return Receiver::IReceiverIntfPrx::uncheckedCast(target)->begin_putImageUpdate(
                 rectangle.codec, x, y, 16, 16, rectangle.payload);
         }},
        {"IReceiverIntf::endImageUpdate",
         [](const Ice::ObjectPrx& target, int) {
             return Receiver::IReceiverIntfPrx::uncheckedCast(target)->begin_endImageUpdate(0);
         }},
        {"IReceiverIntf::changeDisplayResolution",
         [](const Ice::ObjectPrx& target, int i) {
             Sender::IDisplayPropertiesPtr size = new Sender::IDisplayProperties(i % 2 ? 1024 : 800, i % 2 ? 768 : 600);
             return Receiver::IReceiverIntfPrx::uncheckedCast(target)->begin_changeDisplayResolution(size);
         }},
        {"PhysicalAudioDeviceSessionIceIntf::openStream",
         [](const Ice::ObjectPrx& target, int i) {
             return KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx::uncheckedCast(target)->begin_openStream(
                 static_cast<short>(i % 2 ? 1 : 2), 16, i % 2 ? 44100 : 22050);
         }},
        {"PhysicalAudioDeviceSessionIceIntf::setStreamFormat",
         [](const Ice::ObjectPrx& target, int i) {
             return KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx::uncheckedCast(target)->begin_setStreamFormat(
                 static_cast<short>(i % 2 ? 1 : 2), 16, i % 2 ? 44100 : 22050);
         }},
        {"PhysicalAudioDeviceSessionIceIntf::appendToStream",
         [](const Ice::ObjectPrx& target, int i) {
             // 10 ms of 16-bit stereo at 22050 Hz, a quiet square wave.
             Ice::ByteSeq chunk(220 * 4);
             for (size_t k = 0; k < chunk.size(); k += 2)
                 chunk[k + 1] = static_cast<Ice::Byte>((k / 40 + static_cast<size_t>(i)) % 2 ? 0x10 : 0xf0);
             return KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx::uncheckedCast(target)->begin_appendToStream(chunk);
         }},
        {"ISmartcardDeviceTransport::deviceRequest",
         [](const Ice::ObjectPrx& target, int i) {
             using namespace SmartcardFilter;
             std::vector<uint8_t> request;
             if (i % 2) {
                 static const std::vector<uint8_t> select = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00,
                                                             0x00, 0x00, 0x03, 0x10, 0x10};
                 std::vector<uint8_t> input(8);
                 writeU32(input.data(), smartcardProtocol.load());
                 writeU32(input.data() + 4, 8);
                 input.insert(input.end(), select.begin(), select.end());
                 request = QxTest::smartcardRequest(static_cast<uint32_t>(i), kIoctlSmartcardTransmit, input, 8 + 258);
             } else {
                 request = QxTest::smartcardRequest(static_cast<uint32_t>(i), kIoctlSmartcardGetState, {}, 4);
             }
             return Smartcard::ISmartcardDeviceTransportPrx::uncheckedCast(target)->begin_deviceRequest(
                 Ice::ByteSeq(request.begin(), request.end()));
         }},
    };
    return calls;
}

// Operations whose calls each come back to the Sender as an answer of their
// own once the program has done their work (after their dispatch): the
// Sender's count of those answers. A flood of them is worked off when every
// call has its answer.
using AnswerCount = std::function<size_t(MatrixProgram&)>;
const std::map<std::string, AnswerCount>& answeredOperations()
{
    static const std::map<std::string, AnswerCount> answered = {
        {"ISmartcardDeviceTransport::deviceRequest",
         [](MatrixProgram& p) { return p.sender.smartcard().count("deviceResponse"); }},
    };
    return answered;
}

// Log lines that show a flood reached what it is to exercise, keyed by
// operation: each of the texts is in the program's log after the flood.
const std::map<std::string, std::vector<std::string>>& floodEffects()
{
    static const std::map<std::string, std::vector<std::string>> effects = {
        // The rectangles were drawn, and the codec changed to each codec.
        {"IReceiverIntf::putImageUpdate",
         [] {
             std::vector<std::string> lines;
             for (const CodedRectangle& rectangle : codedRectangles())
                 lines.push_back("ReceiverSession::onCodecChanged - new codecType = " +
                                 std::to_string(static_cast<int>(rectangle.codec)) + ",");
             return lines;
         }()},
    };
    return effects;
}

// Operations flooded last: those that end the session the target belongs
// to, and the update's end, which waits for the display's paint on the
// connection's dispatch (the other operations would wait behind it). A
// flood of virtual channels whose Sender ends do not exist ends the session
// too: the connection's status check finds a channel without its remote
// end and disconnects, and the rows after it would flood a closed session.
bool floodedLast(const std::string& operation)
{
    return operation == "disconnect" || operation == "reconnect" || operation == "disconnectRemoteSession" ||
           operation == "createVirtualChannel" || operation == "endImageUpdate";
}

// The flood's threads, each over a connection of its own.
constexpr int kFloodThreads = 6;

class FloodRow : public QxAppTest::XDisplayTest
{
public:
    FloodRow(const InterfaceSide& side, const FloodTarget& target) : m_side(side), m_target(target) {}

    void TestBody() override
    {
        const std::string name = shortName(m_side.typeId);
        std::shared_ptr<void> arranged; // outlives the program
        MatrixProgram program;
        const std::string missing = m_target.arrange(program, arranged);
        if (!missing.empty())
            GTEST_SKIP() << name << ": " << missing;
        program.start(false);
        ASSERT_TRUE(program.waitForConnected()) << program.connected.mapped();
        Ice::ObjectPrx target;
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return bool(target = m_target.target(program)); }, 30000))
            << "the Sender has no proxy of the receiver's " << name << "\n" << program.connected.mapped();
        // The proxies the flood's threads call through: the object on the
        // program's listening port, over a connection of its own each.
        const Ice::ObjectPrx own =
            program.connected.onItsOwnPort(program.sender.communicator(), target->ice_getIdentity());
        ASSERT_TRUE(own) << name << " " << Ice::identityToString(target->ice_getIdentity())
                         << " does not answer on the program's listening port\n"
                         << program.connected.mapped();
        std::vector<Ice::ObjectPrx> connections;
        std::set<Ice::ConnectionPtr> distinct;
        for (int t = 0; t < kFloodThreads; ++t) {
            connections.push_back(own->ice_connectionId("flood" + std::to_string(t)));
            distinct.insert(connections.back()->ice_getConnection());
        }
        ASSERT_EQ(distinct.size(), size_t(kFloodThreads)) << "connections of the flood's threads";
        const Interface& interface = *interfaceNamed(m_side.typeId);
        std::vector<const Operation*> operations = allOperations(interface);
        std::stable_partition(operations.begin(), operations.end(), [&](const Operation* o) {
            return std::any_of(interface.operations.begin(), interface.operations.end(),
                               [o](const Operation& own) { return &own == o; });
        });
        std::stable_partition(operations.begin(), operations.end(),
                              [](const Operation* o) { return !floodedLast(o->name); });
        for (const Operation* operation : operations) {
            const std::string row = name + "::" + operation->name;
            SCOPED_TRACE(row);
            const auto written = handWrittenCalls().find(row);
            const QxMatrix::Caller& call = written != handWrittenCalls().end() ? written->second : operation->call;
            ASSERT_TRUE(call) << row << " has neither generated nor hand-written arguments";
            const auto answers = answeredOperations().find(row);
            const auto answered = [&] {
                return answers != answeredOperations().end() ? answers->second(program) : size_t(0);
            };
            const size_t answeredBefore = answered();
            const size_t from = program.connected.program.log().size();
            const long before = residentKb(program.connected.program.pid());
            std::vector<Ice::AsyncResultPtr> drained;
            const long sent = flood(connections, call, &drained);
            // The receiver answers the calls still on their way at the
            // flood's end, works off what the flood left queued on each
            // connection (its dispatch is serialized per connection), and
            // the work the calls left behind their dispatch, before the
            // figures are taken, so that they belong to this operation.
            const auto drainStart = std::chrono::steady_clock::now();
            for (const Ice::ObjectPrx& connection : connections)
                drained.push_back(connection->begin_ice_ping());
            const bool drainedInTime = QxTest::processEventsUntil(
                [&] {
                    return std::all_of(drained.begin(), drained.end(),
                                       [](const Ice::AsyncResultPtr& ping) { return ping->isCompleted(); }) &&
                           (answers == answeredOperations().end() ||
                            answered() - answeredBefore >= static_cast<size_t>(sent));
                },
                60000);
            RowFigures figures;
            figures.backlogMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - drainStart)
                                                      .count());
            figures.rssGrowthKb = residentKb(program.connected.program.pid()) - before;
            figures.longestStallMs = program.longestStallSince(from);
            EXPECT_TRUE(drainedInTime) << "the flood's backlog not worked off within 60 s; answers "
                                       << answered() - answeredBefore << " of " << sent;
            EXPECT_LE(figures.backlogMs, kBacklogBoundMs) << "ms to work off the flood's backlog";
            EXPECT_LE(figures.rssGrowthKb, kRssBoundKb) << "kB more resident memory after the flood";
            const auto effects = floodEffects().find(row);
            if (effects != floodEffects().end()) {
                const std::string log = program.connected.program.log();
                for (const std::string& effect : effects->second)
                    EXPECT_NE(log.find(effect, from), std::string::npos) << effect << " not in the log";
            }
            printRow(row, "flood of " + std::to_string(sent) + " calls", figures);
        }
        RowFigures end;
        end.exitMs = program.terminate();
        printRow(name, "end after the floods", end);
    }

private:
    const InterfaceSide& m_side;
    const FloodTarget& m_target;
};

// Registers the flood rows: one suite per servant interface the Sender
// reaches; those it does not reach are listed.
const bool floodRowsRegistered = [] {
    for (const InterfaceSide& side : QxMatrix::interfaceSides()) {
        if (side.side != Side::Served && side.side != Side::Both)
            continue;
        const auto target = floodTargets().find(side.typeId);
        const std::string suite = "FloodMatrix_" + shortName(side.typeId);
        if (target == floodTargets().end()) {
            ::testing::RegisterTest("FloodMatrixListed", shortName(side.typeId).c_str(), nullptr, nullptr, __FILE__,
                                    __LINE__,
                                    [&side]() -> ::testing::Test* {
                                        return new UnreachedRow(side, "not reached by the scripted Sender");
                                    });
            continue;
        }
        ::testing::RegisterTest(suite.c_str(), "AllOperations", nullptr, nullptr, __FILE__, __LINE__,
                                [&side, target]() -> QxAppTest::XDisplayTest* {
                                    return new FloodRow(side, target->second);
                                });
    }
    return true;
}();

// A Sender that stops reading what the receiver sends, as one that hangs,
// while the user types, moves the mouse, turns the wheel and resizes the
// window for 5 s: the GUI thread never stalls over 0.5 s, and SIGTERM then
// ends the program within the bound.
class EndToEndStoppedReaderMatrix : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndStoppedReaderMatrix, InputAndResizeKeepTheGuiThreadTurningAndSigtermEndsTheProgram)
{
    QxTest::ReadStallRelay relay;
    MatrixProgram program({{"ScriptedSender.PublishedEndpoints", "ssl -h 127.0.0.1 -p " + std::to_string(relay.port())}});
    relay.passTo(program.sender.port());
    program.connected.start("127.0.0.1:" + std::to_string(relay.port()), program.caption(),
                            {QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000")});
    ASSERT_TRUE(program.waitForConnected()) << program.connected.mapped();
    ASSERT_TRUE(program.connected.waitForKeyboardAndMouse(program.sender));
    const WId window = QxTest::waitForVisibleWindow(program.connected.program.pid(), program.caption());
    ASSERT_NE(window, WId(0));
    relay.stopReading();
    const size_t from = program.connected.program.log().size();
    const QString id = QString::number(window);
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        const QString size = QString::number(600 + 40 * (i % 5));
        for (const QStringList& step :
             {QStringList{"windowfocus", id}, QStringList{"key", "--window", id, "a", "b", "Return"},
              QStringList{"mousemove", "--window", id, QString::number(50 + i % 200), "60"},
              QStringList{"click", "--window", id, i % 2 ? "4" : "5"}, QStringList{"windowsize", id, size, size}})
            QProcess::execute(QStringLiteral("xdotool"), step);
    }
    RowFigures figures;
    figures.longestStallMs = program.longestStallSince(from);
    figures.exitMs = program.terminate();
    printRow("the Sender stops reading", "input and resizing for 5 s", figures);
}

// Every interface of slice/ has its side, and every side names an interface
// of slice/; a peer object names one the scripted Sender serves.
TEST(SliceMatrixTable, EveryInterfaceHasASide)
{
    for (const Interface& interface : QxMatrix::interfaces()) {
        EXPECT_NE(sideOf(interface.typeId), nullptr)
            << interface.typeId << " is not in ReceiverInterfaceSides.h: say which side of the receiver it is on";
    }
    for (const InterfaceSide& side : QxMatrix::interfaceSides()) {
        EXPECT_NE(interfaceNamed(side.typeId), nullptr) << side.typeId << " is not an interface of slice/";
        if (side.side != Side::Base) {
            EXPECT_STRNE(side.reachedBy, "") << side.typeId << ": what reaches it?";
        }
    }
    EXPECT_TRUE(holdRowsRegistered);
    EXPECT_TRUE(floodRowsRegistered);
    for (const auto& written : handWrittenCalls()) {
        EXPECT_TRUE(std::any_of(QxMatrix::interfaces().begin(), QxMatrix::interfaces().end(), [&](const Interface& i) {
            return std::any_of(i.operations.begin(), i.operations.end(), [&](const Operation& o) {
                return shortName(i.typeId) + "::" + o.name == written.first;
            });
        })) << written.first << " is not an operation of slice/";
    }
}

} // namespace
