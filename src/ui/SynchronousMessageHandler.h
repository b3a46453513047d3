#pragma once
// The synchronous path of the error handler: shows one code's message on
// the GUI thread while the reporting thread waits for the box to be closed.
// Lives on the heap, shared by the waiter and the GUI thread (see
// Utilities::CustomEventObject).
#include "core/CustomEventObject.h"
#include "ui/ErrorHandler.h"

#include <QPointer>
#include <QWidget>

namespace Receiver {

class ErrorHandler::SynchronousMessageHandler : public Utilities::CustomEventObject
{
    Q_OBJECT

public:
    SynchronousMessageHandler(int code, QWidget* parent);

protected:
    void run() override;

private:
    const int m_code;
    QPointer<QWidget> m_parent;
};

} // namespace Receiver
