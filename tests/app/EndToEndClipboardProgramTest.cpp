// The receiver program and a Sender that offers clipboard redirection, end to
// end: the build puts the clipboard hook library beside the program, so the
// program asks the Sender for its clipboard device; started from a folder
// without the library, or with the session's clipboard switched off, it keeps
// the clipboard off, asks for no clipboard device and logs no clipboard
// ERROR. Needs an X display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "XDisplayTest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using QxTest::ScriptedSender;

const QString kLibraryName = QStringLiteral("libkvrclipboard.so");

class EndToEndClipboardProgramTest : public QxAppTest::XDisplayTest
{
protected:
    // Starts the program connected to a Sender that offers its clipboard,
    // with the clipboard settings on and the further arguments; the number
    // of clipboard devices it asked the Sender for (the connected status
    // follows the device sub-sessions). When it asked for none, it logged no
    // clipboard ERROR either.
    size_t clipboardDevicesAskedFor(const QString& program, const QStringList& more)
    {
        ScriptedSender sender(QxAppTest::sslProperties());
        QxAppTest::ConnectedProgram::acceptAnonymously(sender);
        sender.offerClipboard();
        QxAppTest::ConnectedProgram connected;
        connected.program.process().setProgram(program);
        QStringList arguments = {QStringLiteral("-Qxreceiver.Clipboard.IsEnabled=1")};
        arguments << more;
        if (connected.startConnectedTo(sender, arguments) == 0)
            return SIZE_MAX;
        const size_t asked = sender.log().count(ScriptedSender::sessionName, "createClipboardDevice");
        if (asked == 0) {
            // Off: nothing of the clipboard runs, so nothing of it fails.
            EXPECT_TRUE(sender.clipboard().calls().empty());
            std::istringstream log(connected.program.log());
            for (std::string line; std::getline(log, line);)
                if (line.find("ERROR - ") != std::string::npos && line.find("lipboard") != std::string::npos)
                    ADD_FAILURE() << line;
        }
        EXPECT_TRUE(connected.program.terminate()) << connected.program.log();
        EXPECT_EQ(connected.program.process().exitCode(), 0) << connected.program.standardError();
        return asked;
    }

    const QString m_program = QStringLiteral(QX_RECEIVER_PROGRAM);
};

TEST_F(EndToEndClipboardProgramTest, TheHookLibraryBesideTheProgramStartsTheClipboardSession)
{
    ASSERT_TRUE(QFileInfo::exists(QFileInfo(m_program).absolutePath() + "/" + kLibraryName));
    EXPECT_EQ(
        clipboardDevicesAskedFor(m_program, {QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")}),
        1u);
}

TEST_F(EndToEndClipboardProgramTest, SwitchedOffForTheSessionNoClipboardDeviceIsAskedFor)
{
    EXPECT_EQ(
        clipboardDevicesAskedFor(m_program, {QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=0")}),
        0u);
}

TEST_F(EndToEndClipboardProgramTest, WithoutTheHookLibraryNoClipboardDeviceIsAskedFor)
{
    // The program's folder without the library: the program itself as a
    // link of its own (it finds its folder through its own path), the rest
    // through symbolic links.
    const QDir folder = QFileInfo(m_program).absoluteDir();
    QTemporaryDir copy(folder.absolutePath() + "/../program-without-clipboard-XXXXXX");
    ASSERT_TRUE(copy.isValid());
    const QString program = copy.filePath(QFileInfo(m_program).fileName());
    if (::link(m_program.toLocal8Bit().constData(), program.toLocal8Bit().constData()) != 0) {
        ASSERT_TRUE(QFile::copy(m_program, program));
    }
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.fileName() != kLibraryName && entry.fileName() != QFileInfo(m_program).fileName()) {
            ASSERT_TRUE(QFile::link(entry.absoluteFilePath(), copy.filePath(entry.fileName())));
        }
    }
    ASSERT_FALSE(QFileInfo::exists(copy.filePath(kLibraryName)));
    // The clipboard settings are on; only the missing library keeps it off.
    EXPECT_EQ(
        clipboardDevicesAskedFor(program, {QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")}),
        0u);
}

} // namespace
