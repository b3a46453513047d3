#pragma once
// What both credential prompts share: a question asked by a worker thread and
// answered on the GUI thread. The worker constructs the prompt, moves it to
// the GUI thread, posts the prompt's event, waits with waitForClose, reads
// the answer and hands the prompt back with deleteLater (never delete: the GUI
// thread owns it by then). The window and form are released with the prompt.
#include "ui/KvMainWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <mutex>

namespace Receiver {

class PromptObject : public QObject
{
    Q_OBJECT

public:
    explicit PromptObject(const QString& hostname);
    ~PromptObject() override;

    // Returns once the window has been closed, or at once when it already
    // has; gives up when the application has begun to shut down.
    void waitForClose();
    bool isClosed() const;
    bool isAccepted() const;

    // The prompt's window once shown (GUI thread).
    KvMainWindow* window() const { return m_window; }

protected:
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
