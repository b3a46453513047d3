#pragma once
// The Sender's getClipboardData calls that a clipboard device session has
// handed to its clipboard ends and that nobody has answered yet. Each call
// is handed on wrapped: its first answer reaches the Sender and any later
// one is dropped; released unanswered (the emission reached no end, or the
// end that kept it let it go), it is answered with the empty record. When the
// session goes, answerAllEmpty answers every call still open, so no call of
// the Sender stays in flight and the communicator never waits for one.
//
//   ClipboardHeldFetches held;
//   signalGetClipboardData.emit(held.hold(callback));
//   ...
//   held.answerAllEmpty();
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <cstddef>
#include <memory>

namespace KvrClipboard {

class ClipboardHeldFetches
{
public:
    ClipboardHeldFetches();

    ClipboardHeldFetches(const ClipboardHeldFetches&) = delete;
    ClipboardHeldFetches& operator=(const ClipboardHeldFetches&) = delete;

    // The callback to hand on in place of the Sender's; open until answered
    // or released. A null callback stays null.
    AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr
    hold(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback);
    // Answers every open call with the empty record; how many there were.
    std::size_t answerAllEmpty();
    std::size_t openCalls() const;

    // The open calls, shared with the callbacks handed on.
    struct Open;

private:
    const std::shared_ptr<Open> m_open;
};

} // namespace KvrClipboard
