/*
 * Holds the process's one clipboard backend behind a mutex. current() falls back to the X backend
 * and sets s_used, after which install() refuses, so callers of current() all get the same
 * backend.
 */
#include "platform/ClipboardBackend.h"

#include "platform/XClipboard.h"
#include "platform/XClipboardBackend.h"

#include <mutex>

namespace Platform {
namespace {

std::mutex s_backendMutex;
// Never destroyed: clipboard threads may still run during static destruction.
std::shared_ptr<ClipboardBackend>* s_backend = nullptr;
bool s_used = false;

} // namespace

std::shared_ptr<ClipboardBackend> ClipboardBackend::current()
{
    std::lock_guard<std::mutex> lock(s_backendMutex);
    s_used = true;
    if (!s_backend)
        s_backend = new std::shared_ptr<ClipboardBackend>(
            std::make_shared<XClipboardBackend>(XClipboard::instance(), std::string()));
    return *s_backend;
}

bool ClipboardBackend::install(std::shared_ptr<ClipboardBackend> backend)
{
    std::lock_guard<std::mutex> lock(s_backendMutex);
    if (s_used || !backend)
        return false;
    // A second install before first use keeps the outer pointer and replaces the backend it holds.
    if (!s_backend)
        s_backend = new std::shared_ptr<ClipboardBackend>();
    *s_backend = std::move(backend);
    return true;
}

} // namespace Platform
