/*
 * Hands out format numbers from kFirstRegistered upward, in the order new names arrive. A number
 * is an index into m_names, so entries there must not be removed or reordered; m_byFoldedName
 * finds them regardless of ASCII case. Both containers change together under the mutex.
 */
#include "platform/ClipboardFormats.h"

#include "platform/WinError.h"

namespace Platform {
namespace {

std::u16string foldAsciiCase(const std::u16string& name)
{
    std::u16string folded = name;
    for (auto& c : folded)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return folded;
}

} // namespace

ClipboardFormats& ClipboardFormats::instance()
{
    // Never deleted, so calls made during static destruction still find it.
    static ClipboardFormats* const formats = new ClipboardFormats();
    return *formats;
}

uint32_t ClipboardFormats::registerFormat(const std::u16string& name)
{
    if (name.empty() || name.size() > kMaxNameLength) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    const std::u16string folded = foldAsciiCase(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_byFoldedName.find(folded);
    // The spelling first registered stays: after "Foo", registering "FOO" returns the same number
    // and name() still gives "Foo".
    if (it != m_byFoldedName.end())
        return it->second;
    // One number is still free when the size equals the difference, hence the strict comparison.
    if (m_names.size() > kLastRegistered - kFirstRegistered) {
        setLastError(kErrorNotEnoughMemory);
        return 0;
    }
    const uint32_t format = kFirstRegistered + static_cast<uint32_t>(m_names.size());
    m_names.push_back(name);
    m_byFoldedName.emplace(folded, format);
    return format;
}

std::optional<std::u16string> ClipboardFormats::name(uint32_t format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (format < kFirstRegistered || format - kFirstRegistered >= m_names.size()) {
        setLastError(kErrorInvalidParameter);
        return std::nullopt;
    }
    return m_names[format - kFirstRegistered];
}

} // namespace Platform
