#pragma once
// The local displays, asked for at each call: display devices are the
// provider's devices less mirror drivers, in enumeration order; active displays
// are those attached to the desktop.
#include "core/IDisplaysInfo.h"
#include "platform/DisplayProvider.h"

#include <memory>
#include <string>

namespace KvrDisplayInt {

class WindowsDisplaysInfo : public IDisplaysInfo
{
public:
    // The displays of the X server.
    WindowsDisplaysInfo();
    // The displays of the given provider.
    explicit WindowsDisplaysInfo(std::shared_ptr<Platform::DisplayProvider> provider);
    ~WindowsDisplaysInfo() override;

    int getNumberOfDisplayDevices() override;
    int getNumberOfActiveDisplays() override;
    int getVirtualScreenWidth() override;
    int getVirtualScreenHeight() override;
    int getVirtualScreenLeft() override;
    int getVirtualScreenTop() override;
    DisplayInfo getDisplay(int displayIndex) override;
    DisplayInfo getActiveDisplay(int activeIndex) override;
    std::vector<DisplayInfo> getDisplays() override;
    // Edges included.
    bool isDisplayInsideRectangle(int activeIndex, int x, int y, int width, int height) override;

    virtual std::wstring getDisplayDeviceName(int displayIndex);
    virtual bool areActiveAdaptersNvidia();
    virtual bool areAllAdaptersActiveAndNvidia();
    // Raises DisplaysException when the result is 0.
    virtual void checkResult(int result);

private:
    // The counted device with that display index; raises past the last one.
    Platform::DisplayDevice findDevice(int displayIndex);
    static bool isNvidia(const Platform::DisplayDevice& device);

    std::shared_ptr<Platform::DisplayProvider> m_provider;
};

} // namespace KvrDisplayInt
