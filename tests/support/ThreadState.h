#pragma once
// What a test can learn of another thread of its process from the kernel:
// its id, and whether it is blocked (sleeping on a lock, a condition, a join
// or a read). For waiting until a thread has blocked where it must, instead
// of giving it a fixed time to get there.
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace QxTest {

// Kernel id of the calling thread.
inline long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// True while the thread sleeps in the kernel, read from its state in /proc.
inline bool threadIsSleeping(long threadId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    const char state = text[close + 2];
    return state == 'S' || state == 'D';
}

} // namespace QxTest
