// Settings changes through the UI director's own property handlers, over the
// tests' scripted sessions (connected) and recording doubles, offscreen:
// - one change end to end: the image-quality slider's valueChanged, the
//   handler's slotUiHandler, the stored setting, its posted notification,
//   the handler applying it to 10 connected sessions and showing it back,
//   until no posted event is left; next to a bare QSettings::setValue plus
//   sync() of the same key into an INI file in the same temporary folder.
//   p50 and p99 in microseconds; target: p50 at most 1.0 times the write.
// - binding the handlers (their connections and the first application of
//   every bound setting) with 1, 10 and 50 sessions, next to QSettings
//   reading the same keys from an INI file.
#include "DirectorDoubles.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"

#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "app/StartupOptions.h"
#include "core/ZindraRegistry.h"
#include "director/DirectorPropertyHandlers.h"
#include "director/UIDirector.h"
#include "director/handlers/ImageCodecQualityHandler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSlider>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace DirectorTest;

// The settings the handlers bind, each lock companion after its value.
std::vector<std::string> boundKeys()
{
    const char* const single[] = {"ConnectionWarningColor",
                                  "MaxImageUpdateRequests",
                                  "ParentProcessId",
                                  "Experience.IsMutable",
                                  "Audio.IsMutable",
                                  "Usb.IsMutable",
                                  "Network.Timeout.IsMutable",
                                  "Network.Timeout.IsGuiEnabled",
                                  "Hotkeys.IsMutable",
                                  "Hotkeys.IsSetupModeEnabled",
                                  "Hotkeys.IsGameModeEnabled",
                                  "Clipboard.IsMutable",
                                  "Log.IsMutable",
                                  "Stats.IsMutable",
                                  "IsMenubarEnabled",
                                  "ImageCodec.IsMutable"};
    const char* const locked[] = {"IsAlwaysPromptCredentialsEnabled",
                                  "IsGlobalImageUpdateEnabled",
                                  "IsMatchReceiverResolutionEnabled",
                                  "IsMatchReceiverPhysicalDisplaysEnabled",
                                  "Experience.Mode",
                                  "Experience.MinImageQuality",
                                  "Experience.MinUpdateRate",
                                  "Browser.Name",
                                  "Audio.IsEnabled",
                                  "Audio.IsInStereo",
                                  "Audio.IsFollowsFocusEnabled",
                                  "Audio.Quality",
                                  "Usb.IsEnabled",
                                  "Usb.ActiveSession",
                                  "Network.Timeout.Error",
                                  "Network.Timeout.Warning",
                                  "Network.Timeout.Dialog",
                                  "Network.ProxyEnabled",
                                  "Network.ProxyAddress",
                                  "Network.ProxyPort",
                                  "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled",
                                  "Hotkeys.IsSendFirstKeyInSequenceEnabled",
                                  "Hotkeys.IsKeyRepeatEnabled",
                                  "Hotkeys.SetupModeSequence",
                                  "Clipboard.IsEnabled",
                                  "Clipboard.FilterString",
                                  "Log.IsFileLoggerEnabled",
                                  "Log.Filename",
                                  "Log.MaxFileSize",
                                  "Log.Level",
                                  "Stats.IsColorizerEnabled",
                                  "IsBordersEnabled",
                                  "IsSnapEnabled",
                                  "ImageCodec.Quality",
                                  "ImageCodec.IsBoostEnabled",
                                  "ImageCodec.IsH264Enabled",
                                  "Network.KvTarvo.Enabled",
                                  "AuthenticatorId"};
    std::vector<std::string> keys(std::begin(single), std::end(single));
    for (const char* key : locked) {
        keys.emplace_back(key);
        keys.emplace_back(std::string(key) + ".IsMutable");
    }
    return keys;
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Delivers everything posted until nothing is left for this pass.
void drain()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// p50 and p99 of the candidate's and the peer's samples (microseconds), and
// the candidate's over the peer's at both.
void reportAgainst(benchmark::State& state, const std::string& candidate, const std::vector<double>& samples,
                   const std::string& peer, const std::vector<double>& peerSamples)
{
    for (double fraction : {0.5, 0.99}) {
        const std::string at = fraction == 0.5 ? "p50" : "p99";
        const double mine = QxBench::percentile(samples, fraction);
        const double theirs = QxBench::percentile(peerSamples, fraction);
        state.counters[candidate + "_" + at + "_us"] = mine;
        state.counters[peer + "_" + at + "_us"] = theirs;
        state.counters[at + "_ratio"] = mine / std::max(1e-9, theirs);
    }
}

// A director with its own property handlers over connected scripted
// sessions, in a fresh home with a fresh settings store.
class HandlerRig
{
public:
    explicit HandlerRig(int sessionCount)
        : m_sessions(std::make_shared<FakeSessionServices>(m_log)), m_ui(std::make_shared<FakeUi>(m_log))
    {
        Receiver::StartupOptions::instance().reset();
        Receiver::UIDirectorParts parts;
        parts.sessions = m_sessions;
        parts.windows = std::make_shared<FakeWindowFactory>(m_log);
        parts.ui = m_ui;
        parts.commands = std::make_shared<FakeCommands>(m_log);
        parts.errors = std::make_shared<FakeErrors>(m_log);
        parts.makeHandlers = [](Receiver::UIDirector& director) {
            return std::make_shared<Receiver::DirectorPropertyHandlers>(director);
        };
        parts.input = std::make_shared<FakeInputSystems>(m_log);
        parts.devices = std::make_shared<FakeDevices>(m_log);
        parts.prompts = std::make_shared<FakePrompts>(m_log);
        parts.udpStatisticsProvider = std::make_shared<FakeUdpProvider>();
        m_director =
            Receiver::UIDirector::createInstance(sessionCount, nullptr, &m_application, false, parts);
        for (auto& session : m_sessions->sessions)
            session->connected = true;
        drain();
        m_log.clear();
    }
    ~HandlerRig()
    {
        m_director->propertyHandlers()->unbindPropertyHandlers();
        Zindra::ZindraRegistry::instance()->remove("UIDirector");
        m_director.reset();
        Receiver::StartupOptions::instance().reset();
    }
    HandlerRig(const HandlerRig&) = delete;
    HandlerRig& operator=(const HandlerRig&) = delete;

    Receiver::UIDirector& director() { return *m_director; }
    Receiver::DirectorPropertyHandlers& handlers() { return *m_director->propertyHandlers(); }
    CallLog& log() { return m_log; }
    // The recording settings pages of the control panel; null before the
    // director has made its control panel.
    Receiver::RecordingSettingsPanel* settingsPanel() const
    {
        return m_ui->controlPanel ? &m_ui->controlPanel->settings : nullptr;
    }
    // A path in the rig's temporary home.
    QString path(const char* name) const { return QDir(m_home.path()).filePath(QString::fromLatin1(name)); }

private:
    QxAppTest::TempHome m_home;
    QxAppTest::FreshSingletonStore m_store;
    CallLog m_log;
    std::shared_ptr<FakeSessionServices> m_sessions;
    std::shared_ptr<FakeUi> m_ui;
    FakeApplication m_application;
    std::shared_ptr<Receiver::UIDirector> m_director;
};

constexpr int kChangeSessions = 10;
constexpr int kChangesPerRun = 500;

void BM_QualitySliderChangeEndToEnd(benchmark::State& state)
{
    HandlerRig rig(kChangeSessions);
    rig.handlers().bindPropertyHandlers();
    drain();
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    QObject::connect(&slider, SIGNAL(valueChanged(int)), rig.director().getImageCodecQualityHandler(),
                     SLOT(slotUiHandler(int)));
    QSettings ini(rig.path("peer.ini"), QSettings::IniFormat);

    std::vector<double> change, write;
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChangesPerRun; ++i, ++step) {
            // Two values taken in turn: each change is a real one.
            const int value = 40 + step % 2;
            Clock::time_point start = Clock::now();
            slider.setValue(value);
            drain();
            change.push_back(microsecondsSince(start));

            start = Clock::now();
            ini.setValue(QStringLiteral("ImageCodec.Quality"), value);
            ini.sync();
            write.push_back(microsecondsSince(start));
        }
        state.PauseTiming();
        // The last change reached the setting and was shown back on the
        // settings page; the doubles' records are cleared.
        const int last = 40 + (step - 1) % 2;
        Receiver::RecordingSettingsPanel* panel = rig.settingsPanel();
        const std::vector<std::string> shown =
            panel ? panel->callsOf("setImageQuality") : std::vector<std::string>();
        if (Receiver::getIntProperty("ImageCodec.Quality") != last || shown.empty() ||
            shown.back() != "setImageQuality(" + std::to_string(last) + ")") {
            state.SkipWithError("the change did not reach the setting and the settings page");
            break;
        }
        panel->calls.clear();
        rig.log().clear();
        state.ResumeTiming();
    }
    reportAgainst(state, "change", change, "ini_write", write);
}

BENCHMARK(BM_QualitySliderChangeEndToEnd)->Iterations(10)->Unit(benchmark::kMillisecond);

constexpr int kBindsPerRun = 50;

void BM_BindPropertyHandlers(benchmark::State& state)
{
    HandlerRig rig(static_cast<int>(state.range(0)));
    const std::vector<std::string> keys = boundKeys();
    const QString iniPath = rig.path("bound.ini");
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        for (const std::string& key : keys)
            ini.setValue(QString::fromStdString(key), Receiver::getQStringProperty(key));
        ini.sync();
    }

    std::vector<double> bind, read;
    int values = 0;
    std::size_t connections = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBindsPerRun; ++i) {
            Clock::time_point start = Clock::now();
            rig.handlers().bindPropertyHandlers();
            drain();
            bind.push_back(microsecondsSince(start));
            connections = rig.handlers().boundConnectionCount();
            rig.handlers().unbindPropertyHandlers();
            drain();
            rig.log().clear();

            start = Clock::now();
            QSettings ini(iniPath, QSettings::IniFormat);
            for (const std::string& key : keys)
                values += !ini.value(QString::fromStdString(key)).isNull();
            read.push_back(microsecondsSince(start));
        }
    }
    benchmark::DoNotOptimize(values);
    state.counters["keys"] = static_cast<double>(keys.size());
    state.counters["connections"] = static_cast<double>(connections);
    reportAgainst(state, "bind", bind, "ini_read", read);
}

BENCHMARK(BM_BindPropertyHandlers)->Arg(1)->Arg(10)->Arg(50)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true);
}
