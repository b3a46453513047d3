#pragma once
// An exclusive lock on a file, shared by the test processes of one run: the
// first to take it works while the others wait in take(). The kernel lets go
// when the holder ends, also when it crashes.
//
//   QxTest::FileLock lock;
//   if (lock.take(folder + "/record.lock")) { ... }   // let go with lock
#include <string>

namespace QxTest {

class FileLock
{
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when it is missing and waits for the lock; false when
    // the file cannot be opened or locked.
    bool take(const std::string& path);

private:
    int m_fd = -1;
};

} // namespace QxTest
