#pragma once
// The media graph's block allocator. Every media object, media header and
// media buffer is carved from it, so frame-sized buffers are recycled instead
// of going back to the heap after every frame.
//
// Freed blocks stay on per-size free lists for the life of the manager; two
// guard words around every pooled block are checked when it comes back.
// There is one manager per process (instance()); it is created while the
// program's globals are initialised and destroyed at exit.
//
// Each thread keeps a few freed blocks of every size up to 64 KiB in a cache
// of its own, so that most allocations and frees take no shared lock; the
// cache takes blocks from the shared lists in batches when it runs dry and
// hands a batch back when it holds too many. A block may be freed on any
// thread. A thread's caches go back to the shared lists when the thread
// ends, and the manager's destruction takes back the caches of threads that
// still live, so its statistics count every pooled block.
//
// Pooled block layout (usable size n, a multiple of 4, at least 16):
//   offset 0        n, 64-bit
//   offset 8        state, 32-bit: "FREE" while on a free list, else 0
//   offset 12       start guard "MAGC"
//   offset 16       usable area (16-byte aligned); while the block is free
//                   its first 8 bytes link it into its class's free list
//   offset 16 + n   end guard "magc"
#include <cstddef>
#include <cstdint>

class MemoryManager
{
public:
    // Option numbers of setOption.
    enum Option : unsigned {
        OsOn = 0, // hand every request straight to the heap
        OsOff = 1,
        Pow2On = 2, // round sizes up to a power of two (the default)
        Pow2Off = 3,
        ReportOn = 4, // log every block taken from the heap
        ReportOff = 5
    };

    // Smallest usable size of a pooled block: room for the free-list link and
    // 16-byte alignment of the next allocation's size class.
    static constexpr std::size_t minimumBlockSize = 16;
    // Bytes a pooled block needs beyond its usable size.
    static constexpr std::size_t blockOverhead = 20;

    // Throws "MemoryManager: One already exists." when the process's
    // manager exists already.
    MemoryManager();
    ~MemoryManager();

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // A block of at least size bytes. Throws "MemoryManager: Not enough memory
    // for %u bytes." when the heap refuses it or the size cannot be rounded to
    // a block size.
    void* allocate(std::size_t size);
    // Gives a block back. Throws "MemoryManager::free(0x%lx): startFlag was %s
    // and endFlag was %s." when a guard word was overwritten; that block is
    // then not reused. A block that is on its free list already is not
    // pooled again: the free is refused with the log line
    // "MemoryManager::free(%p): block was freed already; this free is
    // refused." A null pointer is ignored.
    void free(void* area);
    // Before the first allocation: applies the option and returns true.
    // Afterwards nothing changes and the result is false.
    bool setOption(unsigned option);

    // The process's one manager.
    static MemoryManager& instance();

    // The framework's verbose switch as the manager sees it: the framework
    // forwards every change of its switch here. While on, the first
    // allocation logs the options and destruction prints the statistics.
    static void setVerbose(bool on);
    static bool isVerbose();

protected:
    // A manager outside the one-per-process rule, for callers that need a pool
    // of their own with its own options (the unit tests).
    struct Standalone
    {
    };
    explicit MemoryManager(Standalone);

private:
    struct State;
    State* m_state;
    bool m_counted;
};
