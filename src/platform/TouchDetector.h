#pragma once
// Whether the machine has a touch screen: an XInput2 device with a direct-touch
// class, asked on a connection of its own. Without a display the answer is no.

namespace Platform {

bool hasTouchScreen();

// Replaces the answer for tests: 1 touch, 0 none, -1 ask the X server again.
void setTouchScreenOverride(int answer);

} // namespace Platform
