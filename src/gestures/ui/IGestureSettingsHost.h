#pragma once
// The window whose settings page carries the gesture list: the gesture
// translation controller fills its list widget.
class QListWidget;

namespace Receiver {

class IGestureSettingsHost
{
public:
    virtual ~IGestureSettingsHost() = default;

    // The settings page's list of gestures; never null while the host lives.
    virtual QListWidget* gestureListWidget() const = 0;
};

} // namespace Receiver
