/*
 * Writes a buffer to the log as a hex and ASCII dump, one log call per 16 bytes, after checking
 * that the category and level are enabled so that no formatting is wasted. Without the header, an
 * empty buffer logs nothing.
 */
#include "BufferDump.h"

#include "Log.h"

#include <cstdio>

void kelo_logBufferDump(uint32_t category, int32_t level, bool header, const uint8_t* bytes, size_t length)
{
    if (kelo_logApi == nullptr) {
        return;
    }
    keloLogCategory_t* entry = kelo_logApi->mayLog(category, level);
    if (entry == nullptr) {
        return;
    }
    if (header) {
        if (length == 0) {
            kelo_log(category, level, "not printing zero length buffer");
            return;
        }
        kelo_log(category, level, "printing buffer of length %lu (0x%x)", static_cast<unsigned long>(length),
                 static_cast<unsigned>(length));
        kelo_log(category, level,
                 "            0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef");
    }
    for (size_t line = 0; line * 16 < length; ++line) {
        char text[96];
        // The literal 0 after the row number turns it into a byte offset: row 1 prints as 0x00010,
        // which is 16.
        int at = std::snprintf(text, sizeof text, "  0x%04x0  ", static_cast<unsigned>(line));
        for (size_t i = 0; i < 16; ++i) {
            size_t offset = line * 16 + i;
            if (offset < length) {
                at += std::snprintf(text + at, sizeof text - at, "%02x ", bytes[offset]);
            } else {
                // Blanks keep the text column aligned: with 20 bytes, the second row pads 12
                // cells.
                at += std::snprintf(text + at, sizeof text - at, "   ");
            }
        }
        at += std::snprintf(text + at, sizeof text - at, "   ");
        for (size_t i = 0; i < 16 && line * 16 + i < length; ++i) {
            uint8_t c = bytes[line * 16 + i];
            // Bytes outside printable ASCII become dots.
            text[at++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
        }
        text[at++] = '\n';
        text[at] = '\0';
        kelo_log(category, level, "%s", text);
    }
}
