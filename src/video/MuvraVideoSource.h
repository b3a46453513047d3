#pragma once
// The session's video source: hands every payload of the video plane to the
// source adapters registered with it by name, in ascending name order.
#include "core/ZindraObjectT.h"
#include "video/IMuvraVideoSourceObserver.h"
#include "video/ObserverRegistry.h"

#include <cstdint>
#include <string>

namespace MediaStream {

class MuvraVideoSource : public Zindra::ZindraObjectT<MuvraVideoSource>
{
public:
    ZINDRA_NAME("MuvraVideoSource")

    MuvraVideoSource();
    ~MuvraVideoSource() override;

    void registerObserver(const std::string& name, IMuvraVideoSourceObserver* observer);
    void unregisterObserver(const std::string& name);
    void unregisterAllObservers();

    // On the Ice dispatch thread; the observers may wait for queue space.
    virtual void handleMedia(const uint8_t* data, int32_t size);

private:
    ObserverRegistry<IMuvraVideoSourceObserver*> m_observers{"MuvraVideoSource"};
};

} // namespace MediaStream
