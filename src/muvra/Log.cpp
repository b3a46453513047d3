/*
 * Appends formatted text to log files that share one folder per process. The call operator formats
 * into a stack buffer and hands the text to write, which opens the file on first use and thereby
 * settles the folder for all logs. Each log has its own mutex for its file, and a second lock
 * guards the shared folder text. setDirectory therefore has to run before any log writes.
 */
#include "muvra/Log.h"

#include "core/Log.h"
#include "muvra/FileHelpers.h"
#include "muvra/Mutex.h"
#include "muvra/StringFormat.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

namespace Tolm {

namespace {

// The one log folder of the process. The lock is set when the first log file
// is opened; from then on the text is the folder's absolute path with "/".
struct Folder
{
    std::mutex lock;
    std::string text;
    bool locked = false;
};

Folder& folder()
{
    static Folder* instance = new Folder; // used until the process ends
    return *instance;
}

// Settles the folder on the first call and returns its text.
std::string settleFolder()
{
    Folder& f = folder();
    std::lock_guard<std::mutex> guard(f.lock);
    if (!f.locked) {
        f.locked = true;
        std::time_t now = std::time(nullptr);
        std::tm local;
        localtime_r(&now, &local);
        // The text so far is empty or the base from setDirectory. tm_year counts from 1900 and
        // tm_mon from 0, hence the two additions.
        f.text += stringf("Tolm_logs/%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        createDirectory(f.text, "Log: ");
        char absolute[PATH_MAX];
        if (!realpath(f.text.c_str(), absolute) || std::string(absolute).size() > 1023)
            throw std::string("Could not get the abosolute path.");
        // An absolute path keeps later log files in this folder even if the process changes its
        // current directory.
        f.text = absolute;
        f.text += '/';
    }
    return f.text;
}

} // namespace

struct Log::State
{
    std::string fileName;
    std::string fullPath;
    std::FILE* file = nullptr;
    Mutex mutex{"unnamed"};
};

Log::Log(const std::string& fileName)
{
    if (fileName.empty())
        throw std::string("Log: The name is empty.");
    for (char c : fileName) {
        // isspace is undefined for negative values, which a plain char can have for non-ASCII
        // bytes.
        if (std::isspace(static_cast<unsigned char>(c)))
            throw stringf("Log: The name \"%s\" contains white-space characters, which are invalid for a Log "
                          "file name.",
                          fileName.c_str());
    }
    try {
        m_state.reset(new State);
        m_state->fileName = fileName;
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::Log: Not enough memory for internal state.");
    }
}

Log::~Log()
{
    if (m_state->file)
        std::fclose(m_state->file);
}

void Log::operator()(const char* format, ...)
{
    if (!format || !*format)
        return;
    const int kBufferSize = 5000;
    char buffer[kBufferSize];
    buffer[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, kBufferSize, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needs. A text of 6000 characters returns 6000:
    // the error is logged, and its first 4999 characters are still written.
    if (length < 0 || length >= kBufferSize) {
        if (length < 0)
            buffer[0] = '\0';
        buffer[kBufferSize - 1] = '\0';
        QX_LOG_ERROR("Tolm::Log()(const char*, ...): Format error; possibly too many characters.");
    }
    write(buffer);
}

void Log::write(const char* text)
{
    // Held across opening and writing, so lines from several threads do not mix. The folder lock
    // is taken inside this one and released again before the file is opened.
    std::lock_guard<Mutex> guard(m_state->mutex);
    if (!m_state->file) {
        m_state->fullPath = settleFolder() + m_state->fileName;
        // Appended: a later thread of the same name continues the file.
        m_state->file = std::fopen(m_state->fullPath.c_str(), "a");
        // The file pointer stays null on failure, so the next write tries to open the file again.
        if (!m_state->file)
            throw stringf("Tolm::Log: Could not open the log file \"%s\" for writing.",
                          m_state->fullPath.c_str());
    }
    std::fputs(text, m_state->file);
    if (!m_noFlush)
        std::fflush(m_state->file);
}

void Log::setNoFlush()
{
    m_noFlush = true;
}

void Log::setDirectory(const std::string& directory)
{
    if (directory.empty())
        throw std::string("Tolm::Log::setDirectory: Empty directory name.");
    Folder& f = folder();
    std::lock_guard<std::mutex> guard(f.lock);
    if (f.locked)
        throw std::string(
            "Tolm::Log::setDirectory: Cannot change the directory; it is locked after the first "
            "log file has been created.");
    // Replaces any base set earlier; the folder itself is created only when the first log file is
    // opened.
    f.text = directory;
    char last = directory.back();
    if (last != '/' && last != '\\')
        f.text += '/';
}

std::string Log::directoryText()
{
    // Before the folder is settled this gives the base from setDirectory, or an empty text if none
    // was set.
    Folder& f = folder();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.text;
}

} // namespace Tolm
