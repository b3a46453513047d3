/*
 * Counts the bytes still expected down from the total the first piece announces, and drops the
 * whole transfer as soon as a piece breaks a rule.
 */
#include "clipboard/ClipboardPieceAssembly.h"

#include "platform/FreedMemory.h"

#include <utility>

namespace KvrClipboard {

// Pieces of 100, 100 and 50 bytes with remaining 150, 50 and 0 take m_expected from 250 to 150, 50
// and 0: Complete.
ClipboardPieceAssembly::Outcome ClipboardPieceAssembly::add(const ClipboardData& piece)
{
    const int64_t size = piece.size;
    const int64_t remaining = piece.remaining;
    if (size < 0 || remaining < 0 || static_cast<uint64_t>(size) != piece.data.size())
        return discard();
    if (!m_open) {
        const int64_t total = size + remaining;
        if (total > kMaxTotal)
            return discard();
        m_bytes.clear();
        Platform::reserveApart(m_bytes, static_cast<size_t>(total));
        m_expected = total;
        m_open = true;
    }
    if (size > m_expected)
        return discard();
    m_bytes.insert(m_bytes.end(), piece.data.begin(), piece.data.end());
    m_expected -= size;
    if (remaining != 0)
        return Collecting;
    if (m_expected != 0)
        return discard();
    m_open = false;
    return Complete;
}

std::vector<uint8_t> ClipboardPieceAssembly::take()
{
    std::vector<uint8_t> bytes;
    bytes.swap(m_bytes);
    clear();
    return bytes;
}

void ClipboardPieceAssembly::clear()
{
    // Swapping with a new vector frees the storage, which m_bytes.clear() would keep.
    std::vector<uint8_t>().swap(m_bytes);
    m_expected = 0;
    m_open = false;
}

ClipboardPieceAssembly::Outcome ClipboardPieceAssembly::discard()
{
    clear();
    return Discarded;
}

} // namespace KvrClipboard
