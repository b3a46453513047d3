#pragma once
// A temporary HOME whose .asoundrc makes ALSA's control "default" the test
// control plug-in (tests/support/QxModelControlPlugin.c), with its values kept
// in a state file that amixer reads too, and its writes logged; with
// Control::ModelWithCapture it also has a recording side (a "Microphone" capture
// volume and a "Capture Source" of "Microphone" and "Stereo Mix"). Made with
// Control::None, the .asoundrc is empty: no control "default" can be opened.
#include "app/SettingsTestSupport.h"

#include <alsa/asoundlib.h>

#include <QFile>

#include <cstdio>
#include <string>

namespace QxDevicesTest {

class AlsaModelHome
{
public:
    enum class Control { Model, ModelWithCapture, None };

    explicit AlsaModelHome(Control control = Control::Model)
    {
        QFile rc(m_home.path() + QStringLiteral("/.asoundrc"));
        if (rc.open(QIODevice::WriteOnly)) {
            if (control != Control::None) {
                rc.write(("ctl_type.qxmodel { lib \"" + std::string(QX_MODEL_CTL_PLUGIN) +
                          "\" }\n"
                          "ctl.!default { type qxmodel; state \"" +
                          statePath() + "\"; log \"" + logPath() + "\"" +
                          (control == Control::ModelWithCapture ? "; capture true" : "") + " }\n")
                             .c_str());
            }
            rc.close();
        }
        // ALSA keeps its configuration per process; read it again for this HOME.
        snd_config_update_free_global();
    }
    ~AlsaModelHome() { snd_config_update_free_global(); }
    AlsaModelHome(const AlsaModelHome&) = delete;
    AlsaModelHome& operator=(const AlsaModelHome&) = delete;

    std::string path() const { return m_home.path().toStdString(); }
    std::string statePath() const { return path() + "/mixer.state"; }
    std::string logPath() const { return path() + "/mixer.log"; }

    // The plug-in's write log, one line for each write.
    std::string log() const
    {
        QFile file(QString::fromStdString(logPath()));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    // The values of the last write of one element ("Master Playback Volume"),
    // as the log shows them ("32768 32768"); empty when none was written. The
    // simple mixer writes a stereo element once for each channel it changes.
    std::string lastWrite(const std::string& element) const
    {
        const std::string text = log();
        const std::string key = element + " ";
        std::string last;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (text.compare(start, key.size(), key) == 0) {
                last = text.substr(start + key.size(), end - start - key.size());
            }
            start = end + 1;
        }
        return last;
    }

    // What `amixer -D default sget Master` prints in this HOME, with its exit status.
    std::string amixer(int* status) const
    {
        const std::string command = "HOME='" + path() + "' amixer -D default sget Master 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            *status = -1;
            return output;
        }
        char buffer[512];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            output.append(buffer, n);
        }
        *status = pclose(pipe);
        return output;
    }

private:
    QxAppTest::TempHome m_home;
};

} // namespace QxDevicesTest
