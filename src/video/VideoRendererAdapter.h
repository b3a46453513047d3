#pragma once
// Last task of every receive pipeline: hands each finished BGRA image to the
// video stream observers registered by name, telling them the size first
// whenever it changes and after every start of the graph.
#include "muvra/Task.h"
#include "video/IVideoStreamObserver.h"

#include <memory>
#include <string>

class VideoRendererAdapter : public Muvra::Task
{
public:
    explicit VideoRendererAdapter(const std::string& name);
    ~VideoRendererAdapter() override;

    void registerObserver(const std::string& name, std::shared_ptr<MediaStream::IVideoStreamObserver> observer);
    void unregisterObserver(const std::string& name);
    void unregisterAllObservers();
    std::shared_ptr<MediaStream::IVideoStreamObserver> getObserver(const std::string& name);

    void commence() override;
    void conclude() override;
    bool process(const std::string& inputGroup, std::vector<Muvra::Media*>& media, ThreadContext* context) override;

private:
    class State;
    std::unique_ptr<State> m_state;
};
