#pragma once
// The bounds a test holds the receiver program to, and which program it
// runs.
//
// The tests start the program built beside them (QX_RECEIVER_PROGRAM). In a
// sanitized test tree that program is sanitized too, and its bounds relax:
// its exit-time leak check alone took up to 13 s on a loaded two-processor
// machine, and its own GUI work (a window's making and layout, a
// disconnect's teardown) reached 3.2 s. QX_TIMED_RECEIVER names another
// build of the program, unsanitized and optimised: the tests then start that
// one in its place (ProgramProcess does) and hold it to the rule's own
// bounds.
#include <QString>

namespace QxTest {

// The unsanitized program QX_TIMED_RECEIVER names; empty when it is unset.
QString timedReceiverProgram();

// True when the receiver program the tests start is built with the
// sanitizers: that of the test's own build, unless QX_TIMED_RECEIVER names
// an unsanitized one.
bool programIsSanitized();

// One SIGTERM to the end of the program: 3 s (25 s sanitized).
long programExitBoundMs();
// The longest gap of the program's GUI thread: 0.5 s (4 s sanitized).
int guiStallBoundMs();
// A flood's backlog worked off after the flood ends: 3 s (25 s sanitized).
long backlogBoundMs();
// Resident memory growth over a flood: 100 MB (400 MB sanitized: the
// sanitizer keeps freed memory in quarantine and pads every allocation).
long rssGrowthBoundKb();
// How long a matrix row floods the program: 3 s, over which the bounds
// above hold (CI runs the matrix against the unsanitized program for
// them); 0.5 s for the sanitized program, whose runs are there for the
// memory errors a flood's calls and backlog meet: over a thousand calls in
// that time for all but the slowest operations, each connection's 32 calls
// on their way within milliseconds.
long floodLengthMs();

} // namespace QxTest
