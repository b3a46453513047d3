#pragma once
// The terminator rule for clipboard records that cross between the receiver
// and a remote party. On Windows a single record (remaining 0, and not the
// last piece of a longer transfer) travels with one terminating 0 byte: one
// that lacks it gains it; where the platform omits terminators, a trailing 0
// byte is taken off instead. Pieces of longer transfers, empty records and
// records whose size field does not match their bytes pass unchanged.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

namespace KvrClipboard {

class ClipboardTerminator
{
public:
    // The record under the rule; continuesTransfer tells that pieces with a
    // remaining value above 0 came before it in the same direction.
    static ClipboardData apply(ClipboardData record, bool continuesTransfer, bool omitsTerminator);
    // Whether this platform omits terminators (never, on this system).
    static bool platformOmitsTerminator();
};

} // namespace KvrClipboard
