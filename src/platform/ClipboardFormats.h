#pragma once
// The process's registered clipboard formats (RegisterClipboardFormat,
// GetClipboardFormatName): each name gets a number from 0xC000 on, the same
// for every spelling that differs only in ASCII case; the first spelling is
// the one kept. Names are 1 to 255 UTF-16 code units, so the table stays
// bounded whatever names arrive from a peer.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class ClipboardFormats
{
public:
    static ClipboardFormats& instance();

    ClipboardFormats() = default;
    ClipboardFormats(const ClipboardFormats&) = delete;
    ClipboardFormats& operator=(const ClipboardFormats&) = delete;

    // The number of a name, registered on first use; 0 with
    // kErrorInvalidParameter for an empty or too long name, with
    // kErrorNotEnoughMemory once every number is taken.
    uint32_t registerFormat(const std::u16string& name);
    // The name of a registered number; none for standard formats and
    // numbers never handed out (kErrorInvalidParameter).
    std::optional<std::u16string> name(uint32_t format);

    static constexpr uint32_t kFirstRegistered = 0xC000;
    static constexpr uint32_t kLastRegistered = 0xFFFF;
    static constexpr size_t kMaxNameLength = 255;

private:
    std::mutex m_mutex;
    std::map<std::u16string, uint32_t> m_byFoldedName;
    std::vector<std::u16string> m_names; // index = number - kFirstRegistered
};

} // namespace Platform
