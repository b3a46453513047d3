/*
 * Models a clipboard within the process, together with the other programs that would copy to it,
 * paste from it or hold it open. m_state keeps the contents, and m_mutex guards it along with the
 * listeners, the sequence number and the test switches. A change goes through announceLocked under
 * the lock, and the listeners are told afterwards. A paste of a format offered without bytes asks
 * the owner window to render it and then reads what was stored.
 */
#include "platform/ModelClipboard.h"

#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include <algorithm>
#include <chrono>

namespace Platform {

bool ModelClipboard::open(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heldByOther) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    return m_state.open(window);
}

bool ModelClipboard::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.close();
}

bool ModelClipboard::empty()
{
    std::vector<HWND> notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_state.isOpen()) {
            setLastError(kErrorClipboardNotOpen);
            return false;
        }
        m_state.own();
        announceLocked(&notify);
    }
    // Posted from a copy with the lock released, because post locks m_mutex itself when it drops a
    // listener.
    post(notify);
    return true;
}

bool ModelClipboard::setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.offer(format, std::move(bytes));
}

std::vector<uint32_t> ModelClipboard::formats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.formats();
}

std::optional<std::vector<uint8_t>> ModelClipboard::data(uint32_t format)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A stalled read is counted before it blocks, which lets waitForStalledReads see that it has
    // arrived.
    if (m_stalled) {
        ++m_stalledReads;
        m_stallChanged.notify_all();
        m_stallChanged.wait(lock, [this] { return !m_stalled; });
    }
    return m_state.stored(format);
}

HWND ModelClipboard::owner()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.owner();
}

uint32_t ModelClipboard::sequenceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

bool ModelClipboard::addListener(HWND window)
{
    if (!IsWindow(window)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adding a window twice succeeds but keeps one entry, so it gets one message per change.
    if (std::find(m_listeners.begin(), m_listeners.end(), window) == m_listeners.end())
        m_listeners.push_back(window);
    return true;
}

bool ModelClipboard::removeListener(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find(m_listeners.begin(), m_listeners.end(), window);
    if (it == m_listeners.end()) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    m_listeners.erase(it);
    return true;
}

bool ModelClipboard::copyByOtherProgram(std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formats)
{
    std::vector<HWND> notify;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Refused while the program has the clipboard open, and then no listener is told.
        if (m_state.isOpen())
            return false;
        m_state.disown(std::move(formats));
        announceLocked(&notify);
    }
    post(notify);
    return true;
}

std::optional<std::vector<uint8_t>> ModelClipboard::pasteByOtherProgram(uint32_t format)
{
    // One render at a time, as one pasting program holds the clipboard.
    std::lock_guard<std::mutex> render(m_renderMutex);
    HWND owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_state.isOffered(format))
            return std::nullopt;
        // Bytes already stored are returned as they are; only a format offered without them goes
        // on to the owner.
        if (auto bytes = m_state.stored(format))
            return bytes;
        owner = m_state.owner();
        if (!owner)
            return std::nullopt;
        m_state.setRendering(format);
        ++m_renderRequests;
    }
    // m_mutex must be free here, since the owner delivers through setData, which locks it. The
    // send's result is not needed: stored tells whether bytes came.
    SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.setRendering(0);
    return m_state.stored(format);
}

int ModelClipboard::renderRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renderRequests;
}

void ModelClipboard::holdOpenByOtherProgram(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldByOther = hold;
}

void ModelClipboard::stallReads(bool stall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled = stall;
    // Each stall counts from zero, so reads held by an earlier one do not satisfy a new wait.
    if (stall)
        m_stalledReads = 0;
    m_stallChanged.notify_all();
}

bool ModelClipboard::waitForStalledReads(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Gives up after 30 seconds, returning false if the count was still too low.
    return m_stallChanged.wait_for(lock, std::chrono::seconds(30), [&] { return m_stalledReads >= count; });
}

void ModelClipboard::announceLocked(std::vector<HWND>* notify)
{
    ++m_sequence;
    *notify = m_listeners;
}

void ModelClipboard::post(const std::vector<HWND>& listeners)
{
    for (HWND listener : listeners) {
        // A listener that cannot be posted to, such as a destroyed window, is dropped so later
        // changes skip it.
        if (!PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                              m_listeners.end());
        }
    }
}

} // namespace Platform
