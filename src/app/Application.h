#pragma once
// The receiver's Qt application object. No exception leaves Qt's event
// delivery: a Utilities::ConnectionFailureException from an event handler is
// logged at DEBUG and the event loop goes on; any other exception is kept,
// the event loop is ended, and takeEscapedException() hands it to the
// application object, which passes it on after the loop.
#include <QApplication>

#include <exception>

namespace Receiver {

class Application : public QApplication
{
    Q_OBJECT
public:
    // argc must stay valid while the object lives.
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The first exception that ended the event loop, or null; cleared.
    std::exception_ptr takeEscapedException();

private:
    std::exception_ptr m_escaped;
};

} // namespace Receiver
