#pragma once
// A temporary HOME whose .asoundrc names ALSA's "default" PCM for a test, and
// readers of what the test devices wrote. ALSA reads its configuration once
// and keeps it: the configuration is dropped on entry and exit, so the next
// open reads this HOME's .asoundrc.
#include <alsa/asoundlib.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace QxAlsaTest {

// An .asoundrc whose "default" is ALSA's file PCM over null: it writes the
// WAV at `wavPath`, as fast as it is fed.
inline std::string filePcmConfig(const std::string& wavPath)
{
    return "pcm.!default { type file; slave.pcm \"null\"; file \"" + wavPath + "\"; format \"wav\" }\n";
}

// How the paced test PCM's play position moves (its "play" setting).
enum class PacedPlay {
    Clock,  // in real time
    AtOnce, // at once to the end of what was written: nothing waits in the device
    Never,  // not at all: the device fills and then takes nothing more
};

// An .asoundrc whose "default" is the paced test PCM: it writes the WAV at
// `wavPath` and logs its transfers into `logPath`, each line once the
// transfer is done; refuseRate (when not 0) is a rate it refuses.
inline std::string pacedPcmConfig(const std::string& wavPath, const std::string& logPath,
                                  PacedPlay play = PacedPlay::Clock, unsigned refuseRate = 0)
{
    std::string text = std::string("pcm_type.qxpaced { lib \"") + QX_PACED_PCM_PLUGIN + "\" }\n" +
                       "pcm.!default { type qxpaced; file \"" + wavPath + "\"; log \"" + logPath + "\"";
    if (refuseRate != 0)
        text += "; refuse_rate " + std::to_string(refuseRate);
    if (play == PacedPlay::AtOnce)
        text += "; play \"at_once\"";
    else if (play == PacedPlay::Never)
        text += "; play \"never\"";
    return text + " }\n";
}

class AlsaTestHome
{
public:
    AlsaTestHome() : m_hadHome(qEnvironmentVariableIsSet("HOME")), m_oldHome(qgetenv("HOME"))
    {
        qputenv("HOME", m_dir.path().toUtf8());
        snd_config_update_free_global();
    }
    ~AlsaTestHome()
    {
        if (m_hadHome)
            qputenv("HOME", m_oldHome);
        else
            qunsetenv("HOME");
        snd_config_update_free_global();
    }
    AlsaTestHome(const AlsaTestHome&) = delete;
    AlsaTestHome& operator=(const AlsaTestHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    std::string path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

    // "default" is ALSA's file PCM over null: it writes out.wav, as fast as it is fed.
    void useFilePcm() const { writeAsoundrc(filePcmConfig(path("out.wav"))); }
    // "default" is the paced test PCM: it plays in real time into out.wav and
    // logs its transfers into transfers.txt; refuseRate (when not 0) is a rate it refuses.
    void usePacedPcm(unsigned refuseRate = 0) const
    {
        writeAsoundrc(pacedPcmConfig(path("out.wav"), path("transfers.txt"), PacedPlay::Clock, refuseRate));
    }
    void writeAsoundrc(const std::string& text) const
    {
        std::ofstream(path(".asoundrc"), std::ios::trunc) << text;
        snd_config_update_free_global();
    }

private:
    QTemporaryDir m_dir;
    bool m_hadHome;
    QByteArray m_oldHome;
};

struct Wav
{
    bool valid = false;
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    uint32_t dataSize = 0; // as the header says
    std::vector<short> samples;

    size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Reads a 16-bit PCM WAV with a 44-byte header.
inline Wav readWav(const std::string& path)
{
    Wav wav;
    std::ifstream in(path, std::ios::binary);
    unsigned char h[44];
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return wav;
    auto u16 = [&](int at) { return static_cast<unsigned>(h[at] | (h[at + 1] << 8)); };
    auto u32 = [&](int at) { return static_cast<uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    if (std::string(reinterpret_cast<char*>(h), 4) != "RIFF" ||
        std::string(reinterpret_cast<char*>(h + 36), 4) != "data")
        return wav;
    wav.channels = u16(22);
    wav.rate = u32(24);
    wav.bits = u16(34);
    wav.dataSize = u32(40);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wav.samples.resize(data.size() / 2);
    for (size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<short>(static_cast<unsigned char>(data[2 * i]) |
                                            (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    wav.valid = true;
    return wav;
}

// One transfer of the paced test PCM: the frame it starts at (counted from
// the device's open), its size and its CLOCK_MONOTONIC time.
struct Transfer
{
    uint64_t firstFrame = 0;
    uint64_t frames = 0;
    uint64_t ns = 0;
};

// The transfers logged so far (a line being written is left out).
inline std::vector<Transfer> readTransfers(const std::string& path)
{
    std::vector<Transfer> transfers;
    std::ifstream in(path);
    Transfer t;
    for (std::string line; std::getline(in, line);) {
        if (in.eof())
            break; // no line end yet: still being written
        std::istringstream fields(line);
        if (!(fields >> t.firstFrame >> t.frames >> t.ns))
            break;
        transfers.push_back(t);
    }
    return transfers;
}

// The frames the paced test PCM has been handed since it was opened, as its
// log says so far.
inline uint64_t framesTransferred(const std::string& logPath)
{
    const std::vector<Transfer> transfers = readTransfers(logPath);
    return transfers.empty() ? 0 : transfers.back().firstFrame + transfers.back().frames;
}

} // namespace QxAlsaTest
