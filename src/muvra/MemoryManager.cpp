#include "muvra/MemoryManager.h"

#include "muvra/Mutex.h"
#include "muvra/StringFormat.h"
#include "muvra/Thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t startGuard = 0x4347414D; // "MAGC"
constexpr uint32_t endGuard = 0x6367616D;   // "magc"
constexpr std::size_t sizeOffset = 0;
// The header word between size and start guard tells a pooled block from one
// in use, so that a block handed back twice is caught before it enters its
// free list a second time (which would give it to two callers later).
constexpr std::size_t stateOffset = 8;
constexpr uint32_t inUseMark = 0;
constexpr uint32_t freeMark = 0x45455246; // "FREE"
constexpr std::size_t startGuardOffset = 12;
constexpr std::size_t headerBytes = 16;

static_assert(MemoryManager::blockOverhead == headerBytes + sizeof(uint32_t), "block layout");
static_assert(MemoryManager::minimumBlockSize >= sizeof(void*), "a free block must hold its list link");

std::atomic<bool> gCreated{false};
std::atomic<bool> gVerbose{false};

// The usable size of the block that serves a request, or false when no block
// size can serve it without overflowing.
bool blockSizeFor(std::size_t size, bool pow2, std::size_t& blockSize)
{
    constexpr std::size_t largest = SIZE_MAX - MemoryManager::blockOverhead;
    if (size > largest - 3) {
        return false;
    }
    std::size_t n = (size + 3) & ~std::size_t(3);
    if (n < MemoryManager::minimumBlockSize) {
        n = MemoryManager::minimumBlockSize;
    }
    if (pow2) {
        std::size_t p = MemoryManager::minimumBlockSize;
        while (p < n) {
            if (p > largest / 2) {
                return false;
            }
            p <<= 1;
        }
        n = p;
    }
    blockSize = n;
    return true;
}

uint32_t readWord(const char* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void writeWord(char* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof value);
}

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

} // namespace

struct MemoryManager::State
{
    struct SizeClass
    {
        std::size_t blockSize;
        void* freeList; // usable area of the first free block
    };

    Tolm::Mutex mutex{"MemoryManager", false};
    std::vector<SizeClass> classes; // in the order their first block was freed
    bool os = false;
    bool pow2 = true;
    bool report = false;
    std::atomic<bool> frozen{false};

    static void*& link(void* area) { return *static_cast<void**>(area); }

    // Logs the options once, at the first allocation; from then on they are fixed.
    void freeze()
    {
        bool log = false;
        {
            std::lock_guard<Tolm::Mutex> lock(mutex);
            if (!frozen.load(std::memory_order_relaxed)) {
                frozen.store(true, std::memory_order_release);
                log = gVerbose.load();
            }
        }
        if (log) {
            Tolm::Thread::plogf("MemoryManager: os=%s, pow2=%s, report=%s\n", onOff(os), onOff(pow2),
                                onOff(report));
        }
    }
};

MemoryManager::MemoryManager() : m_state(nullptr), m_counted(true)
{
    if (gCreated.exchange(true)) {
        throw std::string("MemoryManager: One already exists.");
    }
    m_state = new (std::nothrow) State;
    if (m_state == nullptr) {
        gCreated = false;
        throw std::string("MemoryManager: Not enough memory for internal state.");
    }
}

MemoryManager::MemoryManager(Standalone) : m_state(nullptr), m_counted(false)
{
    m_state = new (std::nothrow) State;
    if (m_state == nullptr) {
        throw std::string("MemoryManager: Not enough memory for internal state.");
    }
}

MemoryManager::~MemoryManager()
{
    // Blocks still in use are not ours to release; every pooled one is.
    const bool verbose = gVerbose.load();
    if (verbose) {
        std::printf("MemoryManager statistics:\n");
    }
    std::size_t total = 0;
    for (State::SizeClass& sizeClass : m_state->classes) {
        std::size_t count = 0;
        while (sizeClass.freeList != nullptr) {
            void* area = sizeClass.freeList;
            sizeClass.freeList = State::link(area);
            std::free(static_cast<char*>(area) - headerBytes);
            ++count;
        }
        if (verbose) {
            std::printf("  size %zu has %zu blocks\n", sizeClass.blockSize, count);
        }
        total += sizeClass.blockSize * count;
    }
    if (verbose) {
        std::printf("  Total memory usage was %zu bytes, or %.1f MB.\n", total, double(total) / 1048576.0);
        std::fflush(stdout);
    }
    delete m_state;
    if (m_counted) {
        gCreated = false;
    }
}

void* MemoryManager::allocate(std::size_t size)
{
    State& state = *m_state;
    if (!state.frozen.load(std::memory_order_acquire)) {
        state.freeze();
    }

    if (state.os) {
        if (state.report) {
            Tolm::Thread::plogf("%zu bytes in newly allocated block.\n", size);
        }
        void* area = std::malloc(size == 0 ? 1 : size);
        if (area == nullptr) {
            throw stringf("MemoryManager: Not enough memory for %zu bytes.", size);
        }
        return area;
    }

    std::size_t blockSize = 0;
    if (!blockSizeFor(size, state.pow2, blockSize)) {
        throw stringf("MemoryManager: Not enough memory for %zu bytes.", size);
    }

    {
        std::lock_guard<Tolm::Mutex> lock(state.mutex);
        for (State::SizeClass& sizeClass : state.classes) {
            if (sizeClass.blockSize == blockSize) {
                if (sizeClass.freeList != nullptr) {
                    void* area = sizeClass.freeList;
                    sizeClass.freeList = State::link(area);
                    writeWord(static_cast<char*>(area) - headerBytes + stateOffset, inUseMark);
                    return area;
                }
                break;
            }
        }
    }

    const std::size_t bytes = blockSize + blockOverhead;
    if (state.report) {
        Tolm::Thread::plogf("%zu bytes in newly allocated block.\n", bytes);
    }
    char* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) {
        throw stringf("MemoryManager: Not enough memory for %zu bytes.", blockSize);
    }
    const uint64_t storedSize = blockSize;
    std::memcpy(block + sizeOffset, &storedSize, sizeof storedSize);
    writeWord(block + stateOffset, inUseMark);
    writeWord(block + startGuardOffset, startGuard);
    writeWord(block + headerBytes + blockSize, endGuard);
    return block + headerBytes;
}

void MemoryManager::free(void* area)
{
    if (area == nullptr) {
        return;
    }
    State& state = *m_state;
    if (state.os) {
        std::free(area);
        return;
    }

    // The start guard sits between the size and the area, so an underrun
    // reaches it before the size; with a broken start guard the size cannot
    // be trusted and the end guard is not looked for.
    const char* block = static_cast<const char*>(area) - headerBytes;
    const bool startGood = readWord(block + startGuardOffset) == startGuard;
    uint64_t storedSize = 0;
    std::memcpy(&storedSize, block + sizeOffset, sizeof storedSize);
    const std::size_t blockSize = storedSize;
    const bool endGood = startGood && readWord(block + headerBytes + blockSize) == endGuard;
    if (!startGood || !endGood) {
        throw stringf("MemoryManager::free(%p): startFlag was %s and endFlag was %s.", area,
                      startGood ? "good" : "corrupt",
                      !startGood ? "unknown"
                      : endGood  ? "good"
                                 : "corrupt");
    }

    std::unique_lock<Tolm::Mutex> lock(state.mutex);
    char* const stateWord = static_cast<char*>(area) - headerBytes + stateOffset;
    if (readWord(stateWord) == freeMark) {
        lock.unlock();
        Tolm::Thread::plogf("MemoryManager::free(%p): block was freed already; this free is refused.\n",
                            area);
        return;
    }
    writeWord(stateWord, freeMark);
    State::SizeClass* found = nullptr;
    for (State::SizeClass& sizeClass : state.classes) {
        if (sizeClass.blockSize == blockSize) {
            found = &sizeClass;
            break;
        }
    }
    if (found == nullptr) {
        state.classes.push_back(State::SizeClass{blockSize, nullptr});
        found = &state.classes.back();
    }
    State::link(area) = found->freeList;
    found->freeList = area;
}

bool MemoryManager::setOption(unsigned option)
{
    State& state = *m_state;
    std::lock_guard<Tolm::Mutex> lock(state.mutex);
    if (state.frozen.load(std::memory_order_relaxed)) {
        return false;
    }
    switch (option) {
    case OsOn:
        state.os = true;
        break;
    case OsOff:
        state.os = false;
        break;
    case Pow2On:
        state.pow2 = true;
        break;
    case Pow2Off:
        state.pow2 = false;
        break;
    case ReportOn:
        state.report = true;
        break;
    case ReportOff:
        state.report = false;
        break;
    default:
        break;
    }
    return true;
}

MemoryManager& MemoryManager::instance()
{
    static MemoryManager manager;
    return manager;
}

void MemoryManager::setVerbose(bool on)
{
    gVerbose = on;
}

bool MemoryManager::isVerbose()
{
    return gVerbose.load();
}

namespace {
// The process's manager exists from the initialisation of the globals on.
[[maybe_unused]] MemoryManager& gMemoryManager = MemoryManager::instance();
} // namespace
