// The receiver program's clipboard on the X display, end to end, with xclip
// as the local program and the scripted Sender's clipboard session: a local
// copy is announced to the Sender as 13 and 1 and its select receives the
// text as UTF-16LE; the Sender's text pastes exactly, and a second paste asks
// the Sender nothing; large text crosses byte-exact both ways (with a
// Sender of version 1 and of version 0), a BMP
// byte-exact and a PNG pixel-exact; while a Sender
// withholds a select's data, keys typed into the display window still reach
// it, and the paste ends empty after the program's bound. Needs an X display
// (scripts/test starts Xvfb), xclip and xdotool.
#include "ConnectedProgram.h"
#include "XDisplayTest.h"
#include "platform/ClipboardDocumentCodec.h"
#include "platform/ClipboardPngCodec.h"
#include "support/ClipboardCallWaits.h"
#include "support/ClipboardTestImages.h"
#include "support/XLockModifiers.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using QxTest::ScriptedClipboardSession;
using QxTest::ScriptedSender;

// Text in many lines, with characters outside the BMP.
std::string mixedText(size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "z\xc3\xa9\xf0\x9f\x98\x80 " + std::to_string(line) + "\n";
    return text;
}

class EndToEndClipboardX11ProgramTest : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "no X display for the program";
        if (::access("/usr/bin/xclip", X_OK) != 0)
            GTEST_SKIP() << "xclip is not installed";
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerClipboard();
        if (senderVersion() != 1) {
            sender.script(ScriptedSender::clipboardName, "getInterfaceVersion",
                          QxTest::OperationScript().answer(Ice::Int(senderVersion())));
            sender.clipboard().setDelivery(ScriptedClipboardSession::Delivery::Pull);
        }
        window = connected.startConnectedTo(sender,
                                            {QStringLiteral("-Qxreceiver.Clipboard.IsEnabled=1"),
                                             QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")});
        ASSERT_NE(WId(0), window);
        ASSERT_EQ(1u, sender.log().count(ScriptedSender::sessionName, "createClipboardDevice"));
    }
    // The clipboard interface version the Sender gives.
    virtual int senderVersion() const { return 1; }

    void TearDown() override
    {
        if (connected.program.isRunning()) {
            EXPECT_TRUE(connected.program.terminate()) << connected.program.log();
            EXPECT_EQ(connected.program.process().exitCode(), 0) << connected.program.standardError();
        }
    }

    // Copies into CLIPBOARD with xclip, which stays as its owner.
    static void copy(const std::string& text, const QString& target = QStringLiteral("UTF8_STRING"))
    {
        QProcess xclip;
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("/usr/bin/xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                     QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted());
        xclip.write(text.data(), static_cast<qint64>(text.size()));
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(60000));
        EXPECT_EQ(xclip.exitCode(), 0);
    }
    // Pastes CLIPBOARD as the target with xclip; false when xclip fails.
    static bool paste(const QString& target, std::string* text)
    {
        QProcess xclip;
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("/usr/bin/xclip"),
                    {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), target});
        if (!xclip.waitForFinished(120000))
            return false;
        const QByteArray out = xclip.readAllStandardOutput();
        text->assign(out.constData(), static_cast<size_t>(out.size()));
        return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
    }
    // Waits until the program offers the format list on the X clipboard.
    static bool waitForTargets(const std::string& wanted)
    {
        for (int round = 0; round < 600; ++round) {
            std::string targets;
            if (paste(QStringLiteral("TARGETS"), &targets) && targets.find(wanted) != std::string::npos)
                return true;
            QProcess wait;
            wait.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.1")});
            wait.waitForFinished();
        }
        return false;
    }
    size_t calls(const std::string& prefix) { return QxTest::clipboardCalls(sender.clipboard(), prefix); }
    bool waitForCall(const std::string& prefix, size_t count)
    {
        return QxTest::waitForClipboardCall(sender.clipboard(), prefix, count);
    }
    // Toward the Sender a whole record may gain the terminator byte.
    static bool sameRecord(const Ice::ByteSeq& got, const Ice::ByteSeq& expected)
    {
        if (got.size() == expected.size() + 1 && got.back() == 0)
            return std::equal(expected.begin(), expected.end(), got.begin());
        return got == expected;
    }

    // One dispatch at a time: the pieces of a transfer are oneway calls, and
    // the Sender takes them in the connection's order.
    static QxTest::IceProperties senderProperties()
    {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1";
        return properties;
    }

    ScriptedSender sender{senderProperties()};
    QxAppTest::ConnectedProgram connected;
    WId window = 0;
};

TEST_F(EndToEndClipboardX11ProgramTest, ALocalCopyIsAnnouncedAndTheSendersSelectReceivesTheText)
{
    for (const std::string& text : {std::string("h\xc3\xa9llo \xf0\x9f\x98\x80\n"), mixedText(10u << 20)}) {
        SCOPED_TRACE(text.size());
        const size_t lists = calls("setClipboardTypes [13,1]");
        copy(text);
        ASSERT_TRUE(waitForCall("setClipboardTypes [13,1]", lists + 1)) << connected.program.log();
        const size_t received = sender.clipboard().received().size();
        ASSERT_TRUE(sender.clipboard().select("13"));
        ASSERT_TRUE(sender.clipboard().waitForReceived(received + 1, std::chrono::seconds(120)));
        const Ice::ByteSeq got = sender.clipboard().received().back();
        EXPECT_TRUE(sameRecord(got, QxTest::unicodeRecordOf(text))) << got.size();
    }
}

TEST_F(EndToEndClipboardX11ProgramTest, TheSendersTextPastesExactlyAndASecondPasteAsksNothing)
{
    for (const std::string& text : {std::string("caf\xc3\xa9 \xf0\x9f\x98\x80\r\n"), mixedText(10u << 20)}) {
        SCOPED_TRACE(text.size());
        sender.clipboard().offer("13", QxTest::unicodeRecordOf(text));
        const size_t selects = calls("selectClipboardType");
        ASSERT_TRUE(sender.clipboard().announce({"13"}));
        ASSERT_TRUE(waitForTargets("UTF8_STRING")) << connected.program.log();
        for (int round = 0; round < 2; ++round) {
            std::string pasted;
            EXPECT_TRUE(paste(QStringLiteral("UTF8_STRING"), &pasted));
            EXPECT_EQ(pasted.size(), text.size());
            EXPECT_TRUE(pasted == text);
            EXPECT_EQ(calls("selectClipboardType"), selects + 1);
        }
    }
}

TEST_F(EndToEndClipboardX11ProgramTest, ImagesCrossBothWaysBmpByteExactAndPngPixelExact)
{
    // A DIB of 3 by 2 pixels of 32 bits.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
    dib.resize(40, 0);
    for (uint8_t i = 0; i < 24; ++i)
        dib.push_back(static_cast<uint8_t>(0x11 * (i % 13) + i));
    const std::string bmp = *Platform::ClipboardDocumentCodec::dibToBmp(dib);
    const std::string png = QxTest::smallClipboardPng();
    const std::vector<uint8_t> dibV5 = *Platform::ClipboardPngCodec::pngToDibV5(png);

    // Local to the Sender.
    const struct
    {
        QString target;
        std::string file;
        const char* list;
        const char* format;
        std::vector<uint8_t> record;
    } local[] = {
        {QStringLiteral("image/bmp"), bmp, "setClipboardTypes [8]", "8", dib},
        {QStringLiteral("image/png"), png, "setClipboardTypes [17]", "17", dibV5},
    };
    for (const auto& c : local) {
        SCOPED_TRACE(c.format);
        const size_t lists = calls(c.list);
        copy(c.file, c.target);
        ASSERT_TRUE(waitForCall(c.list, lists + 1)) << connected.program.log();
        const size_t received = sender.clipboard().received().size();
        ASSERT_TRUE(sender.clipboard().select(c.format));
        ASSERT_TRUE(sender.clipboard().waitForReceived(received + 1, std::chrono::seconds(60)));
        EXPECT_TRUE(
            sameRecord(sender.clipboard().received().back(), Ice::ByteSeq(c.record.begin(), c.record.end())));
    }

    // The Sender's images pasted locally.
    sender.clipboard().offer("8", Ice::ByteSeq(dib.begin(), dib.end()));
    sender.clipboard().offer("17", Ice::ByteSeq(dibV5.begin(), dibV5.end()));
    ASSERT_TRUE(sender.clipboard().announce({"8", "17"}));
    ASSERT_TRUE(waitForTargets("image/png")) << connected.program.log();
    std::string pasted;
    EXPECT_TRUE(paste(QStringLiteral("image/bmp"), &pasted));
    EXPECT_TRUE(pasted == bmp);
    pasted.clear();
    EXPECT_TRUE(paste(QStringLiteral("image/png"), &pasted));
    const auto decoded = Platform::ClipboardPngCodec::decodePng(pasted);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->bgra, Platform::ClipboardPngCodec::decodePng(png)->bgra);
}

TEST_F(EndToEndClipboardX11ProgramTest, WhileTheSenderWithholdsAPasteKeysStillReachItAndThePasteEndsEmpty)
{
    ASSERT_EQ("", QxTest::switchLocksOff());
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(sender));
    sender.clipboard().offer("13", QxTest::unicodeRecordOf("never"));
    sender.clipboard().setDelivery(ScriptedClipboardSession::Delivery::Hold);
    ASSERT_TRUE(sender.clipboard().announce({"13"}));
    ASSERT_TRUE(waitForTargets("UTF8_STRING")) << connected.program.log();

    QProcess xclip;
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("/usr/bin/xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    ASSERT_TRUE(waitForCall("selectClipboardType", 1));
    // The paste waits for the Sender; the program's window does not.
    ASSERT_EQ(
        0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"),
                                                         QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true));
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("b")}));
    const std::vector<std::string> expected = {"key U98 down", "key U98 up"};
    EXPECT_EQ(expected, QxAppTest::ConnectedProgram::senderKeys(sender, expected.size()))
        << ::testing::PrintToString(sender.inputLog().texts());
    EXPECT_EQ(xclip.state(), QProcess::Running);

    // After the program's bound the paste is refused.
    ASSERT_TRUE(xclip.waitForFinished(120000));
    EXPECT_NE(xclip.exitCode(), 0);
    EXPECT_TRUE(xclip.readAllStandardOutput().isEmpty());
    EXPECT_EQ(calls("selectClipboardType"), 1u);
}

// A Sender of interface version 0: each side fetches the other's pieces.
class EndToEndClipboardX11VersionZeroProgramTest : public EndToEndClipboardX11ProgramTest
{
protected:
    int senderVersion() const override { return 0; }
};

TEST_F(EndToEndClipboardX11VersionZeroProgramTest, LargeTextIsFetchedPieceByPieceBothWays)
{
    const std::string text = mixedText(10u << 20);
    const Ice::ByteSeq record = QxTest::unicodeRecordOf(text);

    // Local to the Sender: the Sender fetches the pieces after its select.
    copy(text);
    ASSERT_TRUE(waitForCall("setClipboardTypes [13,1]", 1)) << connected.program.log();
    ASSERT_TRUE(sender.clipboard().select("13"));
    Ice::ByteSeq fetched;
    for (int fetch = 0; fetch < 1000; ++fetch) {
        const KvrClipboard::ClipboardData piece = sender.clipboard().getData();
        fetched.insert(fetched.end(), piece.data.begin(), piece.data.end());
        if (piece.size > 0 && piece.remaining == 0)
            break;
    }
    EXPECT_TRUE(sameRecord(fetched, record)) << fetched.size();

    // The Sender's text: the receiver fetches it when a local program pastes.
    const std::string theirs = mixedText(10u << 20) + "end";
    sender.clipboard().offer("13", QxTest::unicodeRecordOf(theirs));
    ASSERT_TRUE(sender.clipboard().announce({"13"}));
    ASSERT_TRUE(waitForTargets("UTF8_STRING")) << connected.program.log();
    std::string pasted;
    EXPECT_TRUE(paste(QStringLiteral("UTF8_STRING"), &pasted));
    EXPECT_EQ(pasted.size(), theirs.size());
    EXPECT_TRUE(pasted == theirs);
    EXPECT_GT(calls("getClipboardData"), 1u); // fetched, in pieces
}

} // namespace
