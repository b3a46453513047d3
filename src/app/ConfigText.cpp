/*
 * Cuts a file's bytes into lines and joins them again without loss. The constructor moves each
 * byte into the mark, a line's text or its ending, and join() writes them back in that order.
 * Editing a line's text thus leaves the other lines untouched.
 */
#include "app/ConfigText.h"

namespace Receiver {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

} // namespace

ConfigText::ConfigText(const std::string& bytes)
{
    std::size_t start = 0;
    if (bytes.compare(0, 3, kByteOrderMark) == 0) {
        m_byteOrderMark = kByteOrderMark;
        start = 3;
    }
    while (start < bytes.size()) {
        const std::size_t newline = bytes.find('\n', start);
        Line line;
        if (newline == std::string::npos) {
            line.text = bytes.substr(start);
            start = bytes.size();
        } else {
            std::size_t end = newline;
            // The bound keeps the test inside this line; a CR elsewhere stays in the text.
            if (end > start && bytes[end - 1] == '\r')
                --end;
            line.text = bytes.substr(start, end - start);
            // For "a\r\nb", newline is 2 and end is 1: text "a", a two-byte ending, next start 3.
            line.ending = bytes.substr(end, newline + 1 - end);
            start = newline + 1;
        }
        m_lines.push_back(std::move(line));
    }
}

std::string ConfigText::join() const
{
    std::size_t size = m_byteOrderMark.size();
    for (const Line& line : m_lines)
        size += line.text.size() + line.ending.size();
    std::string bytes;
    bytes.reserve(size);
    bytes += m_byteOrderMark;
    for (const Line& line : m_lines) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

std::string ConfigText::usualEnding() const
{
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (const Line& line : m_lines) {
        if (line.ending == "\r\n")
            ++crlf;
        else if (line.ending == "\n")
            ++lf;
    }
    // A tie, or a file without line ends, gives "\n".
    return crlf > lf ? "\r\n" : "\n";
}

} // namespace Receiver
