/*
 * Routes device operations to the clipboard, smart-card, USB and keyboard code. Operations on a
 * session take a general device handle and cast it to the kind they need; a null or unsuitable
 * handle makes the call a no-op, which the clipboard and smart-card paths also log. The smart-card
 * filter is the one piece of state held here: a mutex guards its pointer, which is set only while
 * a started filter is held.
 */
#include "program/ProgramDeviceRedirection.h"

#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/ClipboardManager.h"
#include "core/Log.h"
#include "drivers/smartcard/PcscFilterHost.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "smartcard/SmartcardReceiverSessionIce.h"
#include "usb/WinPhysicalUsbReceiver.h"

namespace Receiver {

void ProgramDeviceRedirection::setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on)
{
    // dynamicCast gives null for a null handle as well as for another kind of device, so this one
    // test covers both. Unlike the clipboard and smart-card calls, a mismatch is ignored without a
    // log line.
    auto keybdMouse = KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr::dynamicCast(device);
    if (!keybdMouse)
        return;
    if (on)
        keybdMouse->enableCtrlAltDeletePassThrough();
    else
        keybdMouse->disableCtrlAltDeletePassThrough();
}

void ProgramDeviceRedirection::addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType)
{
    auto clipboard = KvrClipboard::ClipboardDeviceSessionIntfPtr::dynamicCast(device);
    if (!clipboard) {
        QX_LOG_ERROR("ProgramDeviceRedirection::addRemoteClipboard: "
                     << (device ? device->getSessionName() : std::string("no device session"))
                     << " is no clipboard device session");
        return;
    }
    KvrClipboard::ClipboardManager::instance()->addRemoteClipboard(clipboard, localType);
}

void ProgramDeviceRedirection::enableClipboardEvents(bool on)
{
    KvrClipboard::ClipboardManager::instance()->enableClipboardEvents(on);
}

void ProgramDeviceRedirection::broadcastClipboardFilter(const std::string& filter, const std::string& source)
{
    KvrClipboard::ClipboardManager::instance()->broadcastFilter(filter, source);
}

ProgramDeviceRedirection::ProgramDeviceRedirection() = default;

ProgramDeviceRedirection::~ProgramDeviceRedirection()
{
    // Stops a filter that is still running before its host is destroyed.
    stopSmartcardFilter();
}

bool ProgramDeviceRedirection::isSmartcardSupported()
{
    return Smartcard::SmartcardReceiverSessionIce::isSupported();
}

namespace {

// Returns null after logging, so callers just test the result; operation is the caller's name for
// the log line.
Smartcard::SmartcardReceiverSessionIcePtr programSmartcardSession(const KvrCore::SessionIntfPtr& device,
                                                                  const char* operation)
{
    auto smartcard = Smartcard::SmartcardReceiverSessionIcePtr::dynamicCast(device);
    if (!smartcard)
        QX_LOG_ERROR("ProgramDeviceRedirection::"
                     << operation << ": "
                     << (device ? device->getSessionName() : std::string("no device session"))
                     << " is no smart-card device session");
    return smartcard;
}

} // namespace

void ProgramDeviceRedirection::startSmartcard(const KvrCore::SessionIntfPtr& device)
{
    if (auto smartcard = programSmartcardSession(device, "startSmartcard"))
        smartcard->start();
}

void ProgramDeviceRedirection::stopSmartcard(const KvrCore::SessionIntfPtr& device)
{
    if (auto smartcard = programSmartcardSession(device, "stopSmartcard"))
        smartcard->stop();
}

// Repeated calls are harmless: with a filter already held, or without smart-card support, nothing
// happens.
void ProgramDeviceRedirection::startSmartcardFilter()
{
    // Held through start() as well, so two threads calling at once can't both start a filter.
    std::lock_guard<std::mutex> lock(m_smartcardMutex);
    if (m_smartcardFilter || !Smartcard::SmartcardReceiverSessionIce::isSupported())
        return;
    auto filter = std::make_unique<SmartcardFilter::PcscFilterHost>();
    // A filter that fails to start is dropped here, so the member stays empty and a later call can
    // try again.
    if (filter->start())
        m_smartcardFilter = std::move(filter);
}

void ProgramDeviceRedirection::stopSmartcardFilter()
{
    std::unique_ptr<SmartcardFilter::PcscFilterHost> filter;
    {
        std::lock_guard<std::mutex> lock(m_smartcardMutex);
        // Taking the pointer out under the lock means that of two concurrent stops just one gets
        // the filter, and the possibly slow stop() runs without holding up other users of the
        // mutex.
        filter = std::move(m_smartcardFilter);
    }
    if (filter)
        filter->stop();
}

void ProgramDeviceRedirection::enableUsbSession(bool on, const std::string& sessionId)
{
    KvrUsb::WinPhysicalUsbReceiver::instance().enableConnection(on, sessionId);
}

} // namespace Receiver
