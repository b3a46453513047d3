#pragma once
// The clipboard calls on the X CLIPBOARD selection: this process's own
// formats and data through XClipboard, another owner's through an
// XClipboardReader on a connection of its own. Reads from several threads
// take turns on the reader.
#include "platform/ClipboardBackend.h"
#include "platform/XClipboard.h"
#include "platform/XClipboardReader.h"

#include <chrono>
#include <mutex>
#include <string>

namespace Platform {

class XClipboardBackend : public ClipboardBackend
{
public:
    // `clipboard` outlives the backend; displayName as XClipboard takes it.
    XClipboardBackend(XClipboard& clipboard, std::string displayName,
                      std::chrono::milliseconds readBound = std::chrono::seconds(5));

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

private:
    XClipboard& m_clipboard;
    std::mutex m_readerMutex;
    XClipboardReader m_reader;
};

} // namespace Platform
