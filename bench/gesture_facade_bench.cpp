// What the gesture-to-action mapping keeps in memory for a large user file:
// the heap bytes the mapping retains once it has loaded a file of 10,000
// actions (36 gestures, 36 mappings), against the bytes Boost.PropertyTree's
// own tree of the same file retains, in the same run. Heap bytes are counted
// by this program's global operator new and delete (the C library's usable
// size of each block), so the two figures include the allocator's rounding
// alike. Target: a ratio of at most 1.0.
//
//   gesture_facade_bench [actions]   (10000 unless given)
#include "app/TouchPreference.h"
#include "core/TraceLog.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "gestures/config/GestureToActionStorage.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Net usable bytes of the blocks handed out by the operators below. Threads may allocate at the
// same time, hence the atomic; relaxed order is enough because no other data is published through
// it.
std::atomic<long long> s_liveBytes{0};

// Asks for at least one byte, since malloc(0) may return null and operator new would take that for
// a failure. Counting the usable size lets the release subtract exactly the same amount without
// knowing the size requested. A failed allocation is not counted and comes back as null.
void* countedAllocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        s_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
// bytes at alignment 64 become 163 / 64 = 2 blocks, or 128 bytes. A size of 0 becomes one full
// alignment unit.
void* countedAlignedAllocate(std::size_t size, std::size_t alignment)
{
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (block != nullptr)
        s_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

// Serves plain and aligned blocks alike, as free accepts both. The usable size has to be read
// before the block is freed. Null is a valid argument to delete and changes nothing.
void countedRelease(void* block) noexcept
{
    if (block == nullptr)
        return;
    s_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

// Replaces the global operator for the whole program, so allocations made through new inside the
// libraries are counted too. The throwing forms must not return null, hence the bad_alloc.
void* operator new(std::size_t size)
{
    if (void* block = countedAllocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
// The nothrow forms pass the null of a failed allocation on to the caller.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* block = countedAlignedAllocate(size, static_cast<std::size_t>(alignment)))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}
void operator delete(void* block) noexcept
{
    countedRelease(block);
}
void operator delete[](void* block) noexcept
{
    countedRelease(block);
}
// The size passed in is ignored here and in the other sized forms: the counter works with the
// allocator's usable size, and mixing the two would make it drift.
void operator delete(void* block, std::size_t) noexcept
{
    countedRelease(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    countedRelease(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    countedRelease(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    countedRelease(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    countedRelease(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    countedRelease(block);
}

namespace {

using Receiver::GestureToActionMappingFacade;
using Receiver::GestureToActionStorage;

// 36 gestures (nine kinds, one to four fingers), the actions with two to
// six key events each, every gesture mapped to one of them.
std::string userFile(int actionCount)
{
    static const char* const kinds[] = {"Tap",        "Pan",     "Press",     "Drag",    "SwipeLeft",
                                        "SwipeRight", "SwipeUp", "SwipeDown", "SwipeAny"};
    GestureToActionStorage::Gestures gestures;
    GestureToActionStorage::Actions actions;
    GestureToActionStorage::Mappings mappings;
    for (const char* kind : kinds) {
        for (int fingers = 1; fingers <= 4; ++fingers)
            gestures.push_back(Receiver::Gesture{std::to_string(fingers) + "-Finger " + kind, kind, fingers});
    }
    for (int i = 0; i < actionCount; ++i) {
        Receiver::Action action;
        action.name = "Action" + std::to_string(i + 1);
        action.isToggleable = i % 5 == 0;
        // 0, 1 or 2 modifiers, which makes 2, 4 or 6 events. For i = 2 the codes go down as 0xa0,
        // 0xa2, 0x32 and up as 0x32, 0xa2, 0xa0.
        const int modifiers = i % 3;
        for (int m = 0; m < modifiers; ++m)
            action.eventSequence.push_back(Receiver::ActionEvent{0xa0 + 2 * m, "Down"});
        action.eventSequence.push_back(Receiver::ActionEvent{0x30 + i % 43, "Down"});
        action.eventSequence.push_back(Receiver::ActionEvent{0x30 + i % 43, "Up"});
        // Runs backwards so that the modifiers are released in the reverse order of their presses.
        for (int m = modifiers - 1; m >= 0; --m)
            action.eventSequence.push_back(Receiver::ActionEvent{0xa0 + 2 * m, "Up"});
        actions.push_back(std::move(action));
    }
    // The modulo keeps small action counts in range: with 100 actions, gesture 1 takes index 277 %
    // 100 = 77, Action78. With 10000 the highest index is 35 * 277 = 9695 and nothing wraps. The
    // list must not be empty, which main ensures by refusing counts below 1.
    for (std::size_t g = 0; g < gestures.size(); ++g)
        mappings[gestures[g].name] = actions[(g * 277) % actions.size()].name;
    GestureToActionStorage composer;
    return composer.composeDocument(gestures, actions, mappings);
}

// Sets XDG_CONFIG_HOME to a new folder and takes it away at the end.
class TemporaryConfigFolder
{
public:
    TemporaryConfigFolder()
    {
        char pattern[] = "/tmp/qx-gesture-facade-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_root = made != nullptr ? made : "";
        setenv("XDG_CONFIG_HOME", m_root.c_str(), 1);
    }
    ~TemporaryConfigFolder()
    {
        // The overload with an error code does not throw for file system errors, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Not copyable, because the destructor of a copy would delete the folder while the other
    // object still uses it.
    TemporaryConfigFolder(const TemporaryConfigFolder&) = delete;
    TemporaryConfigFolder& operator=(const TemporaryConfigFolder&) = delete;

    // False when mkdtemp failed; main asks before it creates anything below the folder.
    bool ok() const { return !m_root.empty(); }
    std::filesystem::path userFolder() const { return m_root / "Vexholm" / "Qxview Software"; }

private:
    std::filesystem::path m_root;
};

double kib(long long bytes)
{
    return static_cast<double>(bytes) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is no number becomes 0 and is refused by the check below.
    const int actionCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (actionCount < 1) {
        std::fprintf(stderr, "usage: gesture_facade_bench [actions (at least 1)]\n");
        return 2;
    }
    traceLog.setLevel(TRACE_ERROR);
    // Lives until main returns, so the early returns below remove the folder as well.
    TemporaryConfigFolder folder;
    if (!folder.ok()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string bytes = userFile(actionCount);
    std::filesystem::create_directories(folder.userFolder());
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the mapping reads it. The folders have to exist first, as ofstream does not create
    // them.
    std::ofstream(folder.userFolder() / "GestureToActionConfig.xml", std::ios::binary) << bytes;

    // PropertyTree's tree of the bytes, as its XML reader builds it.
    long long treeBytes = 0;
    {
        // The stream holds its own copy of the text. It is made before the first reading of the
        // counter, so that copy is not charged to the tree.
        std::istringstream in(bytes);
        boost::property_tree::ptree tree;
        const long long before = s_liveBytes.load();
        boost::property_tree::read_xml(in, tree);
        // Read while the tree is alive and after read_xml has returned: what the parser allocated
        // and freed again cancels out, and what the tree retains is left.
        treeBytes = s_liveBytes.load() - before;
        if (tree.get_child("GestureToActionConfig.ActionList").size() !=
            static_cast<std::size_t>(actionCount)) {
            std::fprintf(stderr, "the tree holds the wrong number of actions\n");
            return 1;
        }
    }

    // The mapping as the program makes it, with the touch interface on.
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // The preference has to be in place before the mapping is created, and its function answers
    // true whenever it is asked.
    Receiver::TouchPreference::create(new Receiver::TouchPreference([] { return true; }));
    // Created ahead of the counter reading, so the storage object itself is not part of the
    // mapping's figure.
    auto storage = std::make_shared<GestureToActionStorage>();
    long long mappingBytes = 0;
    {
        const long long before = s_liveBytes.load();
        std::shared_ptr<GestureToActionMappingFacade> mapping =
            GestureToActionMappingFacade::create(new GestureToActionMappingFacade(storage));
        // Taken before the lists are asked for, so that whatever those calls allocate stays out of
        // the figure. The facade object itself is included.
        mappingBytes = s_liveBytes.load() - before;
        if (mapping->listActions().size() != static_cast<std::size_t>(actionCount) ||
            mapping->listMappings().size() != 36) {
            std::fprintf(stderr, "the mapping loaded the wrong collections\n");
            return 1;
        }
        // The local reference is dropped and the registry entry removed while the touch preference
        // is still registered; the preference goes last.
        mapping.reset();
        registry->remove(GestureToActionMappingFacade::zindraName());
    }
    registry->remove(Receiver::TouchPreference::zindraName());

    std::printf("Gesture mapping of 36 gestures, %d actions, 36 mappings (%zu bytes of file):\n", actionCount,
                bytes.size());
    std::printf("  mapping retains       %10.1f KiB\n", kib(mappingBytes));
    std::printf("  PropertyTree retains  %10.1f KiB\n", kib(treeBytes));
    // Below 1.0 the mapping is the smaller one: 4 MiB against 5 MiB prints 0.80. The fallback of 1
    // only avoids a division by zero.
    std::printf("  ratio %.2f (target at most 1.0)\n",
                static_cast<double>(mappingBytes) / static_cast<double>(treeBytes > 0 ? treeBytes : 1));
    return 0;
}
