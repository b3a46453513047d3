#pragma once
// The messages of the program entry (usage, version, automation failures),
// shown before the application object exists: in a message box titled
// "Kv Qxview Receiver" (information icon, OK button) when a display is
// available, using a temporary Qt application when none exists yet;
// otherwise on the standard error stream.
#include <functional>
#include <string>

namespace Receiver {

class StartupMessageBox
{
public:
    static const char* const kTitle; // "Kv Qxview Receiver"

    // Shows the text (local 8-bit) and returns when the user has closed the box.
    static void show(const std::string& text);
    // Whether message boxes can be shown: the Qt application (existing, or
    // the one that would be made) uses a platform with windows, that is an
    // X11 or Wayland display is named and Qt is not told to use "offscreen"
    // or "minimal".
    static bool hasDisplay();

    // Replaces the way texts are shown (tests); an empty function restores it.
    typedef std::function<void(const std::string&)> Presenter;
    static void setPresenter(const Presenter& presenter);

    StartupMessageBox() = delete;
};

} // namespace Receiver
