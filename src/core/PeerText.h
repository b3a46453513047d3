#pragma once
// Text that a peer chose (a Sender's notification, capability string,
// exception text, PAM prompt, channel type...), made fit for one log line.
// Control characters (C0, DEL, C1) and the Unicode line and paragraph
// separators are written as escapes (\n, \r, \t, \xHH, \u2028), a backslash
// is doubled, bytes that are not UTF-8 become \xHH, and only the first
// `limit` bytes of the text are looked at: a longer text ends in
// "...[N bytes]" with its full length. So a forged newline cannot start a
// log line of its own and a megabyte of text costs a few hundred bytes.
//
//   QX_LOG_ERROR("ReceiverSession::selectTransport - no common transport: " <<
//   Utilities::PeerText(capabilities));
#include <cstddef>
#include <ostream>
#include <string>

namespace Utilities {

class PeerText
{
public:
    // Bytes of the peer's text that are looked at and written.
    static constexpr std::size_t kDefaultLimit = 512;

    explicit PeerText(const std::string& text, std::size_t limit = kDefaultLimit);
    explicit PeerText(const char* text, std::size_t limit = kDefaultLimit);

    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

std::ostream& operator<<(std::ostream& out, const PeerText& text);

} // namespace Utilities
