#pragma once
// For the end-to-end tests of the program with the enterprise directory: a
// fixture on the X display with the test certificates, and the answer to
// the directory's credential dialog as a user gives it: waits for the
// dialog ("Authenticate Enterprise Service <host>"), focuses it and types
// domain\user, Tab, the password and Return.
#include "MainWindowLayout.h"
#include "XDisplayTest.h"
#include "support/ProgramProcess.h"
#include "support/TestCertificates.h"
#include "support/XWindows.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace QxAppTest {

// Skips without an X display; the certificates are valid.
class DirectoryProgramTest : public XDisplayTest
{
protected:
    void SetUp() override
    {
        XDisplayTest::SetUp();
        if (IsSkipped())
            GTEST_SKIP() << "no X display for the program";
        ASSERT_TRUE(certificates.valid()) << certificates.error();
    }

    QxTest::TestCertificates certificates;
};

inline const QString& directoryCredentialDialogTitle()
{
    static const QString title = QStringLiteral("Authenticate Enterprise Service 127.0.0.1");
    return title;
}

// Empty when the dialog was answered; otherwise what failed.
inline std::string answerDirectoryCredentialDialog(const QxTest::ProgramProcess& program, const char* domain,
                                                   const char* user, const char* password)
{
    const WId dialog = QxTest::waitForVisibleWindow(program.pid(), directoryCredentialDialogTitle());
    if (dialog == 0)
        return "no credential dialog";
    const QString typed = QStringLiteral("%1\\%2").arg(QLatin1String(domain), QLatin1String(user));
    if (runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog)}) != 0 ||
        runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed}) != 0 ||
        runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}) != 0 ||
        runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                    QString::fromLatin1(password)}) != 0 ||
        runXdotool({QStringLiteral("key"), QStringLiteral("Return")}) != 0)
        return "xdotool failed on the credential dialog";
    return std::string();
}

} // namespace QxAppTest
