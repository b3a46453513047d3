#pragma once
// Waits on the calls the scripted Sender's clipboard session has received,
// and the clipboard record of a text, for the program's clipboard tests and
// benchmarks.
#include "support/ScriptedClipboardSession.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <string>

namespace QxTest {

// How many calls so far hold the text (e.g. "setClipboardTypes [13,1]").
inline std::size_t clipboardCalls(const ScriptedClipboardSession& clipboard, const std::string& part)
{
    std::size_t count = 0;
    for (const auto& call : clipboard.calls())
        if (call.find(part) != std::string::npos)
            ++count;
    return count;
}

// Waits until count calls hold the text; false when no further call comes
// within 30 s.
inline bool waitForClipboardCall(const ScriptedClipboardSession& clipboard, const std::string& part,
                                 std::size_t count)
{
    for (std::size_t seen = 0; seen < 10000; ++seen) {
        if (clipboardCalls(clipboard, part) >= count)
            return true;
        if (!clipboard.waitForCalls(clipboard.calls().size() + 1, std::chrono::seconds(30)))
            return clipboardCalls(clipboard, part) >= count;
    }
    return false;
}

// The clipboard record of UTF-8 text: UTF-16LE ending in one NUL code unit.
inline Ice::ByteSeq unicodeRecordOf(const std::string& utf8)
{
    const std::u16string text = QString::fromStdString(utf8).toStdU16String();
    Ice::ByteSeq bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<Ice::Byte>(unit & 0xFF));
        bytes.push_back(static_cast<Ice::Byte>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

} // namespace QxTest
