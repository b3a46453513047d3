#pragma once
// The Sender's notifications in front of the user, held in bounds whatever
// the Sender sends: a text is cut to kMaximumTextBytes before it is queued,
// each session has at most one notification box (a later text replaces the
// one shown), and a session's box changes at most once per kIntervalMs:
// texts that arrive in between replace one another and only the latest is
// shown. So one queued task per session at most waits for the GUI thread.
//
// post() is called on any thread; the boxes live on the GUI thread. Posted
// work holds the object, so it may outlive its owner.
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class KvMessageBox;
class QWidget;

namespace Receiver {

class NotificationBoxes : public std::enable_shared_from_this<NotificationBoxes>
{
public:
    static constexpr std::size_t kMaximumTextBytes = 4096;
    static constexpr int kIntervalMs = 500;

    // The text cut to at most kMaximumTextBytes of UTF-8 (at a character),
    // ending in an ellipsis when it was cut.
    static QString elide(const std::string& text);

    // Shown only while error dialogs are on, in a box that does not block
    // other windows: a code of 1 or more with the Sender's text as it is,
    // otherwise the error handler's notification text for the code.
    void post(int sessionId, int code, const std::string& text, QWidget* parent);

    // GUI thread: the session's box, null while none is open.
    KvMessageBox* box(int sessionId) const;

private:
    struct Pending
    {
        int code = 0;
        QString text;
        QPointer<QWidget> parent;
    };

    void schedule(int sessionId);
    void showPending(int sessionId);

    std::mutex m_mutex;
    std::map<int, Pending> m_pending; // guarded by m_mutex
    // GUI thread only.
    std::map<int, QPointer<KvMessageBox>> m_boxes;
    std::map<int, std::chrono::steady_clock::time_point> m_lastShown;
};

} // namespace Receiver
