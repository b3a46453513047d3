/*
 * Carries a notification from any thread to a message box on the GUI thread. A post stores the
 * newest text per session under the mutex and queues a task only if none is outstanding; that task
 * shows the text at once or sets a timer for the rest of the interval. The pending entry stays in
 * the map during that wait, which is how later texts replace it without further tasks.
 */
#include "director/NotificationBoxes.h"

#include "app/StartupOptions.h"
#include "ui/ErrorEvent.h"
#include "ui/ErrorHandler.h"
#include "ui/KvMessageBox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

namespace Receiver {

QString NotificationBoxes::elide(const std::string& text)
{
    if (text.size() <= kMaximumTextBytes)
        return QString::fromStdString(text);
    // Example: if a three-byte character starts at byte 4095, text[4096] is a continuation byte,
    // so cut moves back to 4095 and the whole character is dropped.
    std::size_t cut = kMaximumTextBytes;
    // Back to the first byte of the character the limit splits.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(cut)) + QChar(0x2026);
}

void NotificationBoxes::post(int sessionId, int code, const std::string& text, QWidget* parent)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    Pending latest;
    latest.code = code;
    latest.text = elide(text);
    latest.parent = parent;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = m_pending.find(sessionId);
        // An existing entry means that a task or timer is already on its way to collect it.
        queued = entry != m_pending.end();
        if (queued)
            entry->second = std::move(latest);
        else
            m_pending.emplace(sessionId, std::move(latest));
    }
    if (queued)
        return;
    std::shared_ptr<NotificationBoxes> self = shared_from_this();
    QMetaObject::invokeMethod(
        application, [self, sessionId] { self->schedule(sessionId); }, Qt::QueuedConnection);
}

KvMessageBox* NotificationBoxes::box(int sessionId) const
{
    auto entry = m_boxes.find(sessionId);
    return entry == m_boxes.end() ? nullptr : entry->second.data();
}

void NotificationBoxes::schedule(int sessionId)
{
    const auto now = std::chrono::steady_clock::now();
    auto last = m_lastShown.find(sessionId);
    const auto interval = std::chrono::milliseconds(kIntervalMs);
    if (last == m_lastShown.end() || now - last->second >= interval) {
        showPending(sessionId);
        return;
    }
    // Example: shown 200 ms ago leaves 300 ms, and the timer gets 301, because the cast drops
    // fractions and the timer must not fire early.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(last->second + interval - now);
    std::shared_ptr<NotificationBoxes> self = shared_from_this();
    QTimer::singleShot(static_cast<int>(wait.count()) + 1, QCoreApplication::instance(),
                       [self, sessionId] { self->showPending(sessionId); });
}

void NotificationBoxes::showPending(int sessionId)
{
    Pending shown;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto entry = m_pending.find(sessionId);
        if (entry == m_pending.end())
            return;
        // Taking and erasing under one lock means that a later post finds no entry and queues a
        // new task, so its text is not lost.
        shown = std::move(entry->second);
        m_pending.erase(entry);
    }
    m_lastShown[sessionId] = std::chrono::steady_clock::now();
    if (!StartupOptions::instance().errorDialogsShown.load())
        return;
    const ErrorEvent event(shown.code, shown.text, shown.parent.data());
    QPointer<KvMessageBox>& box = m_boxes[sessionId];
    // The QPointer becomes null when the box is destroyed, and a new box is then created.
    if (!box.isNull()) {
        ErrorHandler::showTextMessage(box.data(), event);
        return;
    }
    box = ErrorHandler::createBox(event);
    box->show();
    box->raise();
}

} // namespace Receiver
