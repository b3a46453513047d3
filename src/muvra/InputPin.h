#pragma once
// A named input pin of a task's input group, typed by a media type name (an
// empty type accepts any media). It has at most one source. Its slots hold the
// media placed into it, slot k belonging to entry k of the group's stage
// table; each filled slot holds one usage of its media.
#include <string>
#include <vector>

namespace Muvra {

class Media;
struct InputGroup;
struct OutputPin;

struct InputPin
{
    InputPin(const std::string& pinName, const std::string& type, InputGroup* owner);
    // Ends the usage of every media still in a slot.
    ~InputPin();

    InputPin(const InputPin&) = delete;
    InputPin& operator=(const InputPin&) = delete;

    // Ends the usages held by the slots and empties them.
    void releaseSlots();

    std::string name;
    std::string mediaType;
    // Named apart from Qt's "slots" keyword macro, which would erase it in
    // sources that see Qt first.
    std::vector<Media*> stageSlots;
    OutputPin* source = nullptr;
    InputGroup* group;
};

} // namespace Muvra
