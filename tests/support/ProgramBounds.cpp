/*
 * Chooses between two sets of test limits, one for a sanitized receiver and one for any other. The
 * choice joins how this code was compiled with an environment variable read at each call.
 */
#include "support/ProgramBounds.h"

#include <QFileInfo>
#include <QtGlobal>

namespace QxTest {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedTree = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedTree = true;
#else
constexpr bool kSanitizedTree = false;
#endif
#else
constexpr bool kSanitizedTree = false;
#endif

} // namespace

QString timedReceiverProgram()
{
    const QString named = qEnvironmentVariable("QX_TIMED_RECEIVER");
    if (named.isEmpty())
        return QString();
    // A relative path is resolved against the test's own folder, since ProgramProcess runs the
    // program in another one.
    return QFileInfo(named).absoluteFilePath();
}

bool programIsSanitized()
{
    return kSanitizedTree && timedReceiverProgram().isEmpty();
}

long programExitBoundMs()
{
    return programIsSanitized() ? 25000 : 3000;
}

int guiStallBoundMs()
{
    return programIsSanitized() ? 4000 : 500;
}

long backlogBoundMs()
{
    return programIsSanitized() ? 25000 : 3000;
}

long rssGrowthBoundKb()
{
    return (programIsSanitized() ? 400L : 100L) * 1024L;
}

long floodLengthMs()
{
    return programIsSanitized() ? 500 : 3000;
}

} // namespace QxTest
