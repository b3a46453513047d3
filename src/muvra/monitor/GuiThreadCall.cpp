/*
 * Runs a function object on the GUI thread, either through a posted call object that the caller
 * waits for or through the application's event queue without waiting.
 */
#include "muvra/monitor/GuiThreadCall.h"

#include "core/CustomEventInvoker.h"

#include <QCoreApplication>
#include <QEvent>

#include <exception>
#include <stdexcept>

namespace kvGraphics {

namespace {

class GuiThreadCallEvent : public QEvent
{
public:
    GuiThreadCallEvent() : QEvent(QEvent::User) {}
};

} // namespace

GuiThreadCall::GuiThreadCall(std::function<void()> work) : m_work(std::move(work)) {}

GuiThreadCall::~GuiThreadCall() = default;

void GuiThreadCall::run()
{
    // Thrown strings become std::runtime_error so that their text travels as what(); a null
    // pointer becomes an empty text, because building a string from null is undefined.
    try {
        m_work();
    } catch (const std::string& text) {
        throw std::runtime_error(text);
    } catch (const char* text) {
        throw std::runtime_error(text ? text : "");
    }
}

bool GuiThreadCall::runAndWait(std::function<void()> work)
{
    auto call = Utilities::CustomEventObject::create<GuiThreadCall>(std::move(work));
    call->post(new GuiThreadCallEvent);
    if (!call->waitForDone())
        return false;
    if (!call->isSucceeded())
        throw call->getErrorText();
    return true;
}

void GuiThreadCall::runLater(std::function<void()> work)
{
    if (Utilities::isMainThread()) {
        work();
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is nothing to queue the work on, so it is dropped
    // silently.
    if (!application)
        return;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace kvGraphics

#include "moc_GuiThreadCall.cpp"
