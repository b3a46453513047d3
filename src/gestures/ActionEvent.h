#pragma once
// One key event of a user-defined action: a virtual-key code and "Down" for
// a press or "Up" for a release. Other states are kept as read and skipped
// on replay.
#include <cstdint>
#include <string>

namespace Receiver {

struct ActionEvent
{
    int32_t key = 0;
    std::string state;

    bool operator==(const ActionEvent& other) const { return key == other.key && state == other.state; }
    bool operator!=(const ActionEvent& other) const { return !(*this == other); }
};

} // namespace Receiver
