#pragma once
// Clipboard records every clipboard end uses.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

namespace KvrClipboard {

// The empty record: size 0, no bytes, nothing remaining. It ends a transfer
// with nothing in it.
inline ClipboardData emptyClipboardRecord()
{
    ClipboardData empty;
    empty.size = 0;
    empty.remaining = 0;
    return empty;
}

} // namespace KvrClipboard
