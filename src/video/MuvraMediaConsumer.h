#pragma once
// Owns the media graph of one session's video stream: starts, stops and
// pauses it, and hands out or detaches the display observer of its renderer
// adapter. The first task is the graph's source. With "IsMuvraMonitorEnabled"
// on it holds the process's graph monitor window from its first start on.
#include "core/ZindraObjectT.h"
#include "video/IMediaPipeline.h"
#include "video/IVideoStreamObserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Muvra {
class Task;
}

namespace MediaStream {

class MuvraMediaConsumer : public IMediaPipeline, public Zindra::ZindraObjectT<MuvraMediaConsumer>
{
public:
    ZINDRA_NAME("MuvraMediaConsumer")

    // tasks must not be empty. The consumer owns the graph once registered;
    // when the registry refuses it, the graph stays the caller's.
    static std::shared_ptr<MuvraMediaConsumer> create(const std::vector<Muvra::Task*>& tasks, int32_t sessionId);
    ~MuvraMediaConsumer() override;

    void start() override;
    void stop() override;
    void pause() override;
    virtual void unregisterVideoRendererAdapter();
    virtual std::shared_ptr<IVideoStreamObserver> getVideoRendererAdapterObserver();

    static void concludeCallback(bool error, const std::string& message);

private:
    explicit MuvraMediaConsumer(const std::vector<Muvra::Task*>& tasks);

    std::vector<Muvra::Task*> tasks;
    // "IsMuvraMonitorEnabled" as read at the last start.
    bool monitorEnabled = false;
    // Whether this consumer holds the shared graph monitor (taken at the
    // first start with the setting on, let go in the destructor).
    bool m_holdsMonitor = false;
    bool m_ownsGraph = false;
};

} // namespace MediaStream
