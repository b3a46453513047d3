/*
 * Reads and writes JPEG-LS images as sessions on a JlsContext, which carries the byte and bit I/O,
 * the image description, the current scan, the line buffers and the line counter. Decoding parses
 * the markers up to the first scan header, then either decodes one line per request or, for
 * separate scans and subsampled components, decodes the whole image at the start and serves lines
 * from memory. Encoding mirrors this, gathering the image first when it must go out plane by
 * plane. The context's scan pointer also marks an open session: the start calls refuse while it is
 * set, and finishing the last scan clears it. Lines must run from the top down, since each is
 * predicted from the one above.
 */
#include "codecs/legacy/JpegLs.h"

#include "codecs/legacy/JlsColourTransform.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JpegLs {

namespace {

constexpr uint8_t kJlsSoi = 0xD8;
constexpr uint8_t kJlsEoi = 0xD9;
constexpr uint8_t kJlsSos = 0xDA;
constexpr uint8_t kJlsDri = 0xDD;
constexpr uint8_t kJlsApp7 = 0xE7;
constexpr uint8_t kJlsApp8 = 0xE8;
constexpr uint8_t kJlsSofLs = 0xF7;
constexpr uint8_t kJlsLse = 0xF8;
// The eight restart codes follow each other from here, so marker number n is this value plus n %
// 8: number 11 is 0xD3.
constexpr uint8_t kJlsRst0 = 0xD0;
// The five-bit shift field of the matrix segment can say up to 31, so jlsReadMatrix has to test
// what it read against this limit.
constexpr int kJlsMaxMatrixShift = 24;
constexpr int64_t kJlsMaxMatrixCoefficient = int64_t{1} << 24;

const char* const kJlsRangeFormat = "error : %s = %d out of range [%d,%d]";

// Both bounds are inclusive. A failure is reported here, so callers chain several tests with ||
// and return at the first one that fails, with one message given.
bool jlsInRange(JlsContext& context, const char* name, int value, int low, int high)
{
    if (value >= low && value <= high)
        return true;
    context.message(kJlsRangeFormat, name, value, low, high);
    return false;
}

// The largest NEAR a scan may give: half of MAXVAL (the frame's, or the
// smaller one of the scan's preset), at most 255. Beyond it the quantised
// errors no longer tell the samples apart, and the coder's products of an
// error and 2 * NEAR + 1 outgrow their range.
int jlsMaxNear(int frameAlphabet, int scanAlphabet)
{
    // A frame of 256 values has MAXVAL 255 and allows NEAR up to 127; one of 65536 values would
    // allow 32767 and is held to 255.
    int maxval = frameAlphabet - 1;
    // A preset MAXVAL of 0 is stored as alphabet 1. Such a preset sets no bound of its own and the
    // frame's stays in force.
    if (scanAlphabet > 1)
        maxval = std::min(maxval, scanAlphabet - 1);
    return std::min(255, maxval / 2);
}

// Turns the error code kept in the context into a message. Header code need not test each byte it
// moves; it asks here once a group of segments is done.
bool jlsCheckError(JlsContext& context)
{
    switch (context.error) {
    case JlsContext::NoError:
        return true;
    case JlsContext::OutOfMemory:
        context.message("Out of memory!");
        return false;
    case JlsContext::IoFailure:
        context.message("IO error : unexpected read or write EOF");
        return false;
    default:
        context.message("unknown error");
        return false;
    }
}

// ---- Decoder: markers and headers -------------------------------------------

// Skips bytes up to the wanted marker. quiet: the end of the input is not an
// exhaustion of the session (the search for EOI after the last line).
bool jlsSeekMarker(JlsContext& context, uint8_t wanted, bool quiet)
{
    uint8_t byte = 0;
    for (;;) {
        if (!(quiet ? context.peekByte(byte) : context.readByte(byte))) {
            if (!quiet)
                context.message("seekJMark : hit EOF!\n");
            return false;
        }
        // Anything that is not 0xFF is passed over, whatever segment it belongs to; the search
        // goes by bytes and not by segment lengths.
        if (byte != 0xFF)
            continue;
        // Several 0xFF bytes may stand before a code, and the last of them is its prefix. FF FF D8
        // is therefore found as SOI, which it would not be if the second FF were taken as the
        // code.
        do {
            if (!(quiet ? context.peekByte(byte) : context.readByte(byte))) {
                if (!quiet)
                    context.message("seekJMark : hit EOF!\n");
                return false;
            }
        } while (byte == 0xFF);
        // Another marker does not end the search; it goes on with the byte after that code.
        if ((byte & 0x80) && byte == wanted)
            return true;
    }
}

// Reads the next marker code: 0xFF (fill bytes allowed) and a code with its
// top bit set; false when the bytes there are not a marker.
bool jlsReadMarker(JlsContext& context, uint8_t& code)
{
    // When the first byte is not 0xFF, code receives that byte, so that jlsRestart can print what
    // stood in the marker's place.
    uint8_t byte = 0;
    if (!context.readByte(byte) || byte != 0xFF) {
        code = byte;
        return false;
    }
    do {
        if (!context.readByte(byte))
            return false;
    } while (byte == 0xFF);
    code = byte;
    // Within JPEG-LS coded data a 0xFF is followed by a byte with its top bit clear, so this bit
    // is what tells a marker from data.
    return (byte & 0x80) != 0;
}

// A count of zero or less reads nothing and succeeds, so callers may pass a segment's length minus
// what they have already read.
bool jlsSkip(JlsContext& context, int count)
{
    uint8_t byte = 0;
    for (int i = 0; i < count; ++i)
        if (!context.readByte(byte))
            return false;
    return true;
}

// Reads the frame header that follows SOF_LS into context.info. The order matters: the component
// count is checked before the loop that indexes the per-component arrays with it, and the sampling
// factors before they are used as divisors.
bool jlsReadFrame(JlsContext& context)
{
    JlsInfo& info = context.info;
    uint32_t length = 0, p = 0, height = 0, width = 0, nf = 0;
    context.readWord(length, 2);
    context.readWord(p, 1);
    context.readWord(height, 2);
    context.readWord(width, 2);
    if (!context.readWord(nf, 1))
        return false;
    if (!jlsInRange(context, "bpp", static_cast<int>(p), 2, 16))
        return false;
    // The precision is 2 to 16 bits, so the alphabet is a power of two from 4 to 65536; 12 bits
    // give 4096.
    info.alphabet = 1 << p;
    if (!jlsInRange(context, "components", static_cast<int>(nf), 1, 8))
        return false;
    info.components = static_cast<int>(nf);
    // Eight bytes are fixed (length 2, precision 1, height 2, width 2, count 1) and each component
    // adds three, so three components need a length of 17.
    if (length != 3 * nf + 8) {
        context.message("ReadFrame : inconsistent marker length: expected %d, got %d\n",
                        static_cast<int>(length), static_cast<int>(3 * nf + 8));
        return false;
    }
    if (!jlsInRange(context, "height", static_cast<int>(height), 1, 65535) ||
        !jlsInRange(context, "width", static_cast<int>(width), 1, 65535))
        return false;
    info.height = static_cast<int>(height);
    info.width = static_cast<int>(width);
    int hmax = 1, vmax = 1;
    for (int i = 0; i < info.components; ++i) {
        uint32_t id = 0, sampling = 0, tq = 0;
        context.readWord(id, 1);
        context.readWord(sampling, 1);
        if (!context.readWord(tq, 1))
            return false;
        info.componentId[i] = static_cast<int>(id);
        // One byte carries both factors, horizontal in the high half: 0x21 means 2 across and 1
        // down.
        info.sampX[i] = static_cast<int>(sampling >> 4);
        info.sampY[i] = static_cast<int>(sampling & 15);
        // A factor of zero must be refused here because the exactness test after the loop takes
        // remainders by these values.
        if (!jlsInRange(context, "tq", static_cast<int>(tq), 0, 0) ||
            !jlsInRange(context, "sampX", info.sampX[i], 1, 15) ||
            !jlsInRange(context, "sampY", info.sampY[i], 1, 15))
            return false;
        hmax = std::max(hmax, info.sampX[i]);
        vmax = std::max(vmax, info.sampY[i]);
        // Scans name components by id and the lookup stops at the first match, so a second
        // component with the same id could never be reached.
        for (int j = 0; j < i; ++j)
            if (info.componentId[j] == info.componentId[i]) {
                context.message("error : component id %d twice in the frame!\n", info.componentId[i]);
                return false;
            }
    }
    // Plane sizes are the factor times width / hmax or height / vmax. A zero quotient would give
    // an empty plane, whose size is later a divisor.
    if (info.width / hmax == 0 || info.height / vmax == 0) {
        context.message("error : sampling larger than image!\n");
        return false;
    }
    // Each factor must divide the largest one, so that a sample is repeated a whole number of
    // times. With a largest factor of 2, a 1 passes; with 3, a 2 is refused.
    for (int i = 0; i < info.components; ++i)
        if (hmax % info.sampX[i] != 0 || vmax % info.sampY[i] != 0) {
            context.message("error : sampling is not an exact subsampling; unsupported!\n");
            return false;
        }
    return true;
}

// The coefficients of the matrix transform, as a bit string after its id.
bool jlsReadMatrix(JlsContext& context, JlsScanInfo& scan, int bytes)
{
    // The segment is read whole before its bits are parsed. The caller accepts the tag only with
    // at least one byte after it, so the count that remains is zero or more.
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    for (uint8_t& byte : data)
        if (!context.readByte(byte))
            return false;
    size_t bit = 0;
    const size_t bits = data.size() * 8;
    bool ok = true;
    // Takes bits from the top of each byte down. Past the end it clears ok and returns 0, so every
    // loop that calls it must also test ok.
    auto take = [&](int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit >= bits) {
                ok = false;
                return 0u;
            }
            value = (value << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1u);
            ++bit;
        }
        return value;
    };
    // Each component has a flag bit and five shift bits, then one coefficient for each other
    // component: a run of zeros closed by a one, shift low bits, and a sign bit if the value is
    // not zero.
    const int components = context.info.components;
    for (int i = 0; i < components && ok; ++i) {
        scan.offsetFlag[i] = static_cast<int>(take(1));
        const int shift = static_cast<int>(take(5));
        scan.shiftBits[i] = shift;
        for (int j = 0; j < components && ok; ++j) {
            if (j == i)
                continue;
            int64_t q = 0;
            // take gives 0 past the end, which looks like one more zero of the run; without the
            // test of ok this loop would not stop on truncated data.
            while (ok && take(1) == 0)
                ++q;
            // With shift 4 the bits 00 1 0101 give q = 2 and the value 2 * 16 + 5 = 37. The
            // segment holds fewer than 2^19 bits, which bounds q, so even a shift of 31 stays
            // within 64 bits here.
            const int64_t magnitude = (q << std::min(shift, 40)) + take(shift);
            // The limit is applied to the 64-bit value, before it is narrowed to 32 bits below.
            if (shift > kJlsMaxMatrixShift || magnitude > kJlsMaxMatrixCoefficient) {
                context.message("error : matrix transform coefficient out of range!\n");
                return false;
            }
            // A zero has no sign bit. The && keeps take from being called for it; reading one
            // anyway would put all later fields one bit off.
            const bool negative = magnitude != 0 && take(1) != 0;
            // Rows are eight entries apart whatever the component count: i = 1, j = 2 is entry 10.
            // The diagonal is not transmitted and is not touched here.
            scan.inverseMatrix[i * 8 + j] = static_cast<int32_t>(negative ? -magnitude : magnitude);
        }
    }
    if (!ok)
        context.message("error : matrix transform coefficients truncated!\n");
    return ok;
}

// Reads one LSE segment into the scan being parsed: id 1 holds coding presets and id 2 a palette.
// Other ids fail the scan, since they are not skipped like unknown markers.
bool jlsReadExtension(JlsContext& context, JlsScanInfo& scan)
{
    uint32_t length = 0, id = 0;
    context.readWord(length, 2);
    if (!context.readWord(id, 1))
        return false;
    if (id == 1) {
        // Thirteen is the length field (2), the id (1) and five values of two bytes each.
        if (length < 13) {
            context.message("ReadExt : inconsistent marker length: expected %d, got %d\n", 13,
                            static_cast<int>(length));
            return false;
        }
        uint32_t maxval = 0, t1 = 0, t2 = 0, t3 = 0, reset = 0;
        context.readWord(maxval, 2);
        context.readWord(t1, 2);
        context.readWord(t2, 2);
        context.readWord(t3, 2);
        context.readWord(reset, 2);
        // The stream gives the largest sample value, the code keeps the number of values: 255
        // becomes 256.
        scan.alphabet = static_cast<int>(maxval) + 1;
        scan.t1 = static_cast<int>(t1);
        scan.t2 = static_cast<int>(t2);
        scan.t3 = static_cast<int>(t3);
        scan.reset = static_cast<int>(reset);
        // Bytes beyond the thirteen known ones are skipped. The reads above are not tested one by
        // one, so the exhausted flag answers for them all.
        return jlsSkip(context, static_cast<int>(length) - 13) && !context.inputExhausted;
    }
    if (id == 2) {
        uint32_t table = 0, entryWidth = 0;
        context.readWord(table, 1);
        if (!context.readWord(entryWidth, 1) || length < 5)
            return false;
        // The lower bound turns into 1 when the width is 0, so that a zero fails the test. It has
        // to, as the width is the divisor just below.
        if (!jlsInRange(context, "tableEntryWidth", static_cast<int>(entryWidth), entryWidth == 0 ? 1 : 0, 3))
            return false;
        // Five bytes precede the entries (length 2, id, table number, entry width). A length of
        // 773 with three-byte entries gives 768 / 3 = 256 entries, the most that is accepted.
        const int entries = (static_cast<int>(length) - 5) / static_cast<int>(entryWidth);
        if (entries > 256) {
            context.message("error : map table size = %d (size > 256 , not allowed here)\n", entries);
            return false;
        }
        for (int i = 0; i < entries; ++i) {
            uint32_t entry = 0;
            context.readWord(entry, static_cast<int>(entryWidth));
            scan.palette[i] = static_cast<int32_t>(entry);
        }
        scan.paletteValid = 1;
        scan.paletteSize = entries;
        scan.paletteEntryWidth = static_cast<int>(entryWidth);
        // Bytes that do not fill a whole entry are skipped so that the next read starts at a
        // marker: 770 bytes of three-byte entries leave 2.
        return jlsSkip(context, (static_cast<int>(length) - 5) % static_cast<int>(entryWidth)) &&
               !context.inputExhausted;
    }
    if (id == 3 || id == 4)
        context.message("ReadExt : got unsupported LSE option");
    else
        context.message("ReadExt : got unknown LSE option");
    return false;
}

// Walks the segments before a scan, collecting their settings, until SOS, and then reads the scan
// header itself. It serves the first scan and later ones alike; what it learns goes to scan,
// except the restart interval, which goes to the frame's info.
bool jlsReadScan(JlsContext& context, JlsScanInfo& scan)
{
    JlsInfo& info = context.info;
    // Presets, palette and transform start afresh, so nothing given before an earlier scan carries
    // over through this structure.
    scan = JlsScanInfo();
    scan.alphabet = info.alphabet;
    // Zero stands for "not given" while parsing; the test of t3 at the end depends on it.
    scan.t1 = scan.t2 = scan.t3 = 0;
    for (;;) {
        uint8_t code = 0;
        if (context.inputExhausted || !jlsReadMarker(context, code)) {
            context.message("ReadScan : didn't find SOS !\n");
            return false;
        }
        if (code == kJlsSos)
            break;
        uint32_t length = 0;
        switch (code) {
        case kJlsDri: {
            context.readWord(length, 2);
            const int bytes = static_cast<int>(length) - 2;
            uint32_t interval = 0;
            // The interval may take one to four bytes, that is, a segment length of 3 to 6; the
            // common length 4 means two bytes.
            if (bytes < 1 || bytes > 4) {
                context.message("error : restart interval of %d bytes not supported!\n", bytes);
                return false;
            }
            context.readWord(interval, bytes);
            // Zero is refused because the interval is used as a divisor, and larger values would
            // not fit the int it is kept in.
            if (interval == 0 || interval > INT_MAX) {
                context.message("error : restart interval %u not supported!\n", interval);
                return false;
            }
            // Kept with the frame and not the scan, so the interval also holds for later scans
            // until another DRI changes it.
            info.restart = 1;
            info.restartInterval = static_cast<int>(interval);
            break;
        }
        case kJlsApp7:
        case kJlsApp8: {
            context.readWord(length, 2);
            int left = static_cast<int>(length) - 2;
            char tag[4] = {};
            // Reading a tag takes four bytes and its value one more. For APP7 the length must
            // match exactly, for APP8 at least five payload bytes are needed; otherwise the
            // segment is skipped unread.
            const bool tagged = code == kJlsApp7 ? length == 7 : left > 4;
            if (tagged) {
                for (char& c : tag) {
                    uint8_t byte = 0;
                    context.readByte(byte);
                    c = static_cast<char>(byte);
                }
                left -= 4;
                uint32_t value = 0;
                if (code == kJlsApp7 && std::memcmp(tag, "rloc", 4) == 0) {
                    context.readWord(value, 1);
                    scan.rloc = static_cast<int>(value);
                    --left;
                } else if (code == kJlsApp8 && std::memcmp(tag, "mrfx", 4) == 0) {
                    context.readWord(value, 1);
                    scan.colourTransform = static_cast<int>(value);
                    --left;
                    // Transform 5 carries its coefficients in the rest of the segment, and
                    // jlsReadMatrix consumes them all, which leaves nothing to skip.
                    if (value == 5) {
                        if (!jlsReadMatrix(context, scan, left))
                            return false;
                        left = 0;
                    }
                }
            }
            // With an unknown tag, left still counts the bytes after it, so the walk ends at the
            // next marker in either case.
            jlsSkip(context, left);
            break;
        }
        case kJlsLse:
            if (!jlsReadExtension(context, scan))
                return false;
            break;
        default:
            // Other segments are stepped over by their length, which includes its own two bytes.
            context.readWord(length, 2);
            jlsSkip(context, static_cast<int>(length) - 2);
            break;
        }
    }
    uint32_t length = 0, ns = 0;
    context.readWord(length, 2);
    if (!context.readWord(ns, 1))
        return false;
    if (!jlsInRange(context, "components", static_cast<int>(ns), 1, std::min(4, info.components)))
        return false;
    // Six fixed bytes (length 2, count 1, near, interleave and shift) and two per component: three
    // components need 12.
    if (length != 2 * ns + 6) {
        context.message("ReadScan : inconsistent marker length: expected %d, got %d\n",
                        static_cast<int>(length), static_cast<int>(2 * ns + 6));
        return false;
    }
    scan.components = static_cast<int>(ns);
    for (int i = 0; i < scan.components; ++i) {
        uint32_t selector = 0, table = 0;
        context.readWord(selector, 1);
        context.readWord(table, 1);
        scan.selector[i] = static_cast<int>(selector);
    }
    // Each frame component is named by exactly one scan: one named twice
    // would leave another unwritten.
    for (int i = 0; i < scan.components; ++i) {
        // Finds the frame position of the named component. The position and not the id is the bit
        // number below, because ids can be any byte while positions stay under 8.
        int index = 0;
        while (index < info.components && info.componentId[index] != scan.selector[i])
            ++index;
        if (index == info.components) {
            context.message("error : scan component %d is not in the frame!\n", scan.selector[i]);
            return false;
        }
        // The mask lives in the context across scans, so a component already decoded by an earlier
        // scan is caught as well as one repeated within this one.
        if (context.scannedComponents & (1u << index)) {
            context.message("error : scan component %d is named twice!\n", scan.selector[i]);
            return false;
        }
        context.scannedComponents |= 1u << index;
    }
    uint32_t near = 0, ilv = 0, shift = 0;
    context.readWord(near, 1);
    context.readWord(ilv, 1);
    if (!context.readWord(shift, 1))
        return false;
    scan.near = static_cast<int>(near);
    // The bound on NEAR depends on the scan's alphabet, so this can be tested only after any LSE
    // segment has been read.
    if (!jlsInRange(context, "near", scan.near, 0, jlsMaxNear(info.alphabet, scan.alphabet)) ||
        !jlsInRange(context, "interleave", static_cast<int>(ilv), 0, 2) ||
        !jlsInRange(context, "shift", static_cast<int>(shift), 0, 15))
        return false;
    scan.interleave = static_cast<int>(ilv);
    scan.shift = static_cast<int>(shift);
    // One component leaves nothing to interleave, and calling it line-interleaved keeps
    // jlsNeedsPlanes from sending a plain grey image through the plane buffers.
    if (scan.components == 1 && scan.interleave == 0 && info.components == 1)
        scan.interleave = 1;
    // The defaults depend on NEAR, which comes only with the scan header, so they cannot be filled
    // in earlier. One test covers all three: a t3 of 0 replaces t1 and t2 too.
    if (scan.t3 == 0)
        JlsLineCoder::defaultThresholds(scan.alphabet, scan.near, scan.t1, scan.t2, scan.t3);
    return !context.inputExhausted;
}

// Parses everything up to the first scan's coded data. It needs only the input callback and a scan
// pointer, which is why JlsReadHeader can run it on a temporary context.
bool jlsInfoRead(JlsContext& context)
{
    context.info = JlsInfo();
    if (!jlsSeekMarker(context, kJlsSoi, false)) {
        context.message("Info_Read : couldn't find jmark SOI!\n");
        return false;
    }
    if (!jlsSeekMarker(context, kJlsSofLs, false)) {
        context.message("Info_Read : couldn't find jmark SOF_LS!\n");
        return false;
    }
    if (!jlsReadFrame(context)) {
        context.message("Info_Read : couldn't read frame!\n");
        return false;
    }
    // Must be cleared before the first scan header is read; bits left from an earlier image on
    // this context would make its components look named twice.
    context.scannedComponents = 0;
    if (!jlsReadScan(context, context.info.scan[0]))
        return false;
    // The scans of an image have the first one's count of components, so
    // that count must divide the frame's for the scans to name them all.
    if (context.info.components % context.info.scan[0].components != 0) {
        context.message("error : scans of %d components cannot name all %d of the frame!\n",
                        context.info.scan[0].components, context.info.components);
        return false;
    }
    // Three components in scans of one make 3 scans, four in scans of two make 2. The division is
    // exact after the test above.
    context.info.scanCount = context.info.components / context.info.scan[0].components;
    return jlsCheckError(context);
}

// ---- Sessions ------------------------------------------------------------

// Frame index of each component of the current scan, or -1.
bool jlsScanComponents(JlsContext& context, int* frameIndex)
{
    // A scan may list components in another order than the frame. Line buffers and run indexes go
    // by position in the scan, output places by the frame index found here.
    const JlsScanInfo& scan = *context.scan;
    for (int c = 0; c < scan.components; ++c) {
        frameIndex[c] = -1;
        for (int i = 0; i < context.info.components; ++i)
            if (context.info.componentId[i] == scan.selector[c]) {
                frameIndex[c] = i;
                break;
            }
        if (frameIndex[c] < 0) {
            context.message("error : scan component %d is not in the frame!\n", scan.selector[c]);
            return false;
        }
    }
    return true;
}

// A line buffer: the coder's margin sample on each side and room for the
// line decoder's stores past the end of a run (up to index width + 30).
size_t jlsLineStride(int width)
{
    // Pointers into a line start one sample in, so with width + 32 samples the last valid index is
    // width + 30, just what the line decoder may reach.
    return static_cast<size_t>(width) + 32;
}

// Gets the buffers that a session reuses for every line: two sample lines per component in one
// block, and two lines of whole pixels for the sides of the colour transform.
bool jlsAllocateLines(JlsContext& context)
{
    const JlsInfo& info = context.info;
    const size_t stride = jlsLineStride(info.width);
    try {
        context.lineStore.assign(stride * info.components * 2, 0);
        context.decodedLine.assign(static_cast<size_t>(info.width) * info.components, 0);
        context.transformedLine.assign(static_cast<size_t>(info.width) * info.components, 0);
    } catch (const std::bad_alloc&) {
        context.error = JlsContext::OutOfMemory;
        context.message("memory allocation of %d bytes failed!",
                        static_cast<int>(stride * info.components * 6));
        return false;
    }
    return true;
}

// Brings coder, line buffers, line counter and bit stream to the state every scan begins with. The
// context's scan must already point to the new scan, since the coder takes its parameters from
// there, and the header bytes must be done before the bit stream starts.
bool jlsStartScan(JlsContext& context)
{
    if (!context.coder.start(context))
        return false;
    std::fill(std::begin(context.runIndex), std::end(context.runIndex), 0);
    // The first line of a scan is predicted from a line of zeros; samples left from the previous
    // scan would give other predictions than the other side uses.
    std::fill(context.lineStore.begin(), context.lineStore.end(), uint16_t{0});
    const size_t stride = jlsLineStride(context.info.width);
    for (int c = 0; c < context.info.components; ++c) {
        // Each component owns two neighbouring strides: component 1 has the third and fourth. The
        // added one makes index -1, the left margin, a valid sample.
        context.previous[c] = context.lineStore.data() + stride * (2 * c) + 1;
        context.current[c] = context.lineStore.data() + stride * (2 * c + 1) + 1;
    }
    context.line = 0;
    context.startBits();
    return true;
}

// The line just coded becomes the one above the next, by exchanging pointers. Samples must be
// copied out of current before this, as the next line overwrites the other buffer.
void jlsSwapLines(JlsContext& context, int component)
{
    std::swap(context.previous[component], context.current[component]);
}

// Expects (decoder) or writes (encoder) restart marker number index.
bool jlsRestart(JlsContext& context, int index)
{
    // Numbers run modulo 8, so restart 10 is marker 2. Only the bit stream is restarted here;
    // coder tables, run indexes and line buffers are set up by jlsStartScan.
    const int expected = index % 8;
    if (context.encoder) {
        // Pending bits have to be out before the marker, and bit writing may start again only
        // after it, since markers are whole bytes.
        context.endWriteBits();
        context.writeByte(0xFF);
        context.writeByte(static_cast<uint8_t>(kJlsRst0 + expected));
        context.startBits();
        return true;
    }
    // Leaves bit reading first, so that the marker is read as bytes from where the coded data
    // ended.
    context.endBits();
    uint8_t code = 0;
    if (!jlsReadMarker(context, code) || code < kJlsRst0 || code > kJlsRst0 + 7) {
        context.message("error : expected restart marker, got 0x%02X\n", code);
        return false;
    }
    if (code - kJlsRst0 != expected) {
        context.message("error : got restart marker # %d, expected %d\n", code - kJlsRst0, expected);
        return false;
    }
    context.startBits();
    return true;
}

// The first four scans keep their headers in the info; later ones take turns in a single spare
// slot. That works because scans are decoded one after another, but the header of a fifth scan is
// gone once the sixth is read.
JlsScanInfo* jlsScanSlot(JlsContext& context, int index)
{
    return index < 4 ? &context.info.scan[index] : &context.extraScan;
}

// After the last line of a scan: the next scan's header, or the end of the image.
bool jlsEndScanDecode(JlsContext& context)
{
    context.endBits();
    ++context.scanIndex;
    if (context.scanIndex < context.info.scanCount) {
        JlsScanInfo* next = jlsScanSlot(context, context.scanIndex);
        *next = JlsScanInfo();
        // Set before jlsStartScan runs, because the coder derives its parameters from the
        // context's current scan.
        context.scan = next;
        if (!jlsReadScan(context, *next) || !jlsStartScan(context))
            return false;
        // The number of scans was worked out from the first one's component count, so a scan of
        // another size would break that plan.
        if (next->components != context.info.scan[0].components) {
            context.message("error : scans of %d and %d components in one image!\n", next->components,
                            context.info.scan[0].components);
            return false;
        }
        return true;
    }
    // All lines are complete by now, so a missing EOI is reported but does not fail the image.
    if (!jlsSeekMarker(context, kJlsEoi, true))
        context.message("non-fatal : didn't find EOI at end of image!");
    // A null scan closes the session: the loop in jlsDecodeToPlanes ends on it, and StartDecode
    // and StartEncode accept the context again.
    context.scan = nullptr;
    return true;
}

// Always returns false, so a caller can report and fail in one statement. Exhausted input is named
// first, as the likelier cause of the failure that follows.
bool jlsFailLine(JlsContext& context, bool lossy, bool encoding)
{
    if (context.inputExhausted)
        context.message("error : input exhausted\n");
    if (encoding)
        context.message(lossy ? "jlsEncodeLine : Lossy Encode failed!"
                              : "jlsEncodeLine : lossless Encode failed!");
    else
        context.message(lossy ? "jlsDecodeLine : Lossy decode failed!"
                              : "jlsDecodeLine : lossless decode failed!");
    return false;
}

// Decodes one line of one component (width samples) into the context's
// current buffer of that component.
bool jlsDecodeComponentLine(JlsContext& context, int component, int width)
{
    // The component number is the position in the scan, not in the frame. The width is a parameter
    // because subsampled planes are narrower than the image.
    return context.coder.decodeComponentLine(context, context.previous[component], context.current[component],
                                             width, context.runIndex[component]);
}

// The byte samples of N (3 or 4) component lines as one row of N-byte
// pixels.
template <int N> void jlsInterleaveBytes(uint16_t* const* lines, int width, unsigned char* out)
{
    const uint16_t* s0 = lines[0];
    const uint16_t* s1 = lines[1];
    const uint16_t* s2 = lines[2];
    // For three components this is the third line again, so lines[3] is not read; the value is
    // then unused.
    const uint16_t* s3 = lines[N - 1];
    int x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: the samples (below 256) packed into bytes. With
    // three components each pixel goes out as four bytes whose last is the
    // next pixel's first, written again after; the loop stops while a next
    // pixel remains.
    for (; x + 8 + (N == 3 ? 1 : 0) <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s2 + x));
        const __m128i d =
            N == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(s3 + x)) : _mm_setzero_si128();
        // Pairs the samples as a0 b0 a1 b1 and c0 d0 c1 d1; joining 32-bit halves of both gives a0
        // b0 c0 d0, one whole pixel after another.
        const __m128i abLow = _mm_unpacklo_epi16(a, b);
        const __m128i abHigh = _mm_unpackhi_epi16(a, b);
        const __m128i cdLow = _mm_unpacklo_epi16(c, d);
        const __m128i cdHigh = _mm_unpackhi_epi16(c, d);
        // Each register takes four pixels of four bytes: pixels 0 to 3 here, 4 to 7 in second.
        const __m128i first =
            _mm_packus_epi16(_mm_unpacklo_epi32(abLow, cdLow), _mm_unpackhi_epi32(abLow, cdLow));
        const __m128i second =
            _mm_packus_epi16(_mm_unpacklo_epi32(abHigh, cdHigh), _mm_unpackhi_epi32(abHigh, cdHigh));
        if (N == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16), second);
        } else {
            alignas(16) uint32_t pixels[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(pixels), first);
            _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4), second);
            // Pixels lie three bytes apart, which is not aligned for 32-bit stores, hence the
            // memcpy. With width 9 the last of the eight stores ends at byte 24, the first byte of
            // pixel 8; with width 8 it would leave the row, so the loop does not run.
            unsigned char* row = out + 3 * x;
            for (int i = 0; i < 8; ++i)
                std::memcpy(row + 3 * i, &pixels[i], 4);
        }
    }
#endif
    // Finishes the pixels that do not fill a group of eight, or does the whole row when there is
    // no SSE2.
    for (; x < width; ++x) {
        out[N * x] = static_cast<unsigned char>(s0[x]);
        out[N * x + 1] = static_cast<unsigned char>(s1[x]);
        out[N * x + 2] = static_cast<unsigned char>(s2[x]);
        if (N == 4)
            out[N * x + 3] = static_cast<unsigned char>(s3[x]);
    }
}

// One line of a directly decoded image into context.transformedLine or,
// when bytes is given and the samples need neither the inverse colour
// transform nor more than a byte each, straight into bytes (interleaved as
// the output line); written tells which.
bool jlsDecodeLine(JlsContext& context, unsigned char* bytes, bool& written)
{
    // The steps below have a fixed order: decode, copy the samples out, undo the transform, read a
    // restart marker, swap the buffers, count the line. Swapping earlier would hand the wrong
    // buffer to the copy.
    written = false;
    const JlsInfo& info = context.info;
    const JlsScanInfo& scan = *context.scan;
    const bool lossy = scan.near > 0;
    const int nc = scan.components;
    if (info.alphabet > 256 && lossy && scan.interleave == 2) {
        context.message("error : no lossy 16bit pixel-interleave in this implementation!\n");
        return jlsFailLine(context, lossy, false);
    }
    bool ok = true;
    if (scan.interleave == 2) {
        // In pixel interleave a run covers all components at once, so they share run index 0; line
        // interleave keeps one for each component.
        ok = context.coder.decodePixelLine(context, context.previous, context.current, nc, info.width,
                                           context.runIndex[0]);
    } else {
        for (int c = 0; c < nc && ok; ++c)
            ok = jlsDecodeComponentLine(context, c, info.width);
    }
    if (!ok)
        return jlsFailLine(context, lossy, false);
    int frameIndex[8];
    if (!jlsScanComponents(context, frameIndex))
        return false;
    // Without a colour transform the samples go straight to the output line.
    const bool transformed = scan.colourTransform != 0;
    const int width = info.width;
    const int components = info.components;
    // True when the scan holds all frame components in frame order, so that the lines can be woven
    // together without a lookup.
    bool inOrder = nc == components;
    for (int c = 0; c < nc && inOrder; ++c)
        inOrder = frameIndex[c] == c;
    if (bytes && !transformed && info.alphabet <= 256 && inOrder && (nc == 3 || nc == 4)) {
        // Whole pixels in turn: the writes run straight through the row.
        if (nc == 3)
            jlsInterleaveBytes<3>(context.current, width, bytes);
        else
            jlsInterleaveBytes<4>(context.current, width, bytes);
        written = true;
    } else if (bytes && !transformed && info.alphabet <= 256) {
        // Component at frame position 1 of 3 fills bytes 1, 4, 7 and so on, which works for any
        // count and order.
        for (int c = 0; c < nc; ++c) {
            const uint16_t* samples = context.current[c];
            unsigned char* out = bytes + frameIndex[c];
            for (int x = 0; x < width; ++x)
                out[x * components] = static_cast<unsigned char>(samples[x]);
        }
        written = true;
    } else {
        // The inverse transform reads decodedLine and writes transformedLine. Without one the
        // samples go to transformedLine at once, as that is where jlsDecodeLines looks for them.
        uint16_t* decoded = transformed ? context.decodedLine.data() : context.transformedLine.data();
        for (int c = 0; c < nc; ++c) {
            const uint16_t* samples = context.current[c];
            uint16_t* out = decoded + frameIndex[c];
            for (int x = 0; x < width; ++x)
                out[x * components] = samples[x];
        }
    }
    if (transformed &&
        !JlsColourTransform::inverse(context, scan, info.alphabet, context.decodedLine.data(),
                                     context.transformedLine.data(), info.width, info.components))
        return jlsFailLine(context, lossy, false);
    if (info.restart && context.line % info.restartInterval == 0 &&
        !jlsRestart(context, context.line / info.restartInterval))
        return false;
    for (int c = 0; c < nc; ++c)
        jlsSwapLines(context, c);
    ++context.line;
    // The last line also consumes what follows the scan and closes the session, so no separate
    // finishing call is needed.
    if (context.line == info.height)
        return jlsEndScanDecode(context);
    return true;
}

// Pixels can be delivered line by line only if a single scan carries all components at full size.
// Otherwise some component's samples arrive much later than the others', and the image has to be
// gathered first.
bool jlsNeedsPlanes(const JlsInfo& info)
{
    if (info.scan[0].interleave == 0 || info.scan[0].components != info.components)
        return true;
    for (int i = 0; i < info.components; ++i)
        if (info.sampX[i] != 1 || info.sampY[i] != 1)
            return true;
    return false;
}

void jlsPlaneGeometry(JlsContext& context)
{
    JlsInfo& info = context.info;
    int hmax = 1, vmax = 1;
    for (int i = 0; i < info.components; ++i) {
        hmax = std::max(hmax, info.sampX[i]);
        vmax = std::max(vmax, info.sampY[i]);
    }
    for (int i = 0; i < info.components; ++i) {
        // The division comes first, so planes keep exact ratios: width 101 with a largest factor
        // of 2 gives planes of 50 and 100. Column 100 then has no sample of its own and is filled
        // by repeating when decoding.
        context.planeWidth[i] = info.sampX[i] * (info.width / hmax);
        context.planeHeight[i] = info.sampY[i] * (info.height / vmax);
    }
}

int jlsVmax(const JlsInfo& info)
{
    int vmax = 1;
    for (int i = 0; i < info.components; ++i)
        vmax = std::max(vmax, info.sampY[i]);
    return vmax;
}

bool jlsAllocatePlanes(JlsContext& context)
{
    const JlsInfo& info = context.info;
    jlsPlaneGeometry(context);
    try {
        for (int i = 0; i < info.components; ++i)
            context.planes[i].assign(static_cast<size_t>(context.planeWidth[i]) * context.planeHeight[i], 0);
        // Planes and image hold one byte per sample, which is why both plane paths refuse
        // alphabets above 256.
        context.image.assign(static_cast<size_t>(info.width) * info.height * info.components, 0);
    } catch (const std::bad_alloc&) {
        context.error = JlsContext::OutOfMemory;
        context.message("error : couldn't make plane bufs!\n");
        return false;
    }
    return true;
}

// Walks one scan of a plane-buffered image: (height / Vmax) x components
// steps, each of sampY lines of one component, with restart markers counted
// on the steps still to go.
bool jlsDecodeScanToPlanes(JlsContext& context)
{
    const JlsInfo& info = context.info;
    const JlsScanInfo& scan = *context.scan;
    // The walk below takes whole lines of one component at a time, which pixel interleave does not
    // offer.
    if (scan.interleave == 2) {
        context.message("error : Plane-Buffered pixel-interleaved!\n");
        return false;
    }
    int frameIndex[8];
    if (!jlsScanComponents(context, frameIndex))
        return false;
    const int rows = info.height / jlsVmax(info);
    // Counts down to 1. With 6 steps and a restart interval of 4, the marker comes after the step
    // where 4 remain, the third, and has number 1.
    int steps = rows * scan.components;
    int planeRow[8] = {};
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < scan.components; ++c, --steps) {
            const int fi = frameIndex[c];
            // A component with factor 2 down gives two lines per step. Over all rows that is sampY
            // * (height / vmax) lines, the plane height set by jlsPlaneGeometry.
            for (int l = 0; l < info.sampY[fi]; ++l) {
                // Both the decoder and the plane's row spacing use this width; the line buffers
                // are sized for the full image width and so have room for it.
                const int width = context.planeWidth[fi];
                if (!jlsDecodeComponentLine(context, c, width))
                    return jlsFailLine(context, scan.near > 0, false);
                if (planeRow[c] < context.planeHeight[fi]) {
                    uint8_t* out = context.planes[fi].data() + static_cast<size_t>(planeRow[c]) * width;
                    for (int x = 0; x < width; ++x)
                        out[x] = static_cast<uint8_t>(context.current[c][x]);
                }
                ++planeRow[c];
                jlsSwapLines(context, c);
            }
            // Counted in steps still to go, unlike the line-by-line path, and matched by the
            // countdown in jlsEncodeFromPlanes.
            if (info.restart && steps % info.restartInterval == 0 &&
                !jlsRestart(context, steps / info.restartInterval))
                return false;
        }
    }
    return true;
}

bool jlsDecodeToPlanes(JlsContext& context)
{
    const JlsInfo& info = context.info;
    if (info.alphabet > 256) {
        context.message("error : Plane-Buffered 16 bit not supported!\n");
        return false;
    }
    if (!jlsAllocatePlanes(context))
        return false;
    // Each scan fills its planes; jlsEndScanDecode then either sets up the next scan or clears the
    // pointer and ends the loop.
    while (context.scan) {
        if (!jlsDecodeScanToPlanes(context))
            return false;
        if (!jlsEndScanDecode(context)) {
            context.message("Decode to PlaneBufs : finish scan failed!\n");
            return false;
        }
    }
    // Interleave the planes, repeating subsampled samples, then undo the
    // first scan's colour transform line by line.
    const int nc = info.components;
    std::vector<uint16_t> decoded(static_cast<size_t>(info.width) * nc);
    std::vector<uint16_t> output(decoded.size());
    for (int y = 0; y < info.height; ++y) {
        for (int j = 0; j < nc; ++j) {
            const int pw = context.planeWidth[j];
            const int ph = context.planeHeight[j];
            const int row = std::min(ph - 1, y / std::max(1, info.height / ph));
            // For width 101 and a plane of 50 the step is 2; column 100 would ask for sample 50
            // and is held to 49 by the clamp in the loop.
            const int stepX = std::max(1, info.width / pw);
            const uint8_t* plane = context.planes[j].data() + static_cast<size_t>(row) * pw;
            for (int x = 0; x < info.width; ++x)
                decoded[static_cast<size_t>(x) * nc + j] = plane[std::min(pw - 1, x / stepX)];
        }
        if (!JlsColourTransform::inverse(context, info.scan[0], info.alphabet, decoded.data(), output.data(),
                                         info.width, nc))
            return false;
        uint8_t* line = context.image.data() + static_cast<size_t>(y) * info.width * nc;
        for (size_t i = 0; i < output.size(); ++i)
            line[i] = static_cast<uint8_t>(output[i]);
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. The finished
    // image stays for jlsDecodeLines.
    for (auto& plane : context.planes)
        std::vector<uint8_t>().swap(plane);
    return true;
}

// Writes one output line (samples, or palette entries) to out.
bool jlsOutputLine(JlsContext& context, const uint16_t* samples, size_t count, unsigned char* out)
{
    const JlsInfo& info = context.info;
    const JlsScanInfo& first = info.scan[0];
    if (first.paletteValid) {
        const int width = first.paletteEntryWidth;
        // The header may announce two-byte entries, so the width is tested again here before any
        // output is written.
        if (width != 1 && width != 3) {
            context.message("error : Table entry width different from 1 or 3 are not supported!\n");
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            // Samples can be wider than a byte while the palette has 256 entries, so the index is
            // tested before the lookup.
            if (samples[i] > 255) {
                context.message("error : palette index %d out of range!\n", samples[i]);
                return false;
            }
            const uint32_t entry = static_cast<uint32_t>(first.palette[samples[i]]);
            // A three-byte entry goes out highest byte first: 0x112233 becomes 11, 22, 33.
            if (width == 1) {
                *out++ = static_cast<unsigned char>(entry);
            } else {
                *out++ = static_cast<unsigned char>(entry >> 16);
                *out++ = static_cast<unsigned char>(entry >> 8);
                *out++ = static_cast<unsigned char>(entry);
            }
        }
        return true;
    }
    if (info.alphabet > 256) {
        // Wide samples are copied as they lie in memory, two bytes each in the machine's byte
        // order.
        std::memcpy(out, samples, count * sizeof(uint16_t));
        return true;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(samples[i]);
    return true;
}

// Hands each output line to sink; rows, when given, is where line y may be
// written in place (sink is then not called for it).
template <typename Sink>
int jlsDecodeLines(JlsContext* context, Sink sink, bool toCallback, unsigned char* rows = nullptr,
                   std::ptrdiff_t rowStride = 0)
{
    if (!context || !context->infoValid)
        return 0;
    JlsInfo& info = context->info;
    const size_t count = static_cast<size_t>(info.width) * info.components;
    std::vector<unsigned char> line;
    std::vector<uint16_t> samples;
    try {
        // Sized by the output format and not the sample count, since a palette with three-byte
        // entries triples the line.
        line.resize(JlsOutputLineBytes(info));
        if (context->planeBuffered)
            samples.resize(count);
    } catch (const std::bad_alloc&) {
        context->error = JlsContext::OutOfMemory;
        context->message("error : memory allocation\n");
        return 0;
    }
    // Palette indexes must not be written straight to the output. A null target makes
    // jlsDecodeLine leave them in transformedLine, and jlsOutputLine then looks them up.
    const bool palette = info.scan[0].paletteValid != 0;
    for (int y = 0; y < info.height; ++y) {
        const uint16_t* source = nullptr;
        // The stride is signed and in bytes, so starting at the last row with a negative stride
        // fills a picture from the bottom up.
        unsigned char* target = rows ? rows + y * rowStride : line.data();
        bool written = false;
        // A plane-buffered image is complete in memory and can be delivered again; the direct path
        // below reads the stream and can run through it once.
        if (context->planeBuffered) {
            if (context->image.empty())
                return 0;
            const uint8_t* image = context->image.data() + static_cast<size_t>(y) * count;
            std::copy(image, image + count, samples.begin());
            source = samples.data();
        } else {
            if (!context->scan || context->line != y ||
                !jlsDecodeLine(*context, palette ? nullptr : target, written)) {
                context->message("DecodeFromCB : Encode Line %d failed\n", y);
                return 0;
            }
            source = context->transformedLine.data();
        }
        if (!written && !jlsOutputLine(*context, source, count, target))
            return 0;
        if (!rows && !sink(line.data(), static_cast<int>(line.size()))) {
            if (toCallback)
                context->message(palette ? "DecodeFromCB : write palletised line %d failed\n"
                                         : "DecodeFromCB : write line %d failed\n",
                                 y);
            return 0;
        }
    }
    return 1;
}

// ---- Encoder -----------------------------------------------------------------

void jlsWriteMarker(JlsContext& context, uint8_t code)
{
    context.writeByte(0xFF);
    context.writeByte(code);
}

// Gives the size of the matrix segment before it is written, because the length field comes first.
// It must count exactly what jlsWriteScanHeader puts out, as the bit buffer there is allocated
// from this number.
int jlsMatrixSegmentBits(const JlsContext& context, const JlsScanInfo& scan)
{
    const int components = context.info.components;
    int bits = 6 * components;
    for (int i = 0; i < components; ++i)
        for (int j = 0; j < components; ++j) {
            if (j == i)
                continue;
            const int64_t magnitude = std::abs(static_cast<int64_t>(scan.inverseMatrix[i * 8 + j]));
            const int shift = scan.shiftBits[i];
            // Value 37 with shift 4 takes 2 zeros, the closing one, 4 low bits and a sign, 8 bits
            // in all; zero has no sign bit.
            bits += static_cast<int>((magnitude >> shift) + 1 + shift + (magnitude != 0 ? 1 : 0));
        }
    return bits;
}

bool jlsWriteScanHeader(JlsContext& context, bool first)
{
    const JlsInfo& info = context.info;
    JlsScanInfo& scan = *context.scan;
    // Scans of single planes share these settings, so the segments are written ahead of the first
    // one only.
    if (first || scan.interleave != 0) {
        if (scan.paletteValid) {
            if (!jlsInRange(context, "tableEntryWidth", scan.paletteEntryWidth, 1, 3) ||
                !jlsInRange(context, "paletteSize", scan.paletteSize, 0, 256))
                return false;
            jlsWriteMarker(context, kJlsLse);
            // Five bytes come before the entries: 256 entries of three bytes give 773, the same
            // count that jlsReadExtension takes apart.
            context.writeWord(static_cast<uint32_t>(scan.paletteSize * scan.paletteEntryWidth + 5), 2);
            context.writeByte(2);
            context.writeByte(1);
            context.writeByte(static_cast<uint8_t>(scan.paletteEntryWidth));
            for (int i = 0; i < scan.paletteSize; ++i)
                context.writeWord(static_cast<uint32_t>(scan.palette[i]), scan.paletteEntryWidth);
        }
        if (scan.colourTransform != 0) {
            jlsWriteMarker(context, kJlsApp8);
            // Rounded up to whole bytes, so 66 bits take 9; the spare bits at the end stay zero.
            const int matrixBytes =
                scan.colourTransform == 5 ? (jlsMatrixSegmentBits(context, scan) + 7) / 8 : 0;
            // Seven covers the length field (2), the tag (4) and the transform number (1).
            context.writeWord(static_cast<uint32_t>(7 + matrixBytes), 2);
            for (char c : {'m', 'r', 'f', 'x'})
                context.writeByte(static_cast<uint8_t>(c));
            context.writeByte(static_cast<uint8_t>(scan.colourTransform));
            if (scan.colourTransform == 5) {
                std::vector<uint8_t> bits(static_cast<size_t>(matrixBytes), 0);
                size_t bit = 0;
                // The counterpart of take in jlsReadMatrix: highest bit first, from the top of
                // each byte. The buffer starts as zeros, so only ones need storing.
                auto put = [&](uint32_t value, int count) {
                    for (int i = count - 1; i >= 0; --i, ++bit)
                        if ((value >> i) & 1u)
                            bits[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
                };
                for (int i = 0; i < info.components; ++i) {
                    const int shift = scan.shiftBits[i];
                    put(scan.offsetFlag[i] ? 1 : 0, 1);
                    put(static_cast<uint32_t>(shift), 5);
                    for (int j = 0; j < info.components; ++j) {
                        if (j == i)
                            continue;
                        const int64_t value = scan.inverseMatrix[i * 8 + j];
                        const int64_t magnitude = value < 0 ? -value : value;
                        // The part above the low bits is written as a row of zeros and closed by a
                        // one; 37 with shift 4 gives 001, then 0101.
                        for (int64_t q = magnitude >> shift; q > 0; --q)
                            put(0, 1);
                        put(1, 1);
                        put(static_cast<uint32_t>(magnitude & ((int64_t{1} << shift) - 1)), shift);
                        // The sign is left out for zero, as the reader does not expect one there.
                        if (magnitude != 0)
                            put(value < 0 ? 1 : 0, 1);
                    }
                }
                for (uint8_t byte : bits)
                    context.writeByte(byte);
            }
        }
        if (scan.rloc != 0) {
            jlsWriteMarker(context, kJlsApp7);
            context.writeWord(7, 2);
            for (char c : {'r', 'l', 'o', 'c'})
                context.writeByte(static_cast<uint8_t>(c));
            context.writeByte(static_cast<uint8_t>(scan.rloc));
        }
    }
    if (!jlsInRange(context, "components", scan.components, 1, 4) ||
        !jlsInRange(context, "interleave", scan.interleave, 0, 2) ||
        !jlsInRange(context, "shift", scan.shift, 0, 15) ||
        !jlsInRange(context, "near", scan.near, 0, jlsMaxNear(info.alphabet, scan.alphabet)))
        return false;
    jlsWriteMarker(context, kJlsSos);
    context.writeWord(static_cast<uint32_t>(2 * scan.components + 6), 2);
    context.writeByte(static_cast<uint8_t>(scan.components));
    for (int i = 0; i < scan.components; ++i) {
        context.writeByte(static_cast<uint8_t>(scan.selector[i]));
        context.writeByte(0);
    }
    context.writeByte(static_cast<uint8_t>(scan.near));
    context.writeByte(static_cast<uint8_t>(scan.interleave));
    context.writeByte(static_cast<uint8_t>(scan.shift));
    // The bytes above are written without a test each; an error on any of them stays in the
    // context and is found here.
    if (context.error != JlsContext::NoError) {
        context.message("couldn't write SOS at start of scan!");
        return false;
    }
    return true;
}

// The thresholds and the alphabet must already have their final values, since negative
// placeholders would be written as they are. The largest sample value goes out, so 65536 values
// still fit two bytes as 65535.
void jlsWritePresets(JlsContext& context, const JlsScanInfo& scan)
{
    jlsWriteMarker(context, kJlsLse);
    context.writeWord(13, 2);
    context.writeByte(1);
    context.writeWord(static_cast<uint32_t>(scan.alphabet - 1), 2);
    context.writeWord(static_cast<uint32_t>(scan.t1), 2);
    context.writeWord(static_cast<uint32_t>(scan.t2), 2);
    context.writeWord(static_cast<uint32_t>(scan.t3), 2);
    context.writeWord(static_cast<uint32_t>(scan.reset), 2);
}

// Starts scan index of the encoder: header segments, then the coder.
bool jlsBeginEncodeScan(JlsContext& context, int index, bool presets)
{
    context.scanIndex = index;
    context.scan = jlsScanSlot(context, index);
    if (presets && (index == 0 || context.scan->interleave != 0))
        jlsWritePresets(context, *context.scan);
    // The header must be complete before jlsStartScan begins the bit stream, and the coder is not
    // started when the header was refused.
    return jlsWriteScanHeader(context, index == 0) && jlsStartScan(context);
}

// Codes one line of whole pixels. The forward transform works on the given buffer, so the caller's
// samples in line are changed.
bool jlsEncodeLineSamples(JlsContext& context, uint16_t* line)
{
    const JlsInfo& info = context.info;
    const JlsScanInfo& scan = *context.scan;
    const bool lossy = scan.near > 0;
    if (info.alphabet > 256 && lossy) {
        context.message("error : no lossy 16bit encoding in this implementation!\n");
        return jlsFailLine(context, lossy, true);
    }
    if (!JlsColourTransform::forward(context, scan, info.alphabet, line, info.width, info.components))
        return jlsFailLine(context, lossy, true);
    const int nc = scan.components;
    if (scan.interleave == 2) {
        context.coder.encodePixelLine(context, line, context.previous, context.current, nc, info.width,
                                      context.runIndex[0]);
    } else {
        // The source is pixel by pixel, so component c starts at offset c and takes every nc-th
        // sample.
        for (int c = 0; c < nc; ++c)
            context.coder.encodeComponentLine(context, line + c, nc, context.previous[c], context.current[c],
                                              info.width, context.runIndex[c]);
    }
    if (info.restart && context.line % info.restartInterval == 0)
        jlsRestart(context, context.line / info.restartInterval);
    for (int c = 0; c < nc; ++c)
        jlsSwapLines(context, c);
    ++context.line;
    return true;
}

bool jlsFinishEncode(JlsContext& context)
{
    // The last bits must be padded out before EOI, and the buffer flushed after it. The error is
    // tested again at the end because that flush can fail too.
    context.endWriteBits();
    jlsWriteMarker(context, kJlsEoi);
    if (context.error != JlsContext::NoError) {
        context.message("error : writeJMark failed!");
        return false;
    }
    context.flushBytes();
    context.scan = nullptr;
    return jlsCheckError(context);
}

// Runs once the whole image is in memory. A first pass transforms each line and spreads it over
// the component planes; a second codes the planes, one scan for each component.
bool jlsEncodeFromPlanes(JlsContext& context)
{
    const JlsInfo& info = context.info;
    const int nc = info.components;
    std::vector<uint16_t> line(static_cast<size_t>(info.width) * nc);
    jlsPlaneGeometry(context);
    try {
        for (int j = 0; j < nc; ++j)
            context.planes[j].assign(static_cast<size_t>(context.planeWidth[j]) * context.planeHeight[j], 0);
    } catch (const std::bad_alloc&) {
        context.error = JlsContext::OutOfMemory;
        context.message("error : couldn't make plane bufs!\n");
        return false;
    }
    for (int y = 0; y < info.height; ++y) {
        const uint8_t* image = context.image.data() + static_cast<size_t>(y) * line.size();
        std::copy(image, image + line.size(), line.begin());
        if (!JlsColourTransform::forward(context, info.scan[0], info.alphabet, line.data(), info.width, nc)) {
            context.message("Encode to PlaneBufs : Color Transform failed!\n");
            return false;
        }
        for (int j = 0; j < nc; ++j) {
            const int pw = context.planeWidth[j];
            const int ph = context.planeHeight[j];
            const int stepY = std::max(1, info.height / ph);
            if (y % stepY != 0 || y / stepY >= ph)
                continue;
            const int stepX = std::max(1, info.width / pw);
            uint8_t* plane = context.planes[j].data() + static_cast<size_t>(y / stepY) * pw;
            // Columns are picked the same way, without averaging: a plane of 50 from width 101
            // takes columns 0, 2 and so on up to 98.
            for (int x = 0; x < pw; ++x)
                plane[x] = static_cast<uint8_t>(line[static_cast<size_t>(x) * stepX * nc + j]);
        }
    }
    std::vector<uint16_t> source(static_cast<size_t>(info.width));
    const int rows = info.height / jlsVmax(info);
    for (int s = 0; s < info.scanCount; ++s) {
        // StartEncode has already written the header of the first scan. For the others the
        // previous scan's bits are closed first, as the new header consists of whole bytes.
        if (s > 0) {
            context.endWriteBits();
            if (!jlsBeginEncodeScan(context, s, false))
                return false;
        }
        const JlsScanInfo& scan = *context.scan;
        if (scan.interleave != 0) {
            context.message("error : Plane-Buffered not plane interleaved!\n");
            return false;
        }
        int frameIndex[8];
        if (!jlsScanComponents(context, frameIndex))
            return false;
        // Each scan names one component, so line buffers and run index 0 serve them all;
        // jlsStartScan cleared them for this scan.
        const int fi = frameIndex[0];
        const int pw = context.planeWidth[fi];
        // Counts the steps still to go, as jlsDecodeScanToPlanes does, so that both sides place
        // the restart markers alike.
        int steps = rows;
        int planeRow = 0;
        for (int r = 0; r < rows; ++r, --steps) {
            for (int l = 0; l < info.sampY[fi]; ++l, ++planeRow) {
                const uint8_t* plane =
                    context.planes[fi].data() +
                    static_cast<size_t>(std::min(planeRow, context.planeHeight[fi] - 1)) * pw;
                std::copy(plane, plane + pw, source.begin());
                context.coder.encodeComponentLine(context, source.data(), 1, context.previous[0],
                                                  context.current[0], pw, context.runIndex[0]);
                jlsSwapLines(context, 0);
            }
            if (info.restart && steps % info.restartInterval == 0)
                jlsRestart(context, steps / info.restartInterval);
        }
    }
    return true;
}

bool jlsEncodeLine(JlsContext& context, const unsigned char* bytes)
{
    const JlsInfo& info = context.info;
    const size_t count = static_cast<size_t>(info.width) * info.components;
    if (context.planeBuffered) {
        // Lines are only stored until the last one arrives; that call then codes the whole image
        // and can take far longer than the others. The copy is in bytes, which fits because
        // StartEncode refuses wide samples in this mode.
        std::memcpy(context.image.data() + static_cast<size_t>(context.line) * count, bytes, count);
        ++context.line;
        if (context.line < info.height)
            return true;
        if (!jlsEncodeFromPlanes(context)) {
            context.message("EncodeLine : Encode From PlaneBufs failed!\n");
            return false;
        }
        return jlsFinishEncode(context);
    }
    uint16_t* line = context.decodedLine.data();
    if (info.alphabet > 256)
        std::memcpy(line, bytes, count * sizeof(uint16_t));
    else
        for (size_t i = 0; i < count; ++i)
            line[i] = bytes[i];
    // The alphabet is a power of two, so the mask keeps the low bits: 4096 gives 0x0FFF. Stray
    // high bits in the input would otherwise reach the coder as samples out of range.
    const uint16_t mask = static_cast<uint16_t>(info.alphabet - 1);
    for (size_t i = 0; i < count; ++i)
        line[i] &= mask;
    if (!jlsEncodeLineSamples(context, line))
        return false;
    if (context.line == info.height)
        return jlsFinishEncode(context);
    return true;
}

} // namespace

// ---- Interface ---------------------------------------------------------------

JlsContext* JlsCreate()
{
    // Gives null when memory runs out instead of throwing. The caller owns the context and
    // releases it with JlsDestroy.
    return new (std::nothrow) JlsContext();
}

void JlsSetMessageCallback(JlsContext* context, JlsMessageFn callback, void* user)
{
    if (!context)
        return;
    context->messageFn = callback;
    context->messageUser = user;
}

void JlsDestroy(JlsContext* context)
{
    if (!context)
        return;
    // Bytes still buffered go out even if the encoding was not finished, so the write callback and
    // its user value must outlive the context.
    if (context->encoder)
        context->flushBytes();
    delete context;
}

int StartDecode(JlsContext* context, JlsReadFn read, void* user)
{
    if (!context)
        return 0;
    // A start that failed part-way leaves the pointer set, so this context then refuses another
    // start.
    if (context->scan) {
        context->message("error : still (de)coding a previous session!\n");
        return 0;
    }
    JlsMessageFn messageFn = context->messageFn;
    void* messageUser = context->messageUser;
    context->encoder = false;
    context->readFn = read;
    context->writeFn = nullptr;
    context->ioUser = user;
    context->error = JlsContext::NoError;
    // Drops bytes buffered for an earlier stream, which must not be read as the start of this one.
    context->fill = context->position = 0;
    context->inputEnded = context->inputExhausted = false;
    context->infoValid = false;
    context->planeBuffered = false;
    // An empty image tells jlsDecodeLines that no plane-buffered picture is ready, so an old one
    // must not remain.
    context->image.clear();
    context->messageFn = messageFn;
    context->messageUser = messageUser;
    // Marks the session open for the whole start, so that a failure part-way
    // leaves it open.
    context->scanIndex = 0;
    context->scan = &context->info.scan[0];
    if (!jlsInfoRead(*context)) {
        context->message("StartDecode : Info_Read failed!\n");
        return 0;
    }
    context->scan = &context->info.scan[0];
    // Set before the steps that can still fail, so GetInfo can describe the image even when the
    // buffers could not be allocated.
    context->infoValid = true;
    if (!jlsAllocateLines(*context))
        return 0;
    if (!jlsStartScan(*context)) {
        context->message("StartDecode : StartScan failed!\n");
        return 0;
    }
    // In this case the entire input is read and decoded before StartDecode returns, and a damaged
    // stream fails here and not at a later line.
    if (jlsNeedsPlanes(context->info)) {
        context->planeBuffered = true;
        if (!jlsDecodeToPlanes(*context)) {
            context->message("StartDecode : Decode To PlaneBufs failed!\n");
            return 0;
        }
    }
    return 1;
}

int GetInfo(JlsContext* context, JlsInfo* info)
{
    if (!context || !info || !context->infoValid)
        return 0;
    *info = context->info;
    return 1;
}

// Writes rows in place without the callback. With a null destination the lines are still decoded,
// into a scratch line that is dropped.
int Decode(JlsContext* context, unsigned char* destination, std::ptrdiff_t rowStride)
{
    return jlsDecodeLines(
        context, [](const unsigned char*, int) { return 1; }, false, destination, rowStride);
}

// The callback gets the same buffer for each line and must copy what it wants to keep; returning 0
// stops the decoding.
int DecodeFromCB(JlsContext* context, JlsWriteLineFn callback, void* user)
{
    return jlsDecodeLines(
        context, [&](const unsigned char* line, int bytes) { return callback(user, line, bytes); }, true);
}

// Checks and completes a copy of the caller's description, writes the frame header and opens the
// first scan. The caller's own structure is not changed.
int StartEncode(JlsContext* context, JlsWriteFn write, void* user, const JlsInfo* info)
{
    if (!context || !info)
        return 0;
    if (context->scan) {
        context->message("error : still (de)coding a previous session!\n");
        return 0;
    }
    JlsContext& c = *context;
    c.encoder = true;
    c.writeFn = write;
    c.readFn = nullptr;
    c.ioUser = user;
    c.error = JlsContext::NoError;
    c.fill = c.position = 0;
    c.info = *info;
    c.infoValid = true;
    c.planeBuffered = false;
    JlsInfo& in = c.info;
    // A power of two has a single bit set, so 256 & 255 is 0 while 200 & 199 is not. The limits
    // match the 2 to 16 bits that jlsReadFrame accepts.
    if (in.alphabet < 4 || in.alphabet > 65536 || (in.alphabet & (in.alphabet - 1)) != 0) {
        c.message("error : this implementation only supports pow2 alphabets\n");
        return 0;
    }
    if (!jlsInRange(c, "height", in.height, 1, 65535) || !jlsInRange(c, "width", in.width, 1, 65535) ||
        !jlsInRange(c, "components", in.components, 1, 8))
        return 0;
    for (int i = 0; i < in.components; ++i)
        if (!jlsInRange(c, "sampX", in.sampX[i], 1, 15) || !jlsInRange(c, "sampY", in.sampY[i], 1, 15))
            return 0;
    // The interval is written below in two bytes, which sets the upper limit.
    if (in.restart && !jlsInRange(c, "restartInterval", in.restartInterval, 1, 65535))
        return 0;
    JlsScanInfo& first = in.scan[0];
    bool subsampled = false;
    for (int i = 0; i < in.components; ++i)
        subsampled = subsampled || in.sampX[i] != 1 || in.sampY[i] != 1;
    // Components of different sizes have no lines of equal width to interleave, so they must go
    // out as separate planes.
    if (subsampled)
        first.interleave = 0;
    // A one-component image is coded line by line; its scan says ILV 0, as
    // the standard asks of a scan of one component.
    if (in.components == 1)
        first.interleave = 0;
    if (first.interleave == 0 && in.components > 1) {
        // Each plane needs its own scan slot, and the info has four of them.
        if (!jlsInRange(c, "components", in.components, 1, 4))
            return 0;
        if (in.alphabet > 256) {
            c.message("error : Plane-Buffered 16 bit not supported!\n");
            return 0;
        }
        c.planeBuffered = true;
        first.components = 1;
        first.selector[0] = in.componentId[0];
        in.scanCount = in.components;
        // The other scans inherit the first one's settings and differ in the component they name.
        for (int s = 1; s < in.components; ++s) {
            in.scan[s] = first;
            in.scan[s].selector[0] = in.componentId[s];
        }
    } else {
        if (!jlsInRange(c, "components", in.components, 1, 4))
            return 0;
        first.components = in.components;
        for (int i = 0; i < in.components; ++i)
            first.selector[i] = in.componentId[i];
        in.scanCount = 1;
    }
    // Header: SOI, SOF_LS, DRI.
    int bits = 0;
    // Finds the bits per sample for the frame header: an alphabet of 4096 gives 12.
    while ((1 << bits) < in.alphabet)
        ++bits;
    jlsWriteMarker(c, kJlsSoi);
    jlsWriteMarker(c, kJlsSofLs);
    c.writeWord(static_cast<uint32_t>(3 * in.components + 8), 2);
    c.writeByte(static_cast<uint8_t>(bits));
    c.writeWord(static_cast<uint32_t>(in.height), 2);
    c.writeWord(static_cast<uint32_t>(in.width), 2);
    c.writeByte(static_cast<uint8_t>(in.components));
    for (int i = 0; i < in.components; ++i) {
        c.writeByte(static_cast<uint8_t>(in.componentId[i]));
        // Both factors share a byte, so 2 across and 1 down become 33, or 0x21.
        c.writeByte(static_cast<uint8_t>(in.sampX[i] * 16 + in.sampY[i]));
        c.writeByte(0);
    }
    if (in.restart) {
        jlsWriteMarker(c, kJlsDri);
        c.writeWord(4, 2);
        c.writeWord(static_cast<uint32_t>(in.restartInterval), 2);
    }
    if (!jlsCheckError(c) || !jlsAllocateLines(c))
        return 0;
    if (c.planeBuffered) {
        try {
            c.image.assign(static_cast<size_t>(in.width) * in.height * in.components, 0);
        } catch (const std::bad_alloc&) {
            c.error = JlsContext::OutOfMemory;
            c.message("error : couldn't make plane bufs!\n");
            return 0;
        }
    }
    // Preset parameters go out when the scan's alphabet, RESET or a threshold
    // was given; thresholds left at -1 get their defaults.
    const int scans = std::min(in.scanCount, 4);
    bool presets[4] = {};
    for (int s = 0; s < scans; ++s) {
        JlsScanInfo& scan = in.scan[s];
        // Comes before the tests below, which would otherwise take an alphabet that was not given
        // for a preset and derive the defaults from it.
        if (scan.alphabet <= 0)
            scan.alphabet = in.alphabet;
        // Has to be decided before the defaults are filled in; afterwards no threshold is negative
        // and a preset segment would be written each time.
        presets[s] =
            scan.alphabet != in.alphabet || scan.reset != 64 || scan.t1 >= 0 || scan.t2 >= 0 || scan.t3 >= 0;
        int t1 = 0, t2 = 0, t3 = 0;
        JlsLineCoder::defaultThresholds(scan.alphabet, scan.near, t1, t2, t3);
        if (scan.t1 < 0)
            scan.t1 = t1;
        if (scan.t2 < 0)
            scan.t2 = t2;
        if (scan.t3 < 0)
            scan.t3 = t3;
    }
    // Any further scans are begun later by jlsEncodeFromPlanes, when the whole image has arrived.
    if (!jlsBeginEncodeScan(c, 0, presets[0]))
        return 0;
    return jlsCheckError(c) ? 1 : 0;
}

int Encode(JlsContext* context, const unsigned char* source, std::ptrdiff_t rowStride)
{
    if (!context || !context->scan || !context->encoder)
        return 0;
    const int height = context->info.height;
    for (int y = context->line; y < height && context->scan; ++y)
        if (!jlsEncodeLine(*context, source + y * rowStride)) {
            context->message("EncodeFromCB : Encode Line %d failed\n", y);
            return 0;
        }
    return 1;
}

// Codes from a callback that fills one line at a time, interleaved by pixel. If it returns 0 the
// session stays open at the same line, and a later call asks for that line again.
int EncodeFromCB(JlsContext* context, JlsReadLineFn callback, void* user)
{
    if (!context || !context->scan || !context->encoder)
        return 0;
    const JlsInfo& info = context->info;
    const int bytesPerSample = info.alphabet > 256 ? 2 : 1;
    std::vector<unsigned char> line(static_cast<size_t>(info.width) * info.components * bytesPerSample);
    for (int y = context->line; y < info.height && context->scan; ++y) {
        if (!callback(user, line.data(), static_cast<int>(line.size()))) {
            context->message("EncodeFromCB : read line %d failed\n", y);
            return 0;
        }
        if (!jlsEncodeLine(*context, line.data())) {
            context->message("EncodeFromCB : Encode Line %d failed\n", y);
            return 0;
        }
    }
    return 1;
}

int JlsReadInfo(JlsReadFn read, void* user)
{
    return JlsReadHeader(read, user, nullptr);
}

// Uses a context of its own, so no session is opened and nothing has to be released. The read
// callback has moved past the header afterwards; to decode the same stream, the caller must return
// it to the start.
int JlsReadHeader(JlsReadFn read, void* user, JlsInfo* info, JlsMessageFn message, void* messageUser)
{
    JlsContext context;
    context.messageFn = message;
    context.messageUser = messageUser;
    context.readFn = read;
    context.ioUser = user;
    // The scan pointer has to be valid during parsing and leads into this context's own info, so
    // only the info is copied out.
    context.scan = &context.info.scan[0];
    if (!jlsInfoRead(context))
        return 0;
    if (info)
        *info = context.info;
    return 1;
}

// The size of one output line, which a buffer given to Decode must hold for each row. Width 640
// with three components is 1920 bytes, or 3840 above 256 values; a palette with three-byte entries
// turns 640 indexes into 1920 bytes.
std::size_t JlsOutputLineBytes(const JlsInfo& info)
{
    const std::size_t samples = static_cast<std::size_t>(info.width) * info.components;
    if (info.scan[0].paletteValid)
        return samples * static_cast<std::size_t>(info.scan[0].paletteEntryWidth == 3 ? 3 : 1);
    return samples * (info.alphabet > 256 ? 2 : 1);
}

} // namespace JpegLs
