#pragma once
// Builds the display window of each session the UI director adds.
namespace Receiver {

class IDisplayViewWindow;
class IControlPanel;
class UIDirector;

class IDisplayViewWindowFactory
{
public:
    virtual ~IDisplayViewWindowFactory() = default;
    // A new top-level window; the director owns it.
    virtual IDisplayViewWindow* createDisplayViewWindow(UIDirector* director, IControlPanel* controlPanel) = 0;
};

} // namespace Receiver
