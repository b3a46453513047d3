/*
 * Translates between X target names and clipboard format numbers, with special cases for text,
 * images, HTML and RTF and the format's own name for the rest. When another program owns the
 * selection, formatsForTargets gives the formats to announce and targetToRead picks the target to
 * fetch for one of them. When this process owns it, targetsForFormats builds the list to publish
 * and formatToServe resolves a request against it. The only state is the shared format table,
 * which lookups may add names to.
 */
#include "platform/ClipboardTargetMap.h"

#include <algorithm>

namespace Platform {
namespace {

const char* const kUtf8Targets[] = {"UTF8_STRING", "text/plain;charset=utf-8"};
const char* const kLatin1Target = "STRING";
// targetToRead picks from this array by index, so a change of order changes which encoding is
// preferred.
const char* const kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};

bool isUtf8Target(const std::string& target)
{
    return target == kUtf8Targets[0] || target == kUtf8Targets[1];
}

bool isTextTarget(const std::string& target)
{
    return isUtf8Target(target) || target == kLatin1Target;
}

bool contains(const std::vector<uint32_t>& list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Iterating as unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string widenLatin1(const std::string& name)
{
    std::u16string wide;
    for (unsigned char c : name)
        wide.push_back(static_cast<char16_t>(c));
    return wide;
}

// One character that does not fit rejects the whole name, so two different names are not narrowed
// to the same target.
std::optional<std::string> narrowLatin1(const std::u16string& name)
{
    std::string narrow;
    for (char16_t c : name) {
        if (c > 0xFF || c == 0)
            return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    return narrow;
}

} // namespace

// Only a reference is kept, so the format table must outlive this map.
ClipboardTargetMap::ClipboardTargetMap(ClipboardFormats& formats) : m_formats(formats) {}

bool ClipboardTargetMap::isProtocolTarget(const std::string& target)
{
    static const char* const names[] = {"TARGETS", "TIMESTAMP",     "MULTIPLE",     "INCR",
                                        "SAVE_TARGETS", "TEXT", "COMPOUND_TEXT"};
    for (const char* name : names)
        if (target == name)
            return true;
    return false;
}

// Registers the name on the first call and gets the same number from then on, so the number
// depends on what was registered earlier and must not be hard-coded.
uint32_t ClipboardTargetMap::htmlFormat()
{
    return m_formats.registerFormat(u"HTML Format");
}

uint32_t ClipboardTargetMap::rtfFormat()
{
    return m_formats.registerFormat(u"Rich Text Format");
}

// The HTML and RTF checks come before the general name lookup; otherwise those formats would be
// published under their registered names instead of their MIME types. Text formats fall below the
// registered range and yield nothing, as callers handle their several targets themselves.
std::optional<std::string> ClipboardTargetMap::targetOf(uint32_t format)
{
    if (format == kDib)
        return std::string("image/bmp");
    if (format == kDibV5)
        return std::string("image/png");
    if (format == htmlFormat())
        return std::string("text/html");
    if (format == rtfFormat())
        return std::string("text/rtf");
    if (format < ClipboardFormats::kFirstRegistered)
        return std::nullopt;
    const auto name = m_formats.name(format);
    if (!name)
        return std::nullopt;
    auto target = narrowLatin1(*name);
    // A registered format that happens to be called "TARGETS" or "STRING" gets no target, so it
    // cannot be mistaken for the protocol or for text.
    if (!target || isProtocolTarget(*target) || isTextTarget(*target))
        return std::nullopt;
    return target;
}

// For example, TARGETS, STRING, image/png, UTF8_STRING gives 13, 1, 17: the first is skipped and
// the last adds nothing new.
std::vector<uint32_t> ClipboardTargetMap::formatsForTargets(const std::vector<std::string>& targets)
{
    std::vector<uint32_t> formats;
    auto add = [&formats](uint32_t format) {
        // A 0 means registration failed, for instance for a name over 255 units; that target is
        // left out and the others still count.
        if (format != 0 && !contains(formats, format))
            formats.push_back(format);
    };
    for (const auto& target : targets) {
        if (target.empty() || isProtocolTarget(target))
            continue;
        if (isTextTarget(target)) {
            add(kUnicodeText);
            add(kText);
        } else if (target == "text/html") {
            add(htmlFormat());
        } else if (target == "text/rtf") {
            add(rtfFormat());
        } else if (target == "image/bmp") {
            add(kDib);
        } else if (target == "image/png") {
            add(kDibV5);
        } else {
            add(m_formats.registerFormat(widenLatin1(target)));
        }
    }
    return formats;
}

std::optional<std::string> ClipboardTargetMap::targetToRead(uint32_t format, const std::vector<std::string>& ownerTargets)
{
    std::vector<std::string> preferred;
    // Unicode text tries the UTF-8 targets first, because STRING can carry only Latin-1; format 1
    // tries STRING first.
    if (format == kUnicodeText)
        preferred = {kTextTargets[0], kTextTargets[1], kTextTargets[2]};
    else if (format == kText)
        preferred = {kTextTargets[2], kTextTargets[0], kTextTargets[1]};
    else if (auto target = targetOf(format))
        preferred = {*target};
    // A registered format that also has a name of its own among the targets
    // (an owner offering "HTML Format" itself) reads that one as bytes.
    if (format >= ClipboardFormats::kFirstRegistered) {
        if (const auto name = m_formats.name(format))
            if (const auto own = narrowLatin1(*name))
                preferred.push_back(*own);
    }
    // The order of preferred decides, not the order in which the owner lists its targets.
    for (const auto& target : preferred)
        if (contains(ownerTargets, target))
            return target;
    return std::nullopt;
}

// Either text format publishes all three text targets, since formatToServe can answer each from 13
// or 1. Offering 1 and 17 lists TARGETS, TIMESTAMP, the three text targets and image/png.
std::vector<std::string> ClipboardTargetMap::targetsForFormats(const std::vector<uint32_t>& offered)
{
    std::vector<std::string> targets = {"TARGETS", "TIMESTAMP"};
    auto add = [&targets](const std::string& target) {
        if (!contains(targets, target))
            targets.push_back(target);
    };
    for (uint32_t format : offered) {
        if (format == kUnicodeText || format == kText) {
            for (const char* target : kTextTargets)
                add(target);
        } else if (auto target = targetOf(format)) {
            add(*target);
        }
    }
    return targets;
}

uint32_t ClipboardTargetMap::formatToServe(const std::string& target, const std::vector<uint32_t>& offered)
{
    if (isProtocolTarget(target))
        return 0;
    if (isUtf8Target(target) || target == kLatin1Target) {
        const uint32_t first = isUtf8Target(target) ? kUnicodeText : kText;
        const uint32_t other = first == kUnicodeText ? kText : kUnicodeText;
        // The fallback means the format returned may not be the one the target suggests:
        // UTF8_STRING with only 1 offered returns 1, so the caller must go by the returned format
        // when it converts.
        return contains(offered, first) ? first : contains(offered, other) ? other : 0;
    }
    // If two offered formats share a target, such as 17 and a registered format named "image/png",
    // the one offered first is served.
    for (uint32_t format : offered) {
        const auto own = targetOf(format);
        if (own && *own == target)
            return format;
    }
    return 0;
}

} // namespace Platform
