/*
 * Runs the work and records a normal return as a flag, or a standard exception as its text.
 */
#include "core/PostObject.h"

#include "core/Log.h"

#include <exception>

namespace Utilities {

PostObject::PostObject() = default;

PostObject::~PostObject() = default;

bool PostObject::isSucceeded() const
{
    return m_succeeded.load(std::memory_order_acquire);
}

bool PostObject::isFinished() const
{
    return isDone();
}

const std::string& PostObject::getErrorText() const
{
    return m_errorText;
}

void PostObject::runWork()
{
    try {
        run();
        // Set after run() with release order, so a thread that reads true through isSucceeded also
        // sees what run() wrote.
        m_succeeded.store(true, std::memory_order_release);
    } catch (const std::exception& e) {
        m_errorText = e.what();
    } catch (...) {
        QX_LOG_ERROR("PostObject::customEvent: work failed with an unknown exception");
    }
}

} // namespace Utilities

#include "moc_PostObject.cpp"
