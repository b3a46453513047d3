#pragma once
// The clipboard end of the receiver's own desktop. It announces the formats
// another local program puts on the clipboard (names only), offers the
// formats another end announces as formats rendered on demand, fetches their
// data from the other end when a local program pastes, and reads local data
// when another end asks for it.
//
// Every clipboard call goes through the clipboard hook library, loaded by its
// full path (Receiver::ClipboardSession::libraryPath) and bound export by
// export. Without the library, or when one export is missing, the end is
// inert: no thread, no window, no clipboard call; it still answers its name
// and stores its filter. Otherwise a listener thread (LocalCpbThread) owns a
// message-only window of the class "QXSClipboardViewer" and runs its loop.
//
// Data from the other end for a local paste and local data read for the other
// end are kept apart: each direction has its own buffer and lock.
#include "clipboard/IClipboard.h"
#include "platform/WinMessage.h"

#include <IceUtil/Thread.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardHookLibrary;
class FormatFilter;

class WinLocalCpb : public IClipboard
{
public:
    class LocalCpbThread;

    WinLocalCpb();
    ~WinLocalCpb() override;

    // Whether the clipboard hook library loads from the program's folder.
    static bool isClipboardLibraryAvailable();

    // How long a local paste waits for the other end's data before the
    // pasting program gets none (30 s); returns the bound it replaces.
    static std::chrono::milliseconds setPasteWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds pasteWait();

    void update(const std::vector<std::string>& formats) override;
    void setData(const ClipboardData& data) override;
    void render(const std::string& format) override;
    void setFilter(const std::string& filter) override;
    const std::string& getName() override { return m_name; }
    void stop() override;
    bool isEnabled() override { return true; }
    void setEnabled(bool) override {}
    std::string getProxyString() override { return std::string(); }
    void setProxyString(const std::string&) override {}

    // Whether the hook library is bound (false: the end is inert).
    bool isActive() const { return m_library != nullptr; }
    std::string getFilter() const;

private:
    friend class LocalCpbThread;

    // The local number of a format name: the name's value when it is all
    // digits, else its registered number; 0 when it has none.
    uint32_t getFormatId(const std::string& name);
    // The name a local format travels under: its registered name, else its
    // number in decimal.
    std::string getFormatName(uint32_t format);
    // The names of the formats on the clipboard, opened for the window.
    std::vector<std::string> enumerateFormats(HWND window);
    // Reads one local format's bytes (listener thread); empty when it
    // cannot be had.
    std::vector<uint8_t> getClipboardData(uint32_t format);
    // Hands the bytes of a format asked for to the clipboard, which takes
    // them without copying; none hands nothing over.
    void putClipboardData(uint32_t format, std::vector<uint8_t> bytes);

    // Guards the buffer of local data read for the other end.
    std::mutex m_lock;
    std::vector<uint8_t> m_localData;
    const std::string m_name;
    mutable std::mutex m_filterMutex;
    // The filter in force, kept from one update to the next with the
    // verdicts it remembers; replaced when another filter is set.
    std::shared_ptr<const FormatFilter> m_filter;
    std::unique_ptr<ClipboardHookLibrary> m_library;
    IceUtil::Handle<LocalCpbThread> m_thread;
    IceUtil::ThreadControl m_threadControl;
};

typedef IceUtil::Handle<WinLocalCpb> WinLocalCpbPtr;

} // namespace KvrClipboard
