/*
 * Gives a single clipboard record its terminating 0 byte, or takes it off, keeping the size field
 * equal to the byte count.
 */
#include "clipboard/ClipboardTerminator.h"

#include "core/WinSystemSoftwareInfo.h"

#include <climits>

namespace KvrClipboard {

ClipboardData ClipboardTerminator::apply(ClipboardData record, bool continuesTransfer, bool omitsTerminator)
{
    // The check for empty data also guards the back() calls below.
    if (continuesTransfer || record.remaining != 0 || record.data.empty() || record.size < 0 ||
        static_cast<std::size_t>(record.size) != record.data.size())
        return record;
    if (omitsTerminator) {
        if (record.data.back() == 0) {
            record.data.pop_back();
            --record.size;
        }
    } else if (record.data.back() != 0 && record.size < INT_MAX) {
        // Bytes 41 42 with size 2 become 41 42 00 with size 3; a second pass adds nothing.
        record.data.push_back(0);
        ++record.size;
    }
    return record;
}

bool ClipboardTerminator::platformOmitsTerminator()
{
    // The facts are gathered once: they do not change while the program runs.
    static const bool omits = Utilities::WinSystemSoftwareInfo().isLinux();
    return omits;
}

} // namespace KvrClipboard
