// The receiver program and a Sender that offers USB redirection, end to end,
// on a computer without the USB redirection driver: the program reports USB
// unsupported, asks the Sender for no USB device and logs no USB ERROR. Needs
// an X display (scripts/test starts Xvfb).
#include "ConnectedProgram.h"
#include "XDisplayTest.h"

#include "support/ScriptedUsbDevice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>

namespace {

using QxTest::ScriptedSender;

class EndToEndUsbProgramTest : public QxAppTest::XDisplayTest
{
};

TEST_F(EndToEndUsbProgramTest, WithoutTheDriverUsbIsUnsupportedAndNoUsbDeviceIsAskedFor)
{
    const std::string driver = "/dev/kvrpusbh"; // the program's driver device
    if (::access(driver.c_str(), F_OK) == 0)
        GTEST_SKIP() << "a USB redirection driver is present: " << driver;
    ScriptedSender sender(QxAppTest::sslProperties());
    QxAppTest::ConnectedProgram::acceptAnonymously(sender);
    IceUtil::Handle<QxTest::ScriptedUsbDevice> usb = QxTest::ScriptedUsbDevice::offer(sender);
    QxAppTest::ConnectedProgram connected;
    QxTest::ProgramProcess& program = connected.program;
    // The USB settings are on; only the missing driver keeps USB off.
    ASSERT_NE(0u, connected.startConnectedTo(sender, {QStringLiteral("-Qxreceiver.Usb.IsEnabled=1"),
                                                      QStringLiteral("-Qxreceiver.Usb.IsMutable=1")}));
    // The connected status follows the device sub-sessions.
    EXPECT_NE(program.log().find("DEBUG - UIDirector::slotCreateUsbSession: USB is not supported"),
              std::string::npos)
        << program.log();
    EXPECT_EQ(0u, sender.log().count(ScriptedSender::sessionName, "createVirtualUsbDevice"));
    EXPECT_TRUE(sender.log().operations(QxTest::ScriptedUsbDevice::name).empty());
    std::istringstream log(program.log());
    for (std::string line; std::getline(log, line);)
        if (line.find("ERROR - ") != std::string::npos &&
            (line.find("Usb") != std::string::npos || line.find("USB") != std::string::npos ||
             line.find("kvrpusbh") != std::string::npos))
            ADD_FAILURE() << line;
    ASSERT_TRUE(program.terminate()) << program.log();
    EXPECT_EQ(program.process().exitCode(), 0) << program.standardError();
}

} // namespace
