// Hex dump of a byte buffer into a log category, sixteen bytes a line with
// their printable characters. Nothing is written when the category does not
// log at the level.
#pragma once

#include <cstddef>
#include <cstdint>

void kelo_logBufferDump(uint32_t category, int32_t level, bool header, const uint8_t* bytes, size_t length);
