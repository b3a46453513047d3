#pragma once
// Joins the pieces of one transfer of clipboard data from another end. The
// first piece announces the total (its size plus its remaining count); each
// piece must carry exactly its size in bytes, no count may be negative, the
// pieces may not go past the total and must reach it with the last piece
// (remaining 0), and the total may not exceed a cap. A piece that breaks a
// rule ends the transfer without data. Not thread-safe: its owner locks.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KvrClipboard {

class ClipboardPieceAssembly
{
public:
    // The largest total a transfer may announce.
    static constexpr int64_t kMaxTotal = int64_t(256) * 1024 * 1024;

    enum Outcome {
        Collecting, // the transfer goes on
        Complete,   // the last piece arrived and the pieces add up
        Discarded,  // a piece broke a rule: no data
    };

    // Takes one piece; after Complete or Discarded the next piece starts a
    // new transfer.
    Outcome add(const ClipboardData& piece);
    // The joined bytes of a complete transfer (empty after Discarded); the
    // assembly is empty afterwards.
    std::vector<uint8_t> take();
    // Forgets any transfer in progress and its bytes.
    void clear();

private:
    Outcome discard();

    std::vector<uint8_t> m_bytes;
    int64_t m_expected = 0; // bytes still to come in the open transfer
    bool m_open = false;
};

} // namespace KvrClipboard
