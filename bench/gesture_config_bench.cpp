// The gesture configuration file's load and save.
//
// Load: reading and populating a file of 1,000 actions, 36 gestures and 36
// mappings, against Boost.PropertyTree's read_xml alone on the same file in
// the same run (target: at most 1.3 times).
// Save: composing the document and replacing the file safely (temporary
// file, fsync, rename), against writing the same bytes with the same fsync
// and rename in a bare loop (target: at most 1.2 times).
//
//   gesture_config_bench [runs]   (50 unless given)
#include "Percentile.h"

#include "core/TraceLog.h"
#include "gestures/config/GestureToActionStorage.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Receiver::GestureToActionStorage;

// Fractional milliseconds since start; the clock is monotonic, so a change of the system time
// cannot distort a sample.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nine kinds times the four finger counts in fill() give the 36 gestures that main checks for
// after each load.
const char* const kKinds[] = {"Tap",        "Pan",     "Press",     "Drag",    "SwipeLeft",
                              "SwipeRight", "SwipeUp", "SwipeDown", "SwipeAny"};

// Appends to the collections, so they have to come in empty. The contents depend only on the loop
// counters, which keeps the composed document the same from one start of the program to the next.
void fill(GestureToActionStorage::Gestures& gestures, GestureToActionStorage::Actions& actions,
          GestureToActionStorage::Mappings& mappings)
{
    for (int fingers = 1; fingers <= 4; ++fingers) {
        for (const char* kind : kKinds)
            gestures.push_back(Receiver::Gesture{std::to_string(fingers) + "-Finger " + kind, kind, fingers});
    }
    for (int i = 0; i < 1000; ++i) {
        Receiver::Action action{"Action" + std::to_string(i + 1), i % 7 == 0, {}};
        // A key press held inside an outer 0xa2 pair. The inner code runs from 0x41 to 0x5a and
        // then starts over: i = 27 gives 0x41 + 1 = 0x42.
        action.eventSequence = {{0xa2, "Down"}, {0x41 + i % 26, "Down"}, {0x41 + i % 26, "Up"}, {0xa2, "Up"}};
        actions.push_back(action);
    }
    // The step of 27 spreads the mappings over the action list: gesture 1 gets Action28, and the
    // last one, 35, gets index 945, still below 1000. With more gestures or fewer actions this
    // index has to be checked again.
    for (std::size_t i = 0; i < gestures.size(); ++i)
        mappings[gestures[i].name] = actions[i * 27].name;
}

// The bare replacement: the same bytes, fsync and rename, and the folder's fsync.
bool bareReplace(const std::string& path, const std::string& bytes)
{
    // The temporary file lies beside the target, because rename replaces a file atomically only
    // within one file system.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure; it is not continued.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The data is flushed before the rename, so that after a crash the final name cannot refer to
    // contents that never reached the disk.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced || ::rename(temporary.c_str(), path.c_str()) != 0)
        return false;
    // Flushing the folder makes the rename itself durable. If the folder cannot be opened, the
    // replacement still counts as done.
    const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// Compares medians, so a few slow flushes show up in the p99 column but hardly move the ratio.
// Only prints: a missed target does not change the exit code.
void report(const char* what, const std::vector<double>& mine, const std::vector<double>& theirs,
            double target)
{
    const double p50 = QxBench::percentile(mine, 0.5);
    const double reference = QxBench::percentile(theirs, 0.5);
    std::printf("%s:\n", what);
    std::printf("  storage    p50 %8.3f ms  p99 %8.3f ms\n", p50, QxBench::percentile(mine, 0.99));
    std::printf("  reference  p50 %8.3f ms  p99 %8.3f ms\n", reference, QxBench::percentile(theirs, 0.99));
    // The lower bound keeps a reference of zero from dividing by zero. For example, 3.9 ms against
    // 3.0 ms prints 1.30.
    std::printf("  ratio at p50 %.2f (target at most %.1f)\n", p50 / std::max(1e-9, reference), target);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max raises that to 1, so each list of samples
    // gets at least one entry.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    traceLog.setLevel(TRACE_NONE);
    // Has to be a writable array, since mkdtemp puts the real name in place of the X characters.
    char folderTemplate[] = "/tmp/gesture_config_bench.XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;
    GestureToActionStorage storage;
    storage.setConfigFilePath(folder);
    // Must name the file that the storage writes in this folder, because the reference read and
    // the bare write open it directly.
    const std::string path = folder + "/GestureToActionConfig.xml";

    GestureToActionStorage::Gestures gestures;
    GestureToActionStorage::Actions actions;
    GestureToActionStorage::Mappings mappings;
    fill(gestures, actions, mappings);
    // The first load needs a file to read, so one save happens before any timing.
    storage.writeConfigFile(gestures, actions, mappings);
    const std::string bytes = storage.composeDocument(gestures, actions, mappings);

    std::vector<double> load;
    std::vector<double> readXml;
    std::vector<double> save;
    std::vector<double> bare;
    for (int run = 0; run < runs; ++run) {
        // Fresh collections for each run, so the counts checked below come from this load alone.
        // They are destroyed at the end of the run, outside the timed spans.
        GestureToActionStorage::Gestures g;
        GestureToActionStorage::Actions a;
        GestureToActionStorage::Mappings m;
        Clock::time_point start = Clock::now();
        storage.readConfigFile(g, a, m);
        load.push_back(millisecondsSince(start));
        start = Clock::now();
        {
            std::ifstream in(path, std::ios::in | std::ios::binary);
            boost::property_tree::ptree tree;
            boost::property_tree::read_xml(in, tree);
            if (tree.get_child("GestureToActionConfig.ActionList").size() != 1000) {
                std::fprintf(stderr, "reference read the wrong number of actions\n");
                return 1;
            }
        }
        readXml.push_back(millisecondsSince(start));
        if (g.size() != 36 || a.size() != 1000 || m.size() != 36) {
            std::fprintf(stderr, "loaded %zu gestures, %zu actions, %zu mappings\n", g.size(), a.size(),
                         m.size());
            return 1;
        }

        // The two saves take turns at going first, so that neither always
        // follows the other's flush.
        for (int turn = 0; turn < 2; ++turn) {
            // In even runs the storage saves on turn 0 and the bare write on turn 1; in odd runs
            // it is the other way round. Either way each run adds one sample to both lists.
            if ((turn == 0) == (run % 2 == 0)) {
                start = Clock::now();
                storage.writeConfigFile(g, a, m);
                save.push_back(millisecondsSince(start));
            } else {
                start = Clock::now();
                if (!bareReplace(path, bytes)) {
                    std::perror("bare replace");
                    return 1;
                }
                bare.push_back(millisecondsSince(start));
            }
        }
        // The collections went through a save and a load, so equal bytes show that nothing was
        // lost on the way and that both saves wrote the same contents.
        if (storage.composeDocument(g, a, m) != bytes) {
            std::fprintf(stderr, "the document changed between runs\n");
            return 1;
        }
    }
    std::printf("Gesture configuration of 36 gestures, 1000 actions, 36 mappings (%zu bytes), %d runs:\n",
                bytes.size(), runs);
    report("Load (read and populate) against read_xml alone", load, readXml, 1.3);
    report("Save (compose, temporary file, fsync, rename) against the bare write", save, bare, 1.2);
    std::filesystem::remove_all(folder);
    return 0;
}
