#pragma once
// Which X selection targets stand for which clipboard formats, both ways.
// Format names stay those the peers know: text is 13 (Unicode) and 1 (ANSI),
// images 8 (DIB) and 17 (DIBV5), HTML and RTF are the registered formats
// "HTML Format" and "Rich Text Format"; any other target is the registered
// format of its own name, carried as bytes. Formats 7 and 16 have no target.
//
//   UTF8_STRING, text/plain;charset=utf-8   13 (1 when only 1 is offered)
//   STRING                                  1 (13 when only 13 is offered)
//   text/html                               "HTML Format"
//   text/rtf                                "Rich Text Format"
//   image/bmp                               8
//   image/png                               17
//
// Target names are X atom names (Latin-1 bytes); a registered name that
// Latin-1 cannot hold has no target.
#include "platform/ClipboardFormats.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class ClipboardTargetMap
{
public:
    enum : uint32_t {
        kText = 1,
        kOemText = 7,
        kDib = 8,
        kUnicodeText = 13,
        kLocale = 16,
        kDibV5 = 17,
    };

    explicit ClipboardTargetMap(ClipboardFormats& formats);

    // The formats to announce for another owner's TARGETS, in its order,
    // each once; any text target announces 13 and then 1.
    std::vector<uint32_t> formatsForTargets(const std::vector<std::string>& targets);
    // The target to read from that owner for a format, if it offers one.
    std::optional<std::string> targetToRead(uint32_t format, const std::vector<std::string>& ownerTargets);
    // The targets this process lists while it owns CLIPBOARD with these
    // formats offered: TARGETS and TIMESTAMP, then per format in order.
    std::vector<std::string> targetsForFormats(const std::vector<uint32_t>& offered);
    // The offered format that answers a requested target; 0 for none.
    uint32_t formatToServe(const std::string& target, const std::vector<uint32_t>& offered);

    // Targets that name no data: they are never announced as formats.
    static bool isProtocolTarget(const std::string& target);

private:
    uint32_t htmlFormat();
    uint32_t rtfFormat();
    // The single target of a non-text format, if it has one.
    std::optional<std::string> targetOf(uint32_t format);

    ClipboardFormats& m_formats;
};

} // namespace Platform
