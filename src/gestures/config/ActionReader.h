#pragma once
// A snapshot of every gesture of the user's mapping with its mapped action,
// taken when the reader is made (the mapping facade is created first when
// the registry holds none).
#include "gestures/config/GestureActionEntry.h"

#include <vector>

namespace Receiver {

class ActionReader
{
public:
    ActionReader();
    virtual ~ActionReader();

    // In the order of the mapping's gesture list.
    std::vector<GestureActionEntry> gestureEntries() const;

private:
    std::vector<GestureActionEntry> m_entries;
};

} // namespace Receiver
