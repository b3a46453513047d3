#include "director/GuiErrorReporter.h"

#include "core/CustomEvent.h"
#include "core/CustomEventObject.h"
#include "core/Log.h"
#include "director/NotificationBoxes.h"
#include "prompts/ErrorHandler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace Receiver {

namespace {

bool isGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

class ShowErrorEvent : public Utilities::CustomEvent<ShowErrorEvent>
{
};

// Shows one message modally on the GUI thread for a waiting thread.
class BlockingErrorReport : public Utilities::CustomEventObject
{
public:
    BlockingErrorReport(int code, QWidget* parent) : m_code(code), m_parent(parent) {}

protected:
    void run() override { ErrorHandler::reportError(m_code, m_parent.data(), true); }

private:
    const int m_code;
    QPointer<QWidget> m_parent;
};

} // namespace

GuiErrorReporter::GuiErrorReporter() : m_notifications(std::make_shared<NotificationBoxes>()) {}

GuiErrorReporter::~GuiErrorReporter() = default;

void GuiErrorReporter::reportError(int code, QWidget* parent, bool asynchronous)
{
    if (!QCoreApplication::instance())
        return;
    QPointer<QWidget> guarded(parent);
    if (asynchronous) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code, guarded] { ErrorHandler::reportError(code, guarded.data(), false); },
            Qt::QueuedConnection);
        return;
    }
    if (isGuiThread()) {
        ErrorHandler::reportError(code, parent, true);
        return;
    }
    auto report = Utilities::CustomEventObject::create<BlockingErrorReport>(code, parent);
    report->post(new ShowErrorEvent);
    if (!report->waitForDone())
        QX_LOG_WARN("GuiErrorReporter::reportError: error " << code << " not shown: the receiver is shutting down");
}

void GuiErrorReporter::postMessage(int sessionId, int code, const std::string& text, QWidget* parent)
{
    m_notifications->post(sessionId, code, text, parent);
}

} // namespace Receiver
