#include "ScreenInput.h"

#include <QProcess>

namespace QxTest {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    return process.waitForFinished(kScreenWait) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace QxTest
