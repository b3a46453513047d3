#pragma once
// A line mixer held in memory, with component types, names and controls set up
// by its user, and a log of every control write. Serves the legacy mixer where
// no mixer hardware exists.
//
//   auto model = std::make_shared<KvrAudio::MixerModel>("Kv Remote Audio 1");
//   uint32_t in = model->addDestination(MixerLineDevice::DstWaveIn, "Recording");
//   uint32_t mic = model->addSource(in, MixerLineDevice::SrcMicrophone, "Mic");
//   uint32_t volume = model->addControl(mic, MixerLineDevice::ControlVolume);
#include "devices/MixerLineDevice.h"

#include <map>
#include <mutex>

namespace KvrAudio {

class MixerModel : public MixerLineDevice
{
public:
    struct Write
    {
        uint32_t controlId;
        std::vector<uint32_t> values;
    };

    explicit MixerModel(std::string productName = std::string());
    ~MixerModel() override;

    const std::string& productName() const { return m_productName; }

    uint32_t addDestination(uint32_t componentType, const std::string& name);
    uint32_t addSource(uint32_t destinationLineId, uint32_t componentType, const std::string& name);
    // A control with items values (one for a plain control), all 0 at first.
    uint32_t addControl(uint32_t lineId, uint32_t type, uint32_t items = 1);
    // Makes every later write of the control fail.
    void failWrites(uint32_t controlId);

    std::vector<uint32_t> values(uint32_t controlId) const;
    std::vector<Write> writes() const;

    int lineByComponentType(uint32_t componentType, Line* line) override;
    int sourceLine(const Line& destination, uint32_t source, Line* line) override;
    int lineControlByType(uint32_t lineId, uint32_t controlType, Control* control) override;
    int lineControls(uint32_t lineId, std::vector<Control>* controls) override;
    int getControlValues(uint32_t controlId, std::vector<uint32_t>* values) override;
    int setControlValues(uint32_t controlId, const std::vector<uint32_t>& values) override;

private:
    struct LineEntry
    {
        Line line;
        std::vector<uint32_t> sources;  // line ids, for a destination
        std::vector<uint32_t> controls; // control ids
        bool isDestination = false;
    };
    struct ControlEntry
    {
        Control control;
        std::vector<uint32_t> values;
        bool failWrites = false;
    };

    std::string m_productName;
    mutable std::mutex m_mutex;
    std::map<uint32_t, LineEntry> m_lines;
    std::map<uint32_t, ControlEntry> m_controls;
    std::vector<uint32_t> m_destinations;
    std::vector<Write> m_writes;
    uint32_t m_nextId = 1;
};

} // namespace KvrAudio
