#pragma once
// Reads the clipboard as another program holds it, on one thread (the
// clipboard's read thread) with a connection and window of its own: the
// owner's TARGETS as formats, and a format's data converted from the
// owner's best target (INCR included). Each wait for the owner is bounded;
// data is capped. While this process owns CLIPBOARD, both answer from what
// it offered and stored, never converting from itself.
#include "platform/ClipboardTargetMap.h"
#include "platform/XClipboard.h"
#include "platform/XConnection.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class XClipboardReader
{
public:
    static constexpr size_t kMaxData = 256u * 1024 * 1024;

    XClipboardReader(XClipboard& clipboard, std::string displayName,
                     std::chrono::milliseconds bound = std::chrono::seconds(5));

    // The formats on the clipboard; empty when there is no owner or it does
    // not answer in time.
    std::vector<uint32_t> formats();
    // A format's data as the clipboard holds it (text 13 in UTF-16LE with its
    // NUL, 1 in Latin-1 with its NUL, registered formats as bytes); none when
    // the owner has no such target, refuses, stalls or sends too much.
    std::optional<std::vector<uint8_t>> data(uint32_t format);

private:
    bool connect();
    std::optional<std::vector<std::string>> targets();
    // The owner's answer for a target, with its type.
    std::optional<std::string> convert(const std::string& target, uint32_t* type);
    // Reads the answer property, appended to value, and deletes it; false
    // when it cannot be read or value would grow past kMaxData.
    bool takeProperty(uint32_t* type, std::string& value);

    XClipboard& m_clipboard;
    const std::string m_displayName;
    const std::chrono::milliseconds m_bound;
    ClipboardTargetMap m_targets;
    std::unique_ptr<XConnection> m_connection;
    uint32_t m_clipboardAtom = 0;
    uint32_t m_propertyAtom = 0;
    uint32_t m_incrAtom = 0;
    uint32_t m_targetsAtom = 0;
};

} // namespace Platform
