/*
 * Turns the text rows of masks and redundancy entries into lookup tables and answers queries from
 * them. The tables are built on the first lookup and stay constant afterwards, so the lookups
 * share no state that changes. kelo_fecOptimize picks m from loss, target and k through the
 * redundancy table, while kelo_fecMask gives the data units that one parity unit covers.
 * Out-of-range arguments are caught before a table is indexed.
 */
#include "BlockFecCode.h"

#include "BlockFecTables.h"
#include "Log.h"

#include <cstring>

namespace {

const uint32_t kFecCodeCategory = KELO_LOGCAT_BLKFEC;
const uint32_t kLossClasses = 36;

struct Tables
{
    uint16_t masks[2][KELO_FEC_MAX_K + 1][KELO_FEC_MAX_K + 1][KELO_FEC_MAX_K]; // family, k, m, i
    uint8_t redundancy[kLossClasses][KELO_FEC_MAX_K][4];                      // loss class, k - 1, TLR class
};

// Reads runs of 0 and 1 as masks with the leftmost digit in bit 15, so "101 010" gives 0xA000 and
// 0x4000. Rows past KELO_FEC_MAX_K are dropped.
void parseMasks(const keloFecMaskRow_t& row, uint16_t out[KELO_FEC_MAX_K])
{
    uint32_t i = 0;
    uint32_t digit = 0;
    uint16_t word = 0;
    for (const char* c = row.masks;; ++c) {
        if (*c == '0' || *c == '1') {
            if (*c == '1') {
                word = static_cast<uint16_t>(word | (0x8000u >> digit));
            }
            ++digit;
        } else {
            // The terminator also lands here, so the last mask is stored before the loop ends;
            // repeated separators add no empty masks.
            if (digit != 0 && i < KELO_FEC_MAX_K) {
                out[i++] = word;
            }
            word = 0;
            digit = 0;
            if (*c == '\0') {
                break;
            }
        }
    }
}

void parseEntries(const char* text, uint8_t out[KELO_FEC_MAX_K])
{
    uint32_t k = 0;
    for (const char* c = text; *c != '\0' && k < KELO_FEC_MAX_K;) {
        if (*c == ' ') {
            ++c;
        } else if (*c == '-') {
            // 255 marks "no entry", the same value the table is prefilled with.
            out[k++] = 255;
            ++c;
        } else {
            uint32_t value = 0;
            while (*c >= '0' && *c <= '9') {
                value = value * 10 + static_cast<uint32_t>(*c - '0');
                ++c;
            }
            out[k++] = static_cast<uint8_t>(value);
        }
    }
}

const Tables& tables()
{
    static const Tables built = [] {
        Tables t;
        std::memset(&t, 0, sizeof t);
        for (uint32_t r = 0; r < kelo_fecFamily0RowCount; ++r) {
            const keloFecMaskRow_t& row = kelo_fecFamily0Rows[r];
            parseMasks(row, t.masks[0][row.k][row.m]);
            // Family 1 starts as a copy of family 0; its own rows, parsed next, overwrite the
            // codes they define.
            parseMasks(row, t.masks[1][row.k][row.m]);
        }
        for (uint32_t r = 0; r < kelo_fecFamily1RowCount; ++r) {
            const keloFecMaskRow_t& row = kelo_fecFamily1Rows[r];
            parseMasks(row, t.masks[1][row.k][row.m]);
        }
        std::memset(t.redundancy, 255, sizeof t.redundancy);
        for (uint32_t r = 0; r < kelo_fecRedundancyRowCount; ++r) {
            const keloFecRedundancyRow_t& row = kelo_fecRedundancyRows[r];
            for (uint32_t c = 0; c < 4; ++c) {
                uint8_t entries[KELO_FEC_MAX_K];
                std::memset(entries, 255, sizeof entries);
                parseEntries(row.tlrClasses[c], entries);
                for (uint32_t k = 0; k < KELO_FEC_MAX_K; ++k) {
                    t.redundancy[row.lossClass][k][c] = entries[k];
                }
            }
        }
        return t;
    }();
    return built;
}

} // namespace

// Zero means either arguments out of range or a mask the tables don't hold.
uint16_t kelo_fecMask(uint32_t family, uint32_t k, uint32_t m, uint32_t i)
{
    if (family > KELO_FEC_MAX_FAMILY || k == 0 || k > KELO_FEC_MAX_K || m == 0 || m > k || i >= m) {
        return 0;
    }
    return tables().masks[family][k][m][i];
}

bool fecGenCodeValidate(uint32_t family, uint32_t k, uint32_t m)
{
    if (family > KELO_FEC_MAX_FAMILY || k == 0 || k > KELO_FEC_MAX_K || m == 0 || m > k) {
        kelo_log(kFecCodeCategory, KELO_LOG_ERROR, "%s: Invalid code selected!\n", "fecGenCodeValidate");
        kelo_log(kFecCodeCategory, KELO_LOG_ERROR, "%s: K = %d; M = %d !\n", "fecGenCodeValidate", static_cast<int>(k),
                 static_cast<int>(m));
        return false;
    }
    return true;
}

uint8_t kelo_fecRedundancyEntry(uint32_t lossClass, uint32_t k, uint32_t tlrClass)
{
    if (lossClass >= kLossClasses || k == 0 || k > KELO_FEC_MAX_K || tlrClass > 3) {
        return 255;
    }
    return tables().redundancy[lossClass][k - 1][tlrClass];
}

// Returns 0 when m was chosen normally, 2 when it fell back to m = k, and 1 for a bad k, leaving m
// unwritten.
uint32_t kelo_fecOptimize(uint32_t loss, uint32_t tlr, uint32_t k, uint32_t* m)
{
    if (k == 0 || k > KELO_FEC_MAX_K) {
        return 1;
    }
    if (tlr > 40 || loss > 2500) {
        *m = k;
        return 2;
    }
    if (tlr >= loss) {
        *m = 0;
        return 0;
    }
    static const uint32_t kThresholds[] = {4, 10, 20, 40};
    uint32_t tlrClass = 0;
    for (uint32_t threshold : kThresholds) {
        tlrClass += threshold <= tlr ? 1 : 0;
    }
    // Targets below 10 share class 0; 12 passes two thresholds and gives class 1, 40 gives class
    // 3.
    tlrClass = tlrClass == 0 ? 0 : tlrClass - 1;
    // Rounds up in steps of 50 to 1000, then of 100: 120 gives 3, 1001 gives 21, and the 2500
    // limit gives 35, the last class.
    const uint32_t lossClass = loss <= 1000 ? (loss + 49) / 50 : 20 + (loss - 1000 + 99) / 100;
    const uint32_t entry = kelo_fecRedundancyEntry(lossClass, k, tlrClass);
    // Also catches the 255 marker, since k is at most KELO_FEC_MAX_K.
    if (entry > k) {
        *m = k;
        return 2;
    }
    *m = entry + 1 < k ? entry + 1 : k;
    return 0;
}
