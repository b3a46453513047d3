#pragma once
// The lines of a configuration file as bytes, each with its own line end, so
// that the file can be read line by line and written back byte for byte. A
// CR before LF belongs to the line end; a UTF-8 byte-order mark at the start
// is kept apart from the first line.
#include <string>
#include <vector>

namespace Receiver {

class ConfigText
{
public:
    struct Line
    {
        std::string text;   // without its line end
        std::string ending; // "\r\n", "\n", or "" for a last line without one
    };

    ConfigText() = default;
    explicit ConfigText(const std::string& bytes);

    // The bytes again: mark, then every line followed by its line end.
    std::string join() const;

    const std::string& byteOrderMark() const { return m_byteOrderMark; }
    const std::vector<Line>& lines() const { return m_lines; }
    std::vector<Line>& lines() { return m_lines; }

    // "\r\n" when most lines end so, otherwise "\n".
    std::string usualEnding() const;

private:
    std::string m_byteOrderMark;
    std::vector<Line> m_lines;
};

} // namespace Receiver
