/*
 * Connects the desktop clipboard to another clipboard end by way of a hook library and a listener
 * thread. Formats from the other end are filtered and placed on the clipboard without data; the
 * pieces that arrive later through setData go to the listener thread. In the other direction,
 * render posts a message to that thread, so local data is read there and not on the caller's
 * thread. The library and the thread are set up together in the constructor, and the destructor
 * must end the thread before the library can be unloaded.
 */
#include "clipboard/WinLocalCpb.h"

#include "clipboard/ClipboardHookLibrary.h"
#include "clipboard/FormatFilter.h"
#include "clipboard/LocalCpbThread.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "platform/GlobalMemory.h"
#include "session/ClipboardSession.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>
#include <thread>

namespace KvrClipboard {

namespace {

// Windows' code for an export the loader cannot find.
constexpr uint32_t kWinLocalCpbProcNotFound = 127;
// How long update and render wait for a listener window that is still being
// made.
constexpr std::chrono::milliseconds kWinLocalCpbWindowWait(1000);
// Names of registered formats are at most this many characters.
constexpr int32_t kWinLocalCpbNameCapacity = 256;
// A bound on the formats one enumeration walks.
constexpr size_t kWinLocalCpbMaxFormats = 0x10000;

// Shared by all instances in the process and atomic, so the wait can be changed while a listener
// thread reads it.
std::atomic<int64_t> s_winLocalCpbPasteWaitMs{30000};

// Names are narrow strings of single-byte characters: each byte widens to
// one UTF-16 code unit, and each code unit narrows to its low byte.
std::u16string winLocalCpbWiden(const std::string& name)
{
    std::u16string wide;
    wide.reserve(name.size());
    // Read as unsigned, so byte 0xE9 becomes U+00E9; a negative char would widen to 0xFFE9.
    for (unsigned char c : name)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

std::string winLocalCpbNarrow(const char16_t* name, size_t length)
{
    std::string narrow;
    narrow.reserve(length);
    // Stops at the first zero unit, so a length that counts the terminator does no harm.
    for (size_t i = 0; i < length && name[i] != 0; ++i)
        narrow.push_back(static_cast<char>(name[i] & 0xFF));
    return narrow;
}

} // namespace

// The initial filter is set even for an inert end: update, setFilter and getFilter use m_filter
// without a null check.
WinLocalCpb::WinLocalCpb() : m_name("Local clipboard"), m_filter(std::make_shared<FormatFilter>("|.+|"))
{
    QX_LOG_DEBUG("WinLocalCpb: creating local clipboard object");
    // Held in a local until its status is checked: m_library stays null on both early returns, and
    // that is what marks the end as inert.
    std::unique_ptr<ClipboardHookLibrary> library(
        new ClipboardHookLibrary(Receiver::ClipboardSession::libraryPath()));
    if (library->status() == ClipboardHookLibrary::NotFound) {
        QX_LOG_DEBUG("WinLocalCpb: clipboard DLL not found or unavailable");
        return;
    }
    QX_LOG_DEBUG("WinLocalCpb: clipboard DLL found");
    if (library->status() == ClipboardHookLibrary::MissingExport) {
        QX_LOG_ERROR("WinLocalCpb: Error loading clipboard DLL, lastError = "
                     << kWinLocalCpbProcNotFound << " (" << library->missingExport() << ")");
        return;
    }
    m_library = std::move(library);
    // The thread gets a plain pointer to this object and a reference to the library, so both must
    // outlive its run.
    m_thread = new LocalCpbThread(this, *m_library);
    try {
        m_threadControl = m_thread->start();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the setup is undone here, the
        // thread released before the library it refers to.
        m_library->StopAPCThread();
        m_thread = nullptr;
        m_library.reset();
        throw;
    }
    // Only gives the listener a chance to start; update and render do their own waiting for its
    // window.
    std::this_thread::yield();
}

WinLocalCpb::~WinLocalCpb()
{
    if (!m_thread)
        return;
    try {
        // Asked to stop before the join, which would otherwise wait on a loop that nobody has told
        // to end.
        m_thread->stop();
        if (m_thread->onListenerThread()) {
            // The last handle went on the listener thread itself: it cannot
            // wait for its own end, and may still call into the library.
            m_threadControl.detach();
            m_library->keepLoaded();
        } else {
            m_threadControl.join();
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WinLocalCpb::~WinLocalCpb: " << e.what());
        // Without a completed join the listener may still be inside library code, so the library
        // must stay loaded when m_library is destroyed.
        m_library->keepLoaded();
    } catch (...) {
        QX_LOG_ERROR("WinLocalCpb::~WinLocalCpb: unknown exception");
        m_library->keepLoaded();
    }
}

bool WinLocalCpb::isClipboardLibraryAvailable()
{
    return Receiver::ClipboardSession::isSupported();
}

std::chrono::milliseconds WinLocalCpb::setPasteWait(std::chrono::milliseconds wait)
{
    return std::chrono::milliseconds(s_winLocalCpbPasteWaitMs.exchange(wait.count()));
}

std::chrono::milliseconds WinLocalCpb::pasteWait()
{
    return std::chrono::milliseconds(s_winLocalCpbPasteWaitMs.load());
}

namespace {

void winLocalCpbLogFormats(const char* prefix, const std::vector<std::string>& names)
{
    // Checked first, so the joined text is not built when debug logging is off.
    if (!traceLog.isEnabled(TRACE_DEBUG))
        return;
    std::string text;
    for (const std::string& name : names)
        text += name + "|";
    QX_LOG_DEBUG(
        prefix << (names.empty() ? std::string("no formats available") : Utilities::PeerText(text).str()));
}

} // namespace

void WinLocalCpb::update(const std::vector<std::string>& formats)
{
    // After construction m_library is set only together with m_thread, so this one test covers
    // both here, in setData and in render.
    if (!m_library)
        return;
    std::shared_ptr<const FormatFilter> filter;
    {
        // Only the pointer is copied under the lock. Matching runs outside it, and the copy keeps
        // this filter alive if setFilter replaces it meanwhile.
        std::lock_guard<std::mutex> lock(m_filterMutex);
        filter = m_filter;
    }
    const std::vector<std::string> accepted = filter->accepted(formats);
    winLocalCpbLogFormats("WinLocalCpb::update: received formats: ", formats);
    winLocalCpbLogFormats("WinLocalCpb::update: accepted: ", accepted);

    const HWND window = m_thread->waitForWindow(kWinLocalCpbWindowWait);
    if (!window || !m_library->QxsOpenClipboard(window)) {
        QX_LOG_ERROR("WinLocalCpb::update: could not update clipboard");
        return;
    }
    // A failed clear is only logged; the formats are still offered.
    if (!m_library->QxsEmptyClipboard())
        QX_LOG_DEBUG("WinLocalCpb::update: could not clear clipboard");
    for (const std::string& name : accepted) {
        const uint32_t format = getFormatId(name);
        // A null handle offers the format without its bytes, which are fetched when a program
        // pastes. Names without a number are skipped.
        if (format != 0)
            m_library->QxsSetClipboardData(format, nullptr);
    }
    m_library->QxsCloseClipboard();
}

void WinLocalCpb::setData(const ClipboardData& data)
{
    if (!m_library)
        return;
    m_thread->addPiece(data);
}

void WinLocalCpb::render(const std::string& format)
{
    if (!m_library)
        return;
    QX_LOG_DEBUG("WinLocalCpb::render: (format filter) rendering format: " << Utilities::PeerText(format));
    const uint32_t number = getFormatId(format);
    if (number == 0)
        return;
    // The wait comes first because a thread message can be posted only to a thread that already
    // has a message queue, which it has once its window exists. The post returns before the data
    // is read.
    if (!m_thread->waitForWindow(kWinLocalCpbWindowWait) ||
        !Platform::PostThreadMessageW(m_thread->threadId(), WM_RENDERFORMAT, number, 0)) {
        QX_LOG_ERROR("WinLocalCpb::render: no listener thread to read format "
                     << Utilities::PeerText(format));
    }
}

void WinLocalCpb::setFilter(const std::string& filter)
{
    {
        // The same filter again keeps its verdicts (and its budget).
        std::lock_guard<std::mutex> lock(m_filterMutex);
        if (m_filter->text() == filter)
            return;
    }
    // Compiled outside the lock; the last one set wins.
    auto made = std::make_shared<const FormatFilter>(filter);
    std::lock_guard<std::mutex> lock(m_filterMutex);
    m_filter = std::move(made);
}

std::string WinLocalCpb::getFilter() const
{
    std::lock_guard<std::mutex> lock(m_filterMutex);
    return m_filter->text();
}

void WinLocalCpb::stop()
{
    // The join is left to the destructor, which calls stop on the thread again, so that call must
    // bear being repeated.
    if (m_thread)
        m_thread->stop();
}

// Reverses getFormatName: a format that travelled as "49300" returns to number 49300 and is not
// registered under that text.
uint32_t WinLocalCpb::getFormatId(const std::string& name)
{
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        uint64_t value = 0;
        for (char c : name) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            // Tested after each digit, so the 64-bit value cannot overflow: "4294967295" is
            // accepted, "4294967296" gives 0, which callers treat as no format.
            if (value > UINT32_MAX)
                return 0;
        }
        return static_cast<uint32_t>(value);
    }
    if (name.empty())
        return 0;
    const std::u16string wide = winLocalCpbWiden(name);
    return m_library->QxsRegisterClipboardFormat(wide.c_str());
}

std::string WinLocalCpb::getFormatName(uint32_t format)
{
    char16_t buffer[kWinLocalCpbNameCapacity] = {};
    // A length of zero or less means no registered name, and the decimal number is used instead.
    const int32_t length = m_library->QxsGetClipboardFormatName(format, buffer, kWinLocalCpbNameCapacity);
    if (length > 0)
        return winLocalCpbNarrow(buffer,
                                 std::min<size_t>(static_cast<size_t>(length), kWinLocalCpbNameCapacity));
    return std::to_string(format);
}

std::vector<std::string> WinLocalCpb::enumerateFormats(HWND window)
{
    std::vector<std::string> names;
    // A clipboard that cannot be opened gives the same empty list as one without formats.
    if (!m_library->QxsOpenClipboard(window))
        return names;
    // Zero starts the walk, each format found leads to the next, and zero ends it. The size bound
    // ends it even if the formats were to repeat.
    uint32_t format = m_library->QxsEnumClipboardFormats(0);
    while (format != 0 && names.size() < kWinLocalCpbMaxFormats) {
        names.push_back(getFormatName(format));
        format = m_library->QxsEnumClipboardFormats(format);
    }
    m_library->QxsCloseClipboard();
    return names;
}

// Does not open or close the clipboard itself, unlike enumerateFormats. An empty result stands for
// a failed read as well as for no bytes.
std::vector<uint8_t> WinLocalCpb::getClipboardData(uint32_t format)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_localData.clear();
    const HGLOBAL handle = m_library->QxsGetClipboardData(format);
    if (!handle) {
        QX_LOG_ERROR("WinLocalCpb::getClipboardData(+S2S+): could not open clipboard");
        return std::vector<uint8_t>();
    }
    const size_t size = Platform::GlobalSize(handle);
    // A record's size is a signed 32-bit field. The block is ours already, so this early return
    // has to free it.
    if (size > static_cast<size_t>(INT32_MAX)) {
        QX_LOG_ERROR("WinLocalCpb::getClipboardData(+S2S+): format "
                     << format << " holds " << size << " bytes, more than one record carries");
        Platform::GlobalFree(handle);
        return std::vector<uint8_t>();
    }
    // The library hands over a copy, which is ours: its bytes are taken as
    // they are and the block is freed.
    if (auto bytes = Platform::GlobalTakeBytes(handle))
        m_localData.swap(*bytes);
    else
        QX_LOG_ERROR("WinLocalCpb::getClipboardData(+S2S+): could not lock clipboard buffer");
    std::vector<uint8_t> result;
    // Swapped out and not copied, which also leaves no clipboard data behind in the member.
    result.swap(m_localData);
    return result;
}

void WinLocalCpb::putClipboardData(uint32_t format, std::vector<uint8_t> bytes)
{
    if (bytes.empty()) {
        m_library->QxsSetClipboardData(format, nullptr);
        return;
    }
    // Noted before the move, since the error message below still needs it.
    const size_t size = bytes.size();
    // The block takes the bytes as they are.
    const HGLOBAL block = Platform::GlobalAllocFrom(std::move(bytes));
    if (!block) {
        QX_LOG_ERROR("WinLocalCpb::putClipboardData: no memory for " << size << " bytes");
        // With no block to give, the format is answered as for empty bytes.
        m_library->QxsSetClipboardData(format, nullptr);
        return;
    }
    // The clipboard owns the block once it takes it.
    if (!m_library->QxsSetClipboardData(format, block))
        Platform::GlobalFree(block);
}

} // namespace KvrClipboard
