#pragma once
// Answers one getClipboardData of the Sender with the oldest stored piece,
// waiting up to the answer wait for one, or with an empty record after it
// or once the piece queue's round it was made in has ended.
// Dropped unexecuted (the end stops), it answers with an empty record at
// once: the Sender's call never stays open.
#include "clipboard/ClipboardPieceQueue.h"
#include "clipboard/IAsyncOperation.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace KvrClipboard {

class RemoteGetDataResponse : public IAsyncOperation
{
public:
    RemoteGetDataResponse(std::shared_ptr<ClipboardPieceQueue> pieces, std::chrono::milliseconds answerWait,
                          std::uint64_t round);

    void setCallback(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback);
    void execute() override;
    void discard() override;

private:
    std::shared_ptr<ClipboardPieceQueue> m_pieces;
    const std::chrono::milliseconds m_answerWait;
    const std::uint64_t m_round;
    AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr m_callback;
};

} // namespace KvrClipboard
