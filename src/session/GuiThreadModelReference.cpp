#include "session/GuiThreadModelReference.h"

#include "display/DisplayModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Receiver {

GuiThreadModelReference::~GuiThreadModelReference()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!m_model || !application || QThread::currentThread() == application->thread())
        return;
    // No copy stays on this thread: the GUI thread may take it at once.
    // Should the GUI thread never run it (its loop has ended), it drops the
    // reference with the application's posted events, there too.
    QMetaObject::invokeMethod(
        application, [handedOver = std::move(m_model)]() mutable { handedOver.reset(); }, Qt::QueuedConnection);
}

} // namespace Receiver
