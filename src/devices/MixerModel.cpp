/*
 * Keeps a mixer as maps of lines and controls joined by ids, and answers the line mixer queries
 * from them. It is built from the top down, destinations first, then their sources, with controls
 * on either, because adding a source or control needs the id of an existing line. Lines and
 * controls draw their ids from one counter that starts at 1, which leaves 0 free to mean that an
 * add was refused. Methods that touch the maps hold the mutex and hand out copies, so a caller's
 * result does not change under it.
 */
#include "devices/MixerModel.h"

#include <utility>

namespace KvrAudio {

MixerModel::MixerModel(std::string productName) : m_productName(std::move(productName)) {}

MixerModel::~MixerModel() = default;

uint32_t MixerModel::addDestination(uint32_t componentType, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t id = m_nextId++;
    LineEntry& entry = m_lines[id];
    entry.line.id = id;
    // The position this line is about to take in m_destinations, 0 for the first; sourceLine uses
    // it to get from a Line back to its entry.
    entry.line.destination = static_cast<uint32_t>(m_destinations.size());
    entry.line.componentType = componentType;
    entry.line.name = name;
    entry.isDestination = true;
    m_destinations.push_back(id);
    return id;
}

uint32_t MixerModel::addSource(uint32_t destinationLineId, uint32_t componentType, const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto destination = m_lines.find(destinationLineId);
    // An unknown id, or the id of a source, adds nothing and uses up no id.
    if (destination == m_lines.end() || !destination->second.isDestination) {
        return 0;
    }
    const uint32_t id = m_nextId++;
    destination->second.sources.push_back(id);
    destination->second.line.connections = static_cast<uint32_t>(destination->second.sources.size());
    // Inserting into a std::map keeps its iterators valid, so destination can still be read after
    // this.
    LineEntry& entry = m_lines[id];
    entry.line.id = id;
    entry.line.destination = destination->second.line.destination;
    entry.line.componentType = componentType;
    entry.line.name = name;
    return id;
}

uint32_t MixerModel::addControl(uint32_t lineId, uint32_t type, uint32_t items)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(lineId);
    if (line == m_lines.end()) {
        return 0;
    }
    const uint32_t id = m_nextId++;
    line->second.controls.push_back(id);
    line->second.line.controls = static_cast<uint32_t>(line->second.controls.size());
    ControlEntry& entry = m_controls[id];
    entry.control.id = id;
    entry.control.type = type;
    entry.control.items = items;
    // An items count of 0 still gets one value, so the control can be read and written as a plain
    // one.
    entry.values.assign(items == 0 ? 1 : items, 0);
    return id;
}

void MixerModel::failWrites(uint32_t controlId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto control = m_controls.find(controlId);
    if (control != m_controls.end()) {
        control->second.failWrites = true;
    }
}

std::vector<uint32_t> MixerModel::values(uint32_t controlId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto control = m_controls.find(controlId);
    return control != m_controls.end() ? control->second.values : std::vector<uint32_t>();
}

std::vector<MixerModel::Write> MixerModel::writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

int MixerModel::lineByComponentType(uint32_t componentType, Line* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The map runs in id order, so among lines of the same type the one added first is found.
    // Sources are searched along with destinations.
    for (const auto& entry : m_lines) {
        if (entry.second.line.componentType == componentType) {
            *line = entry.second.line;
            return 0;
        }
    }
    return InvalidLine;
}

int MixerModel::sourceLine(const Line& destination, uint32_t source, Line* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the destination index of the given line is used, so passing a source line lists the
    // sources of its parent.
    if (destination.destination >= m_destinations.size()) {
        return InvalidLine;
    }
    const LineEntry& entry = m_lines.at(m_destinations[destination.destination]);
    if (source >= entry.sources.size()) {
        return InvalidLine;
    }
    *line = m_lines.at(entry.sources[source]).line;
    return 0;
}

int MixerModel::lineControlByType(uint32_t lineId, uint32_t controlType, Control* control)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(lineId);
    if (line == m_lines.end()) {
        return InvalidLine;
    }
    // Controls are kept in the order added, so the first one of the type is returned. A known line
    // without one answers InvalidControl, not InvalidLine.
    for (uint32_t id : line->second.controls) {
        const Control& candidate = m_controls.at(id).control;
        if (candidate.type == controlType) {
            *control = candidate;
            return 0;
        }
    }
    return InvalidControl;
}

int MixerModel::lineControls(uint32_t lineId, std::vector<Control>* controls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto line = m_lines.find(lineId);
    if (line == m_lines.end()) {
        return InvalidLine;
    }
    // A known line without controls gives an empty vector and 0, while an unknown line leaves the
    // caller's vector untouched.
    controls->clear();
    for (uint32_t id : line->second.controls) {
        controls->push_back(m_controls.at(id).control);
    }
    return 0;
}

int MixerModel::getControlValues(uint32_t controlId, std::vector<uint32_t>* values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto control = m_controls.find(controlId);
    if (control == m_controls.end()) {
        return InvalidControl;
    }
    *values = control->second.values;
    return 0;
}

int MixerModel::setControlValues(uint32_t controlId, const std::vector<uint32_t>& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto control = m_controls.find(controlId);
    if (control == m_controls.end()) {
        return InvalidControl;
    }
    // Tested before the count, so a control set to fail answers Error even when the number of
    // values is wrong. A refused write changes no value and is not logged.
    if (control->second.failWrites) {
        return Error;
    }
    if (values.size() != control->second.values.size()) {
        return InvalidParameter;
    }
    control->second.values = values;
    m_writes.push_back(Write{controlId, values});
    return 0;
}

} // namespace KvrAudio
