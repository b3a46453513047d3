/*
 * Appends lines to a file kept open for the object's lifetime, and turns bytes into hex text and
 * back for those lines.
 */
#include "SampleEventLog.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace SamplePlugin {

// If the open fails, m_fd stays negative and write does nothing.
SampleEventLog::SampleEventLog(const std::string& path)
    : m_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
{
}

SampleEventLog::~SampleEventLog()
{
    if (m_fd >= 0)
        close(m_fd);
}

void SampleEventLog::write(const std::string& line)
{
    const std::string text = line + "\n";
    // Held for the whole line, so that lines from several threads do not mix when a write is
    // split.
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t done = 0;
    while (m_fd >= 0 && done < text.size()) {
        // May take only part of the text; the loop goes on from there. Any error but an
        // interruption drops the rest of the line.
        const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

std::string SampleEventLog::hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// An odd length leaves bytes untouched; a bad digit leaves the bytes converted before it. "3c"
// gives 3 * 16 + 12 = 60.
bool SampleEventLog::fromHex(const std::string& text, Bytes& bytes)
{
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

} // namespace SamplePlugin
