#pragma once
// A clipboard held in memory, for tests: the open lock, Empty, stored and
// delayed formats, the sequence number and format listeners, with the rules
// of the X backend. Every Empty (ours or another program's) adds 1 to the
// sequence number and posts WM_CLIPBOARDUPDATE to every listener.
//
// Its second face stands for another program on the same clipboard: it
// takes the clipboard with formats of its own, holds it open, reads what
// this process offered (a delayed format is rendered first by sending
// WM_RENDERFORMAT to the owner window) and can stall this process's reads.
//
// As the X backend does, a read by this process while it owns the
// clipboard answers from the stored bytes and never renders.
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardState.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace Platform {

class ModelClipboard : public ClipboardBackend
{
public:
    ModelClipboard() = default;

    bool open(HWND window) override;
    bool close() override;
    bool empty() override;
    bool setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes) override;
    std::vector<uint32_t> formats() override;
    std::optional<std::vector<uint8_t>> data(uint32_t format) override;
    HWND owner() override;
    uint32_t sequenceNumber() override;
    bool addListener(HWND window) override;
    bool removeListener(HWND window) override;

    // Another program empties the clipboard and puts these formats on it,
    // in this order, each with its bytes; false while the clipboard is open.
    bool copyByOtherProgram(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formats);
    // Another program pastes a format: its bytes, rendered first by the
    // owner window when it was offered without them; none when it is not on
    // the clipboard or the owner hands nothing over.
    std::optional<std::vector<uint8_t>> pasteByOtherProgram(uint32_t format);
    // WM_RENDERFORMAT requests sent to owner windows so far.
    int renderRequests();
    // Another program holds the clipboard open (OpenClipboard fails with
    // kErrorAccessDenied) until it lets go.
    void holdOpenByOtherProgram(bool hold);
    // While stalled, this process's reads (data) wait, as for an owner
    // that does not answer; the reads that wait in a stall are counted from
    // its start.
    void stallReads(bool stall);
    // Waits until `count` reads have waited in a stall (bounded; false after
    // the bound).
    bool waitForStalledReads(int count);

private:
    void announceLocked(std::vector<HWND>* notify);
    // Posts WM_CLIPBOARDUPDATE; a window that is gone is no listener.
    void post(const std::vector<HWND>& listeners);

    std::mutex m_mutex;
    std::condition_variable m_stallChanged;
    std::mutex m_renderMutex;
    ClipboardState m_state;
    bool m_heldByOther = false;
    uint32_t m_sequence = 0;
    std::vector<HWND> m_listeners;
    int m_renderRequests = 0;
    bool m_stalled = false;
    int m_stalledReads = 0;
};

} // namespace Platform
