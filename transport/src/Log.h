// Categorised logging. Each module logs through a numbered category with a
// six-character tag; a message is written when its category is defined and
// enabled, its level is at or below the category's level and the category's
// message limit is not reached. Lines go to the core OS interface's log
// operation (the log file). Before the log provider exists every message is
// dropped.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Levels and their letters: 0 A, 1 F, 2 E, 3 W, 4 I, 5 D, 6 V.
enum {
    KELO_LOG_ALWAYS = 0,
    KELO_LOG_FATAL = 1,
    KELO_LOG_ERROR = 2,
    KELO_LOG_WARNING = 3,
    KELO_LOG_INFO = 4,
    KELO_LOG_DEBUG = 5,
    KELO_LOG_VERBOSE = 6,
};

// Categories of the library's modules.
enum {
    KELO_LOGCAT_GLOBAL = 0,   // "global"
    KELO_LOGCAT_MEMPOOL = 1,  // "MEMPOOL"
    KELO_LOGCAT_PIPELINE = 2, // "PIPELN"
    KELO_LOGCAT_APU = 3,      // "   APU"
    KELO_LOGCAT_DTREE = 4,    // " DTREE"
    KELO_LOGCAT_CORE = 5,     // "  CORE"
    KELO_LOGCAT_FSM = 10,     // "   FSM"
    KELO_LOGCAT_FLOW = 11,    // "  FLOW"
    KELO_LOGCAT_IPQHDR = 12,  // "ipqhdr"
    KELO_LOGCAT_STATS = 15,   // " stats"
    KELO_LOGCAT_KELOEP = 16,  // "KELOEP"
    KELO_LOGCAT_BLKFEC = 17,  // "BLKFEC"
    KELO_LOGCAT_PIGGYB = 18,  // "piggyb"
    KELO_LOGCAT_NETMON = 19,  // "NetMon"
    KELO_LOGCAT_TEST = 20,    // "#TEST#"
    KELO_LOG_TABLE_SIZE = 64, // higher numbers are created on demand
};

struct keloLogCategory_t
{
    uint32_t number;
    std::atomic<uint8_t> defined;
    std::atomic<const char*> name; // null: written as "cat. <number>"
    std::atomic<uint8_t> enabled;
    std::atomic<uint8_t> ownLevel; // the level was set for this category alone
    std::atomic<int32_t> level;
    std::atomic<uint32_t> limit; // 0: none
    std::atomic<uint32_t> count;
    keloLogCategory_t* next; // on-demand entries
};

// Log provider (API id 2, "log_api_provider").
struct keloLogApi_t
{
    int32_t (*getGlobalLevel)();
    // Sets the level of every enabled category without an own level.
    void (*setGlobalLevel)(int32_t level);
    void (*setGlobalLimit)(uint32_t limit);
    const char* (*getName)(uint32_t category);
    void (*setName)(uint32_t category, const char* name);
    int32_t (*getLevel)(uint32_t category);
    void (*setLevel)(uint32_t category, int32_t level);
    uint8_t (*getOwnLevel)(uint32_t category);
    void (*setOwnLevel)(uint32_t category, uint8_t ownLevel);
    uint8_t (*getEnabled)(uint32_t category);
    void (*setEnabled)(uint32_t category, uint8_t enabled);
    void (*setLimit)(uint32_t category, uint32_t limit);
    keloLogCategory_t* (*mayLog)(uint32_t category, int32_t level);
    void (*write)(keloLogCategory_t* entry, int32_t level, const char* text);
    void (*writeFormatted)(keloLogCategory_t* entry, int32_t level, const char* format, va_list arguments)
        __attribute__((format(printf, 3, 0)));
    uint32_t timeFormat; // 0: full date
};

// The provider (process-wide; null until the log provider is started).
extern const keloLogApi_t* kelo_logApi;

// Formats and writes a message when the category and level allow it.
void kelo_log(uint32_t category, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void kelo_vlog(uint32_t category, int32_t level, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Sets up a module's category in one call: name, level, own-level flag and
// enabled flag (no-op before the log provider exists).
void kelo_logDefineCategory(uint32_t category, const char* name, int32_t level, uint8_t ownLevel,
                            uint8_t enabled);

// The time stamp of a log line: writes the current UTC date and time to the
// second ("2024-01-31 23:59:59") into date and gives the milliseconds past it.
long kelo_logTimestamp(char* date, size_t size);

// Builds a whole line (time, level letter, category tag, message) into
// buffer; returns its length. Used by the provider's writes.
int kelo_logFormatLine(char* buffer, size_t size, const keloLogCategory_t* entry, int32_t level,
                       const char* message);

// Registers "log_api_provider" (category table with category 0 "global").
int kelo_logProviderStart();
// Registers the "log_configurator" module (the last module started).
int kelo_logConfiguratorStart();
