#pragma once
// Whether the machine has a touch screen: an XInput2 device with a direct-touch
// class, asked on a connection of its own. Without a display the answer is no.
#include <string>

namespace Platform {

bool hasTouchScreen();
// The same for the named display (the override aside).
bool hasTouchScreen(const std::string& displayName);

// Replaces the answer for tests: 1 touch, 0 none, -1 ask the X server again.
void setTouchScreenOverride(int answer);

} // namespace Platform
