#pragma once
// One open line mixer, as the legacy mixer sees it: destination lines found by
// component type, the source lines of a destination, and controls found on a
// line by type, read and written as 32-bit values. Every operation answers 0
// or an error code (MixerLineDevice::BadDeviceId and its companions).
// Closing the mixer is releasing the object.
#include <cstdint>
#include <string>
#include <vector>

namespace KvrAudio {

class MixerLineDevice
{
public:
    // Error codes, as the wave mixer interface numbers them.
    static constexpr int Error = 1;
    static constexpr int BadDeviceId = 2;
    static constexpr int InvalidHandle = 5;
    static constexpr int NoMemory = 7;
    static constexpr int InvalidParameter = 11;
    static constexpr int InvalidLine = 1024;
    static constexpr int InvalidControl = 1025;

    // Component types.
    static constexpr uint32_t DstSpeakers = 4;
    static constexpr uint32_t DstWaveIn = 7;
    static constexpr uint32_t SrcMicrophone = 0x1003;
    static constexpr uint32_t SrcWaveOut = 0x1008;
    // Control types.
    static constexpr uint32_t ControlVolume = 0x50030001;
    static constexpr uint32_t ControlMute = 0x20010002;
    static constexpr uint32_t ControlMultiplexer = 0x70010001;
    static constexpr uint32_t ControlMixer = 0x71010001;

    struct Line
    {
        uint32_t id = 0;
        uint32_t destination = 0; // index of the destination the line belongs to
        uint32_t componentType = 0;
        std::string name;
        uint32_t connections = 0; // source lines of a destination
        uint32_t controls = 0;
    };

    struct Control
    {
        uint32_t id = 0;
        uint32_t type = 0;
        uint32_t items = 0; // entries of a multiplexer or mixer control
    };

    virtual ~MixerLineDevice();

    virtual int lineByComponentType(uint32_t componentType, Line* line) = 0;
    virtual int sourceLine(const Line& destination, uint32_t source, Line* line) = 0;
    virtual int lineControlByType(uint32_t lineId, uint32_t controlType, Control* control) = 0;
    virtual int lineControls(uint32_t lineId, std::vector<Control>* controls) = 0;
    // One value for a plain control; one value for each item of a selector.
    virtual int getControlValues(uint32_t controlId, std::vector<uint32_t>* values) = 0;
    virtual int setControlValues(uint32_t controlId, const std::vector<uint32_t>& values) = 0;
};

} // namespace KvrAudio
