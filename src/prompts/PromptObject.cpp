/*
 * Carries a prompt from the worker that builds it to the GUI thread and back to a waiting reader.
 * The closed and accepted flags are shared under m_mutex; the condition variable wakes the worker
 * when the window closes.
 */
#include "prompts/PromptObject.h"

#include "core/CustomEventInvoker.h"
#include "core/CustomEventObject.h"
#include "core/ThreadSanitizerHandOver.h"
#include "ui/KvMainWindow.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace Receiver {

namespace {

// Neither shutdown nor a cancel notifies the condition variable, so this interval bounds how long
// they go unnoticed.
const std::chrono::milliseconds kPollInterval(80);

} // namespace

PromptObject::PromptObject(const QString& hostname) : m_hostname(hostname) {}

PromptObject::~PromptObject()
{
    delete m_window.data();
}

void PromptObject::post(QEvent* event)
{
    // Qt lets an object be moved only from the thread it lives in, and the move must come before
    // the event is sent so that it is handled on the GUI thread.
    moveToThread(QCoreApplication::instance()->thread());
    Utilities::handOverRelease(this);
    Utilities::CustomEventInvoker::invoke(this, event);
}

void PromptObject::handBack()
{
    Utilities::handOverRelease(this);
    deleteLater();
}

bool PromptObject::event(QEvent* event)
{
    Utilities::handOverAcquire(this);
    return QObject::event(event);
}

void PromptObject::waitForClose(const std::function<bool()>& cancelled)
{
    // The mutex is held while cancelled runs, so that callback must not call isClosed or
    // isAccepted. A close already recorded wins over a later cancel, and shutdown returns without
    // marking the prompt closed.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_closed) {
        if (Utilities::CustomEventObject::isShutdownStarted())
            return;
        if (cancelled && cancelled()) {
            // OK may have been recorded while the close was still pending; the cancel overrides
            // it.
            m_accepted = false;
            m_closed = true;
            return;
        }
        m_closedChanged.wait_for(lock, kPollInterval);
    }
}

bool PromptObject::isClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool PromptObject::isAccepted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

void PromptObject::setAccepted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepted = true;
}

void PromptObject::setClosed(bool accepted)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Passing false does not withdraw an acceptance recorded earlier by setAccepted.
        if (accepted)
            m_accepted = true;
        m_closed = true;
    }
    m_closedChanged.notify_all();
}

KvMainWindow* PromptObject::createWindow()
{
    delete m_window.data();
    m_window = new KvMainWindow(nullptr);
    return m_window;
}

void PromptObject::fitFrameToForm(KvMainWindow* frame, QWidget* form)
{
    // The content area is what contentHeightFor() leaves of the frame's
    // height: besides the header, a modal frame keeps a reserve.
    form->ensurePolished();
    const int formHeight = std::max(form->sizeHint().height(), form->minimumSizeHint().height());
    // If contentHeightFor leaves 250 of a 300 high frame, 50 are overhead, and a form of 160 needs
    // a frame of 210.
    const int height = formHeight + frame->height() - frame->contentHeightFor(frame->height());
    // Raised or lowered before the resize, which Qt would otherwise clamp to the old maximum.
    frame->setMaximumHeight(std::max(height, frame->minimumHeight()));
    frame->resize(frame->width(), height);
}

} // namespace Receiver

#include "moc_PromptObject.cpp"
