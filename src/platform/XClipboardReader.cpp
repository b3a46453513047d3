/*
 * Reads the clipboard, from this process's own store while it is the owner and otherwise by asking
 * the X client that holds CLIPBOARD. For another owner, the names from targets() decide which
 * target suits a format, convert() fetches that target's bytes through a property on the reader's
 * own window, and data() turns them into the format's layout. Connection, atoms and property are
 * shared by all these steps without a lock here, so calls must not overlap.
 */
#include "platform/XClipboardReader.h"

#include "platform/ClipboardDocumentCodec.h"
#include "platform/ClipboardFormats.h"
#include "platform/ClipboardPngCodec.h"
#include "platform/ClipboardTextCodec.h"
#include "platform/FreedMemory.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

// Words asked for in one GetProperty: each reply is a buffer of its own, so
// a large property is read in pieces of 256 KiB into the room kept for all
// of it.
const uint32_t kWordsPerRead = 1u << 16;

} // namespace

XClipboardReader::XClipboardReader(XClipboard& clipboard, std::string displayName,
                                   std::chrono::milliseconds bound)
    : m_clipboard(clipboard), m_displayName(std::move(displayName)), m_bound(bound),
      m_targets(ClipboardFormats::instance())
{
}

// Called at the start of each conversion, so the first read opens the connection and a read after
// a connection error opens a new one with freshly interned atoms.
bool XClipboardReader::connect()
{
    if (m_connection && !xcb_connection_has_error(m_connection->connection()))
        return true;
    // Kept local until every atom is there: a failure halfway leaves m_connection unset or broken,
    // and the next call tries again.
    auto connection = std::make_unique<XConnection>();
    if (!connection->open(m_displayName))
        return false;
    m_clipboardAtom = connection->intern("CLIPBOARD");
    m_propertyAtom = connection->intern("_QX_CLIPBOARD_READ");
    m_incrAtom = connection->intern("INCR");
    m_targetsAtom = connection->intern("TARGETS");
    if (!m_clipboardAtom || !m_propertyAtom || !m_incrAtom || !m_targetsAtom)
        return false;
    m_connection = std::move(connection);
    return true;
}

// Appends the property to `value` and then deletes it. The offset counts 4-byte words, not bytes:
// a property of 614400 bytes is read at offsets 0, 65536 and 131072, the last reply bringing 90112
// bytes with nothing after it.
bool XClipboardReader::takeProperty(uint32_t* type, std::string& value)
{
    xcb_connection_t* c = m_connection->connection();
    for (uint32_t offset = 0;;) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c,
                                   xcb_get_property(c, 0, m_connection->window(), m_propertyAtom,
                                                    XCB_GET_PROPERTY_TYPE_ANY, offset, kWordsPerRead),
                                   nullptr);
        if (!reply)
            return false;
        *type = reply->type;
        const size_t length = static_cast<size_t>(std::max(0, xcb_get_property_value_length(reply)));
        const uint32_t after = reply->bytes_after;
        // Counts what `value` already holds, so for an INCR answer the cap applies to the sum of
        // the pieces, not to each one.
        const bool tooLarge = value.size() + length + after > kMaxData;
        if (!tooLarge && offset == 0 && after > 0)
            reserveApart(value, value.size() + length + after);
        if (!tooLarge && length > 0)
            value.append(static_cast<const char*>(xcb_get_property_value(reply)), length);
        std::free(reply);
        if (tooLarge) {
            xcb_delete_property(c, m_connection->window(), m_propertyAtom);
            xcb_flush(c);
            return false;
        }
        if (after == 0)
            break;
        offset += kWordsPerRead;
    }
    // For an INCR answer this deletion is also the signal that lets the owner write the next
    // piece, so it has to come after the last read.
    xcb_delete_property(c, m_connection->window(), m_propertyAtom);
    xcb_flush(c);
    return true;
}

// Asks the owner for one target and waits for the answer. The bound applies to each wait, so a
// long INCR answer may take longer in total as long as its pieces keep coming.
std::optional<std::string> XClipboardReader::convert(const std::string& target, uint32_t* type)
{
    if (!connect())
        return std::nullopt;
    xcb_connection_t* c = m_connection->connection();
    const xcb_window_t window = m_connection->window();
    const xcb_atom_t targetAtom = m_connection->intern(target.c_str());
    if (!targetAtom)
        return std::nullopt;
    // Removes what an earlier conversion may have left, so that it can't be taken for this answer.
    xcb_delete_property(c, window, m_propertyAtom);
    xcb_convert_selection(c, window, m_clipboardAtom, targetAtom, m_propertyAtom, XCB_CURRENT_TIME);
    xcb_flush(c);
    auto* event = static_cast<xcb_generic_event_t*>(m_connection->waitForEvent(m_bound, [&](const void* e) {
        // The mask drops the bit that marks events sent by another client, as a selection owner's
        // are: 159 & 0x7f gives 31, SelectionNotify.
        if ((static_cast<const xcb_generic_event_t*>(e)->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        auto* notify = static_cast<const xcb_selection_notify_event_t*>(e);
        return notify->requestor == window && notify->selection == m_clipboardAtom &&
               notify->target == targetAtom;
    }));
    if (!event)
        return std::nullopt;
    // An owner that can't supply the target answers with no property.
    const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
    std::free(event);
    if (refused)
        return std::nullopt;
    std::string value;
    if (!takeProperty(type, value))
        return std::nullopt;
    if (*type != m_incrAtom)
        return value;

    // INCR: its value is the owner's lower bound for the size, room kept
    // for it at once (within the cap); the deletion asks for each piece,
    // which is appended where it lands; an empty piece ends it.
    std::string whole;
    if (value.size() >= sizeof(uint32_t)) {
        uint32_t announced = 0;
        std::memcpy(&announced, value.data(), sizeof announced);
        // The announced size only reserves room; the end is found by the empty piece, whatever was
        // announced.
        reserveApart(whole, std::min<size_t>(announced, kMaxData));
    }
    for (;;) {
        event = static_cast<xcb_generic_event_t*>(m_connection->waitForEvent(m_bound, [&](const void* e) {
            if ((static_cast<const xcb_generic_event_t*>(e)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            // Deleting the property raises a PropertyNotify too, so only a new value counts as a
            // piece.
            auto* change = static_cast<const xcb_property_notify_event_t*>(e);
            return change->window == window && change->atom == m_propertyAtom &&
                   change->state == XCB_PROPERTY_NEW_VALUE;
        }));
        if (!event)
            return std::nullopt;
        std::free(event);
        const size_t before = whole.size();
        if (!takeProperty(type, whole))
            return std::nullopt;
        if (whole.size() == before)
            return whole;
    }
}

// None means that the owner gave no usable list; an empty vector means that it gave one without a
// named atom.
std::optional<std::vector<std::string>> XClipboardReader::targets()
{
    uint32_t type = 0;
    auto value = convert("TARGETS", &type);
    if (!value || type != XCB_ATOM_ATOM)
        return std::nullopt;
    std::vector<std::string> names;
    for (size_t i = 0; i + 4 <= value->size() && names.size() < 4096; i += 4) {
        uint32_t atom = 0;
        // Builds each atom from four bytes, lowest first: 2C 01 00 00 gives 0x12C, 300. A tail
        // shorter than four bytes is ignored.
        for (int k = 3; k >= 0; --k)
            atom = (atom << 8) | static_cast<uint8_t>((*value)[i + static_cast<size_t>(k)]);
        std::string name = m_connection->atomName(atom);
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<uint32_t> XClipboardReader::formats()
{
    if (m_clipboard.owner())
        return m_clipboard.offeredFormats();
    auto names = targets();
    return names ? m_targets.formatsForTargets(*names) : std::vector<uint32_t>();
}

// Asks for the target list anew on each call, so the choice follows what the owner offers now.
// None covers a format without a matching target as well as a failed conversion.
std::optional<std::vector<uint8_t>> XClipboardReader::data(uint32_t format)
{
    if (m_clipboard.owner())
        return m_clipboard.storedBytes(format);
    auto names = targets();
    if (!names)
        return std::nullopt;
    const auto target = m_targets.targetToRead(format, *names);
    if (!target)
        return std::nullopt;
    // Of the formats below kFirstRegistered, only the two text and two DIB formats have a
    // conversion here; others are refused before their data is fetched.
    const bool text = format == ClipboardTargetMap::kUnicodeText || format == ClipboardTargetMap::kText;
    if (!text && format != ClipboardTargetMap::kDib && format != ClipboardTargetMap::kDibV5 &&
        format < ClipboardFormats::kFirstRegistered)
        return std::nullopt;
    uint32_t type = 0;
    auto value = convert(*target, &type);
    if (!value)
        return std::nullopt;
    // Decided by the target rather than the format, and ahead of the raw copy below, which would
    // hand over the HTML without its conversion.
    if (*target == "text/html")
        return ClipboardDocumentCodec::htmlToHtmlFormat(*value);
    if (format == ClipboardTargetMap::kDib)
        return ClipboardDocumentCodec::bmpToDib(*value);
    if (format == ClipboardTargetMap::kDibV5)
        return ClipboardPngCodec::pngToDibV5(*value);
    if (!text)
        return std::vector<uint8_t>(value->begin(), value->end());
    // Brings STRING text to UTF-8 first, so that one path serves all text targets.
    if (*target == "STRING")
        value = ClipboardTextCodec::ansiToUtf8(std::vector<uint8_t>(value->begin(), value->end()));
    std::vector<uint8_t> unicode = ClipboardTextCodec::utf8ToUnicode(*value);
    // The owner's text goes as soon as the converted copy holds it.
    value.reset();
    if (format == ClipboardTargetMap::kUnicodeText)
        return unicode;
    return ClipboardTextCodec::latin1ToAnsi(ClipboardTextCodec::unicodeToLatin1(unicode));
}

} // namespace Platform
