#pragma once
// A type library as a small text file, the form in which a program ships its
// library beside itself: one line per item, "#" lines and blank lines
// skipped.
//
//   library CoQxreceiverTypeInfo {EA68A36C-66BA-48A0-AA44-D8DC9479F972} 1.0 0 win32
//   help The receiver's automation interfaces      (of the item above it)
//   import stdole {00020430-0000-0000-C000-000000000046} 2.0
//   interface ICoQxreceiverApp {0796BD9F-8F8E-4F91-A980-58503E2F33DA} 256
//   method GetProperty
//   in key BSTR
//   out value BSTR*
//   record Point {...} 0
//   field x long
//   coclass Qxreceiver {...} 2
//   implements ICoQxreceiverApp default
//
// Item kinds: enum, record, module, interface, dispatch, coclass, alias,
// union, each with its GUID and type flags (decimal). A parameter or field
// line gives the name, then the type (the rest of the line).
#include "platform/ComTypeLibDescription.h"

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace Platform {

class ComTypeLibText
{
public:
    // Files larger than this are refused.
    static constexpr size_t kMaxFileSize = 1 << 20;

    // The text of a description; parse() reads it back to an equal one.
    static std::string format(const ComTypeLibDescription& description);
    // The library a text describes; null when it is malformed (*error then
    // says where, when error is given).
    static std::unique_ptr<ComTypeLibText> parse(std::string_view text, std::string* error = nullptr);
    // parse() of a regular file of at most kMaxFileSize bytes; null when the
    // file cannot be read or is malformed.
    static std::unique_ptr<ComTypeLibText> readFile(const std::string& path, std::string* error = nullptr);

    const ComTypeLibDescription& description() const { return m_description; }
    // The text it was read from.
    const std::string& text() const { return m_text; }

private:
    ComTypeLibText() = default;
    // A copy that lives as long as this object.
    const char* keep(std::string_view text);

    std::string m_text;
    std::deque<std::string> m_texts;
    ComTypeLibDescription m_description{};
};

} // namespace Platform
