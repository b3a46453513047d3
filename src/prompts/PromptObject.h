#pragma once
// What both credential prompts share: a question asked by a worker thread and
// answered on the GUI thread. The worker constructs the prompt, hands it to
// the GUI thread with its event (post), waits with waitForClose, reads the
// answer and hands the prompt back to be deleted there (handBack; never
// delete: the GUI thread owns it by then). The window and form are released
// with the prompt. The worker's wait ends at the cancel of the session that
// asks, which needs no GUI thread: a session retired on the GUI thread
// releases its prompt's worker there.
#include "ui/KvMainWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Receiver {

class PromptObject : public QObject
{
    Q_OBJECT

public:
    explicit PromptObject(const QString& hostname);
    ~PromptObject() override;

    // Moves the prompt to the GUI thread and posts the event (taken over)
    // there; on the thread that constructed the prompt.
    void post(QEvent* event);
    // Has the GUI thread delete the prompt; the worker's last use of it.
    void handBack();

    // Returns once the window has been closed, or at once when it already
    // has; gives up when the application has begun to shut down. Once
    // cancelled answers true (the asking session's cancel, looked at as often
    // as the shutdown) the prompt is answered as cancelled: closed, not
    // accepted; its window goes when it is handed back.
    void waitForClose(const std::function<bool()>& cancelled = {});
    bool isClosed() const;
    bool isAccepted() const;

    // The prompt's window once shown (GUI thread).
    KvMainWindow* window() const { return m_window; }

protected:
    // Every delivery on the GUI thread (the prompt's event, queued slots, the
    // deferred deletion) takes over the prompt as the worker handed it over
    // after building it (post) and after its last look at it (handBack). Qt's
    // event queue orders the two threads, but its lock is out of the thread
    // sanitizer's sight: in its build the hand-overs are marked for it.
    bool event(QEvent* event) override;

    void setClosed(bool accepted);
    void setAccepted();
    KvMainWindow* createWindow();
    // Gives the frame the height at which its content area holds the whole
    // form, at the height the form's layout asks for (call once the form is
    // the frame's content and the frame's modality is set).
    static void fitFrameToForm(KvMainWindow* frame, QWidget* form);

    const QString m_hostname;
    mutable std::mutex m_mutex;

private:
    std::condition_variable m_closedChanged;
    bool m_closed = false;
    bool m_accepted = false;
    QPointer<KvMainWindow> m_window;
};

} // namespace Receiver
