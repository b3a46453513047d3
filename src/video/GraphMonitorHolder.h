#pragma once
// The process's one graph monitor window, shared by the media consumers that
// start with "IsMuvraMonitorEnabled" on. The first holder has the GUI thread
// make and show it (posted, never waited for, so Ice and connect threads do
// not block); when the last holder lets go, the GUI thread hides and deletes
// it a few seconds later unless another holder has come by then (a pipeline
// rebuilt). A monitor that
// cannot be made is logged and the consumers go on without it.
#include <memory>
#include <mutex>

namespace MuvraMonitor {
class Monitor;
}

namespace MediaStream {

class GraphMonitorHolder
{
public:
    static GraphMonitorHolder& instance();

    // Any thread.
    void acquire();
    void release();

    // The monitor once the GUI thread has made it; null before, after the
    // last release and when it could not be made.
    std::shared_ptr<MuvraMonitor::Monitor> monitor() const;
    int holders() const;

private:
    GraphMonitorHolder() = default;
    // GUI thread.
    void create();

    mutable std::mutex m_mutex;
    int m_holders = 0;
    bool m_creationPosted = false;
    // GUI thread: the application's end is watched.
    bool m_quitWatched = false;
    std::shared_ptr<MuvraMonitor::Monitor> m_monitor;
};

} // namespace MediaStream
