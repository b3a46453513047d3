/*
 * Keeps the state of each log category and turns messages into timestamped lines for the platform
 * layer. A message enters at kelo_log, is tested against its category by logMayLog, and only if it
 * passes is it formatted, counted and written as one line. Categories below KELO_LOG_TABLE_SIZE
 * live in a fixed array; higher numbers get pool entries on a linked list that is read without a
 * lock and extended under g_extraMutex. kelo_log reaches all this through kelo_logApi, so it drops
 * messages before kelo_logProviderStart sets that pointer and after uninitialization clears it.
 */
#include "Log.h"

#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Mempool.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace {

enum {
    kMessageSize = 160, // a message is cut at 159 characters
    kLineSize = 256,
};

// A slot's index is its category number, so finding it needs no search.
keloLogCategory_t g_logCategories[KELO_LOG_TABLE_SIZE];
// Newest entry first; entries stay linked until the provider is uninitialized, so the setters only
// ever add at the head.
std::atomic<keloLogCategory_t*> g_extraCategories{nullptr};
std::mutex g_extraMutex;

// With defined and enabled both cleared, logMayLog refuses the category until a setter turns them
// on.
void resetEntry(keloLogCategory_t* entry, uint32_t number)
{
    entry->number = number;
    entry->defined = 0;
    entry->name = nullptr;
    entry->enabled = 0;
    entry->ownLevel = 0;
    entry->level = 0;
    entry->limit = 0;
    entry->count = 0;
    entry->next = nullptr;
}

keloLogCategory_t* findEntry(uint32_t category)
{
    if (category < KELO_LOG_TABLE_SIZE) {
        return &g_logCategories[category];
    }
    // The acquire load pairs with the release store in entryToDefine, so a reader that sees a new
    // entry also sees its number and next.
    for (keloLogCategory_t* entry = g_extraCategories.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
        if (entry->number == category) {
            return entry;
        }
    }
    return nullptr;
}

// Entries above the table are made on first use from pool 6.
keloLogCategory_t* entryToDefine(uint32_t category)
{
    keloLogCategory_t* entry = findEntry(category);
    if (entry != nullptr) {
        return entry;
    }
    std::lock_guard<std::mutex> guard(g_extraMutex);
    // Another thread may have added the category between the first lookup and the lock; without
    // this second look the list could hold it twice.
    entry = findEntry(category);
    if (entry != nullptr) {
        return entry;
    }
    static_assert(sizeof(keloLogCategory_t) + KELO_MEMPOOL_HEADER_SIZE <= 64, "category entry fits pool 6");
    void* memory = kelo_memAllocFromPool(6, sizeof(keloLogCategory_t), 1);
    // The setters then drop their value without reporting an error.
    if (memory == nullptr) {
        return nullptr;
    }
    // The pool hands out raw memory, so the entry is constructed in place before resetEntry
    // assigns its atomic members.
    entry = new (memory) keloLogCategory_t;
    resetEntry(entry, category);
    entry->next = g_extraCategories.load(std::memory_order_relaxed);
    // Published last, once number and next are filled in; a reader walking the list now finds
    // either the old head or a complete entry.
    g_extraCategories.store(entry, std::memory_order_release);
    return entry;
}

template <typename F> void forEachEntry(F f)
{
    for (keloLogCategory_t& entry : g_logCategories) {
        f(entry);
    }
    for (keloLogCategory_t* entry = g_extraCategories.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
        f(*entry);
    }
}

char levelLetter(int32_t level)
{
    static const char kLetters[] = "AFEWIDV";
    // A level outside the letters, such as -1, prints as '?' instead of reading past the array.
    return level >= 0 && level <= KELO_LOG_VERBOSE ? kLetters[level] : '?';
}

int32_t logGetGlobalLevel()
{
    return g_logCategories[KELO_LOGCAT_GLOBAL].level.load();
}

void logSetGlobalLevel(int32_t level)
{
    // Disabled categories and those with their own level keep what they have. The global entry is
    // visited too, which is how logGetGlobalLevel comes to return the new value.
    forEachEntry([level](keloLogCategory_t& entry) {
        if (entry.enabled.load() && !entry.ownLevel.load()) {
            entry.level = level;
        }
    });
}

void logSetGlobalLimit(uint32_t limit)
{
    // Limits only the global category itself; unlike the level, it is not passed on to the others.
    g_logCategories[KELO_LOGCAT_GLOBAL].limit = limit;
}

const char* logGetName(uint32_t category)
{
    keloLogCategory_t* entry = findEntry(category);
    return entry != nullptr ? entry->name.load() : nullptr;
}

void logSetName(uint32_t category, const char* name)
{
    keloLogCategory_t* entry = entryToDefine(category);
    if (entry != nullptr) {
        // Only the pointer is stored, so the string must outlive the entry.
        entry->name = name;
        entry->defined = 1;
    }
}

int32_t logGetLevel(uint32_t category)
{
    keloLogCategory_t* entry = findEntry(category);
    // Asking about an unknown category does not create it; -1 lies below every level that has a
    // letter.
    return entry != nullptr ? entry->level.load() : -1;
}

void logSetLevel(uint32_t category, int32_t level)
{
    keloLogCategory_t* entry = entryToDefine(category);
    if (entry != nullptr) {
        entry->level = level;
        entry->defined = 1;
    }
}

uint8_t logGetOwnLevel(uint32_t category)
{
    keloLogCategory_t* entry = findEntry(category);
    return entry != nullptr ? entry->ownLevel.load() : 0;
}

void logSetOwnLevel(uint32_t category, uint8_t ownLevel)
{
    keloLogCategory_t* entry = entryToDefine(category);
    if (entry != nullptr) {
        // Any nonzero value is stored as 1, and from then on logSetGlobalLevel passes this
        // category over.
        entry->ownLevel = ownLevel ? 1 : 0;
    }
}

uint8_t logGetEnabled(uint32_t category)
{
    keloLogCategory_t* entry = findEntry(category);
    return entry != nullptr ? entry->enabled.load() : 0;
}

void logSetEnabled(uint32_t category, uint8_t enabled)
{
    keloLogCategory_t* entry = entryToDefine(category);
    if (entry != nullptr) {
        entry->enabled = enabled ? 1 : 0;
        entry->defined = 1;
    }
}

void logSetLimit(uint32_t category, uint32_t limit)
{
    keloLogCategory_t* entry = entryToDefine(category);
    if (entry != nullptr) {
        entry->limit = limit;
        entry->defined = 1;
    }
}

// Returns the entry to hand to logWrite, or null if the message must be dropped. The level test is
// inclusive: at entry level 4 a message of level 4 passes and one of level 5 does not.
keloLogCategory_t* logMayLog(uint32_t category, int32_t level)
{
    keloLogCategory_t* entry = findEntry(category);
    if (entry == nullptr || !entry->defined.load(std::memory_order_relaxed) ||
        !entry->enabled.load(std::memory_order_relaxed) ||
        level > entry->level.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    uint32_t limit = entry->limit.load(std::memory_order_relaxed);
    // A limit of 0 means no limit. With a limit of 3, messages pass at counts 0, 1 and 2 and are
    // refused from 3 on.
    if (limit != 0 && entry->count.load(std::memory_order_relaxed) >= limit) {
        return nullptr;
    }
    return entry;
}

void logWrite(keloLogCategory_t* entry, int32_t level, const char* text)
{
    if (entry == nullptr || text == nullptr) {
        return;
    }
    // Counted here and not in logMayLog, so refused messages do not use up the limit.
    entry->count.fetch_add(1, std::memory_order_relaxed);
    char line[kLineSize];
    kelo_logFormatLine(line, sizeof line, entry, level, text);
    kelo_coreOsif()->writeLog(line);
}

// The 0 in the format attribute tells the compiler that the arguments come as a va_list and only
// the format string can be checked.
__attribute__((format(printf, 3, 0))) void logWriteFormatted(keloLogCategory_t* entry, int32_t level,
                                                             const char* format, va_list arguments)
{
    if (entry == nullptr || format == nullptr) {
        return;
    }
    char message[kMessageSize];
    vsnprintf(message, sizeof message, format, arguments);
    logWrite(entry, level, message);
}

const keloLogApi_t g_logApiTable = {
    logGetGlobalLevel, logSetGlobalLevel, logSetGlobalLimit, logGetName,
    logSetName,        logGetLevel,       logSetLevel,       logGetOwnLevel,
    logSetOwnLevel,    logGetEnabled,     logSetEnabled,     logSetLimit,
    logMayLog,         logWrite,          logWriteFormatted, 0,
};

void logProviderUninitialize(void* provider)
{
    // Must come before the pointer is cleared, or kelo_log would drop this line.
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "log_api_provider %p uninitialized\n", provider);
    kelo_logApi = nullptr;
    std::lock_guard<std::mutex> guard(g_extraMutex);
    keloLogCategory_t* entry = g_extraCategories.exchange(nullptr);
    while (entry != nullptr) {
        // Read before the entry is freed, since next lies inside the freed block.
        keloLogCategory_t* next = entry->next;
        entry->~keloLogCategory_t();
        kelo_memFree(entry);
        entry = next;
    }
}

keloModule_t g_logConfigurator = {"log_configurator", nullptr};

void logConfiguratorUninitialize(void* provider)
{
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "module 'log_configurator' %p uninitialized\n", provider);
}

} // namespace

const keloLogApi_t* kelo_logApi = nullptr;

void kelo_vlog(uint32_t category, int32_t level, const char* format, va_list arguments)
{
    // Read once, so the null test and both calls below use the same table.
    const keloLogApi_t* api = kelo_logApi;
    if (api == nullptr) {
        return;
    }
    keloLogCategory_t* entry = api->mayLog(category, level);
    if (entry != nullptr) {
        api->writeFormatted(entry, level, format, arguments);
    }
}

void kelo_log(uint32_t category, int32_t level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    kelo_vlog(category, level, format, arguments);
    va_end(arguments);
}

void kelo_logDefineCategory(uint32_t category, const char* name, int32_t level, uint8_t ownLevel,
                            uint8_t enabled)
{
    const keloLogApi_t* api = kelo_logApi;
    if (api == nullptr) {
        return;
    }
    // Enabling comes last, so a new category cannot write before its name and level are in place.
    api->setName(category, name);
    api->setLevel(category, level);
    api->setOwnLevel(category, ownLevel);
    api->setEnabled(category, enabled);
}

// Writes the UTC date and time to the second into date and returns the milliseconds separately,
// because strftime has no field for them; 7,900,000 ns gives 7, which the line shows as .007.
long kelo_logTimestamp(char* date, size_t size)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    strftime(date, size, "%Y-%m-%d %H:%M:%S", &utc);
    return static_cast<long>(now.tv_nsec / 1000000);
}

int kelo_logFormatLine(char* buffer, size_t size, const keloLogCategory_t* entry, int32_t level,
                       const char* message)
{
    // The shortest possible result is a line feed and its terminator, which takes two bytes.
    if (buffer == nullptr || size < 2) {
        return 0;
    }
    char date[32];
    const long milliseconds = kelo_logTimestamp(date, sizeof date);
    const char* name = entry != nullptr ? entry->name.load() : nullptr;
    int length;
    if (name != nullptr) {
        length = snprintf(buffer, size, "%s.%03ld %c [%s]: %s", date, milliseconds, levelLetter(level), name,
                          message);
    } else {
        length = snprintf(buffer, size, "%s.%03ld %c [cat. %u]: %s", date, milliseconds, levelLetter(level),
                          entry != nullptr ? entry->number : 0u, message);
    }
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length the whole text needed, which can exceed size, so it must be cut
    // down before it serves as an index.
    size_t used = static_cast<size_t>(length);
    if (used >= size - 1) {
        // Does not fit (or only just): the last byte is a line feed.
        used = size - 1;
        // With size 256, any length from 255 up ends with the line feed at index 254 and the
        // terminator at 255.
        buffer[used - 1] = '\n';
        buffer[used] = '\0';
    } else if (used == 0 || buffer[used - 1] != '\n') {
        buffer[used++] = '\n';
        buffer[used] = '\0';
    }
    return static_cast<int>(used);
}

int kelo_logProviderStart()
{
    // Every slot is reset before the global one is set up, since the reset would wipe its name and
    // level.
    for (uint32_t n = 0; n < KELO_LOG_TABLE_SIZE; ++n) {
        resetEntry(&g_logCategories[n], n);
    }
    g_logCategories[KELO_LOGCAT_GLOBAL].name = "global";
    g_logCategories[KELO_LOGCAT_GLOBAL].level = KELO_LOG_INFO;
    g_logCategories[KELO_LOGCAT_GLOBAL].enabled = 1;
    g_logCategories[KELO_LOGCAT_GLOBAL].defined = 1;
    // Set ahead of the registration so that logging already works during it; a failed registration
    // takes it back below.
    kelo_logApi = &g_logApiTable;
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "log_api_provider %p initialized\n",
             static_cast<const void*>(&g_logApiTable));
    int rc = registerApiProvider(KELO_API_LOG, "log_api_provider", const_cast<keloLogApi_t*>(&g_logApiTable),
                                 logProviderUninitialize);
    if (rc != KELO_OK) {
        kelo_logApi = nullptr;
    }
    return rc;
}

int kelo_logConfiguratorStart()
{
    const keloLogApi_t* api = kelo_logApi;
    if (api != nullptr) {
        // Nothing passes in the categories that follow the global level ...
        api->setGlobalLevel(-1);
        // ... then every module category writes levels 0 to 4.
        static const uint32_t kCategories[] = {0,  1,  2,  3,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 18, 17, 19, 20};
        // Must follow the global -1, which would otherwise overwrite the level of those without
        // their own.
        for (uint32_t category : kCategories) {
            api->setLevel(category, KELO_LOG_INFO);
            api->setEnabled(category, 1);
        }
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "module 'log_configurator' %p initialized\n",
             static_cast<void*>(&g_logConfigurator));
    return registerApiProvider(KELO_API_MODULE, "log_configurator", &g_logConfigurator,
                               logConfiguratorUninitialize);
}
