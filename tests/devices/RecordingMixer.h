#pragma once
// A mixer held in memory that keeps every volume fraction it is given, exactly
// as given, and reads back the last one (line 0 only; the other lines and
// controls answer failure).
#include "devices/IMixer.h"

#include <vector>

namespace QxDevicesTest {

class RecordingMixer : public KvrAudio::IMixer
{
public:
    explicit RecordingMixer(double volume = 1.0) : volume(volume) {}

    int setPlaybackMixerMode(int) override { return 1; }
    int setRecordingMixerMode(int) override { return 1; }
    int getVolume(unsigned line, double* out) override
    {
        if (line != 0 || out == nullptr)
            return 1;
        *out = volume;
        return 0;
    }
    int setVolume(unsigned line, double value) override
    {
        if (line != 0)
            return 1;
        writes.push_back(value);
        volume = value;
        return 0;
    }
    int getMute(unsigned, int*) override { return 1; }
    int setMute(unsigned, int) override { return 1; }
    int selectRecordingSource(unsigned) override { return 1; }

    double volume;
    std::vector<double> writes;
};

} // namespace QxDevicesTest
