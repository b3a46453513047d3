/*
 * Runs xdotool as a child process and waits for its exit code, and tells from the compiler's
 * sanitizer macros whether this build may do so.
 */
#include "ScreenInput.h"

#include <QProcess>

namespace QxTest {

bool canRunXdotool()
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return false;
#endif
#endif
#if defined(__SANITIZE_THREAD__)
    return false;
#endif
    return true;
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(kScreenWait) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace QxTest
