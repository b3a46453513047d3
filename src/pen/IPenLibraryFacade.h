#pragma once
// What a session and its display view tell the pen library: the geometry of
// the screen, the view and its handle, the window and focus state, the end of
// the session, options, start and stop, and pen data records (the last two
// operations are those of the domain side).
#include "pen/PenData.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Pen {
namespace Receiver {

class IPenLibraryFacade
{
public:
    virtual ~IPenLibraryFacade() = default;

    virtual void setScreenGeometry(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setViewOrigin(int32_t x, int32_t y) = 0;
    virtual void setVisibleRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void setHandleRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The session found the pen system already there.
    virtual void refresh() = 0;
    virtual void windowMinimized() = 0;
    virtual void windowRestored() = 0;
    virtual void viewFocused() = 0;
    virtual void viewUnfocused() = 0;
    virtual void sessionEnded() = 0;
    virtual void setOption(const std::string& name, int32_t value) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void handlePenInput(std::shared_ptr<::Receiver::PenData> data) = 0;
    virtual void handlePenDevice(std::shared_ptr<::Receiver::PenData> data) = 0;
};

} // namespace Receiver
} // namespace Pen
