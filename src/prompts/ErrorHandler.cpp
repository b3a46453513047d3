/*
 * Routes an error code to an installed sink or, without one, to a critical message box whose text
 * comes from a fixed table. The sink is process-wide state, read and replaced under one mutex.
 */
#include "prompts/ErrorHandler.h"

#include "app/StartupOptions.h"

#include <QMessageBox>

#include <map>
#include <mutex>
#include <utility>

namespace Receiver {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Created on first use, so it does not depend on the order of static initialisation. Hold
// sinkMutex while touching it.
ErrorHandler::Sink& sink()
{
    static ErrorHandler::Sink current;
    return current;
}

// Both ranges include their ends: 36 passes, 37 and 38 fall in the gap, 39 passes again.
bool alwaysShown(int code)
{
    return (code >= 32 && code <= 36) || (code >= 39 && code <= 41);
}

} // namespace

QString ErrorHandler::message(int code)
{
    static const std::map<int, const char*> messages = {
        {3, "Directory not found or can't access!"},
        {4, "User not found in directory.txt file! Directory Mode has not been configured."},
        {15, "Could not create an Enterprise Directory Session!"},
        {16, "Could not lookup the users systems on the Enterprise Directory Service!"},
        {17, "No systems were assigned to the user in the Enterprise Directory Service!"},
        {36, "The passwords you typed do not match.  Type the new password in both text boxes."},
    };
    const auto found = messages.find(code);
    return found == messages.end() ? QString() : QString::fromUtf8(found->second);
}

void ErrorHandler::setSink(Sink newSink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    sink() = std::move(newSink);
}

void ErrorHandler::reportError(int code, QWidget* parent, bool synchronous)
{
    // The sink is copied under the lock and called after its release, so it may itself call
    // setSink or report another error without deadlocking.
    Sink current;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        current = sink();
    }
    if (current) {
        current(code, parent, synchronous);
        return;
    }
    if (!StartupOptions::instance().errorDialogsShown && !alwaysShown(code))
        return;
    auto* box = new QMessageBox(QMessageBox::Critical, QObject::tr("Critical"), message(code), QMessageBox::Ok, parent);
    // No pointer to the box is kept, so it has to delete itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (synchronous)
        box->exec();
    else
        box->open();
}

} // namespace Receiver
