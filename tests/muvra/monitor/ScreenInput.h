#pragma once
// Input through the X server (xdotool), as a user's keys and pointer arrive.
#include <QStringList>

namespace QxTest {

// Hang guard of the monitor tests' waits, in milliseconds.
constexpr int kScreenWait = 20000;

// Whether xdotool can run here: a threaded process that forks is not safe
// under ThreadSanitizer.
bool canRunXdotool();

// Runs xdotool with the arguments; true when it succeeded.
bool xdotool(const QStringList& arguments);

} // namespace QxTest
