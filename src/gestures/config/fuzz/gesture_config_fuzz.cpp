// libFuzzer target over the reader of the gesture configuration file: the
// input is the file's bytes. Whatever they are, the reader must not crash or
// hang, every failure must be one of its own messages, and a document it
// accepts must be written and read back as the same collections. Run with a
// length cap above the reader's size limit (scripts/fuzz), so that inputs
// reach the size, nesting and attribute limits.
#include "core/TraceLog.h"
#include "gestures/config/GestureToActionStorage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

Receiver::GestureToActionStorage& storage()
{
    static Receiver::GestureToActionStorage* instance = [] {
        traceLog.setLevel(TRACE_NONE);
        return new Receiver::GestureToActionStorage();
    }();
    return *instance;
}

bool isReaderMessage(const std::string& message)
{
    static const char* const prefixes[] = {
        "GestureToActionStorage::readConfigFile - could not parse the config file. ",
        "GestureToActionStorage::readConfigFile - the config file is larger than ",
        "GestureToActionStorage::readConfigFile - the config file nests elements deeper than ",
        "GestureToActionStorage::readConfigFile - the config file has an element with more than ",
        "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. Bad path "
        "exception:No such node (",
        "GestureToActionStorage::populateListsFromPropertyTree - error parsing the XML file. Bad data "
        "exception: "
        "conversion of data to type \"",
    };
    for (const char* prefix : prefixes) {
        if (message.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

bool sameCollections(const Receiver::GestureToActionStorage::Gestures& g1,
                     const Receiver::GestureToActionStorage::Actions& a1,
                     const Receiver::GestureToActionStorage::Mappings& m1,
                     const Receiver::GestureToActionStorage::Gestures& g2,
                     const Receiver::GestureToActionStorage::Actions& a2,
                     const Receiver::GestureToActionStorage::Mappings& m2)
{
    if (g1.size() != g2.size() || a1 != a2 || m1 != m2)
        return false;
    for (std::size_t i = 0; i < g1.size(); ++i) {
        if (g1[i].name != g2[i].name || g1[i].type != g2[i].type ||
            g1[i].numberOfFingers != g2[i].numberOfFingers)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Receiver::GestureToActionStorage& reader = storage();
    Receiver::GestureToActionStorage::Gestures gestures;
    Receiver::GestureToActionStorage::Actions actions;
    Receiver::GestureToActionStorage::Mappings mappings;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        reader.readConfigStream(in, gestures, actions, mappings);
    } catch (const std::string& message) {
        if (!isReaderMessage(message))
            std::abort();
        return 0;
    }
    // Accepted: the writer's document reads back as the same collections.
    const std::string written = reader.composeDocument(gestures, actions, mappings);
    // The long forms the writer uses may take an accepted document over the
    // size limit; such a document is not read back.
    if (written.size() > Receiver::GestureToActionStorage::kMaxFileSize)
        return 0;
    Receiver::GestureToActionStorage::Gestures gestures2;
    Receiver::GestureToActionStorage::Actions actions2;
    Receiver::GestureToActionStorage::Mappings mappings2;
    std::istringstream again(written);
    try {
        reader.readConfigStream(again, gestures2, actions2, mappings2);
    } catch (const std::string&) {
        std::abort();
    }
    if (!sameCollections(gestures, actions, mappings, gestures2, actions2, mappings2))
        std::abort();
    return 0;
}
