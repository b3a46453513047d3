// The settings editor's load and save of a large configuration file: 5,000
// lines (comments, blank lines and 2,000 keys) read into a map, then one key
// or every key changed and saved with the comment-keeping writer (the file
// read again, changed and replaced atomically). The reference is a plain
// QSettings INI file of the same keys: every key read, the same keys set,
// then synced. Target: at most 1.5 times the reference's time.
#include "QtBenchmarkMain.h"
#include "RatioReporter.h"

#include "configurator/ConfigFileReader.h"
#include "configurator/ConfigFileWriter.h"

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

const int kKeys = 2000;
const int kLines = 5000;

std::unique_ptr<QTemporaryDir> g_folder;
std::string g_configFile;
QString g_iniFile;

std::string keyOf(int index)
{
    return "Qxreceiver.Section" + std::to_string(index / 50) + ".Key" + std::to_string(index);
}

// Same keys and values in both files; the configuration file with the
// comments and blank lines that make up its 5,000 lines.
void prepareFiles()
{
    g_folder = std::make_unique<QTemporaryDir>();
    g_configFile = (g_folder->path() + QStringLiteral("/qxreceiverconfig")).toStdString();
    g_iniFile = g_folder->path() + QStringLiteral("/reference.ini");
    std::ofstream config(g_configFile, std::ios::binary | std::ios::trunc);
    std::ofstream ini(g_iniFile.toStdString(), std::ios::binary | std::ios::trunc);
    ini << "[General]\n";
    int lines = 0;
    for (int i = 0; i < kKeys; ++i) {
        if (i % 4 == 0) {
            config << "\n";
            ++lines;
        }
        config << "## Explanation of " << keyOf(i) << ", its range and unit\n";
        config << "#  " << keyOf(i) << "=0\n";
        config << keyOf(i) << "=value" << i << "\n";
        ini << keyOf(i) << "=value" << i << "\n";
        lines += 3;
    }
    for (; lines < kLines; ++lines)
        config << "#\n";
}

std::string valueFor(int index, long round)
{
    return "value" + std::to_string(index) + (round % 2 ? "b" : "a");
}

void Editor(benchmark::State& state)
{
    const int changed = static_cast<int>(state.range(0));
    long round = 0;
    for (auto _ : state) {
        ConfigApp::ConfigFileReader reader(g_configFile);
        reader.read();
        std::map<std::string, std::string> properties = reader.getProperties();
        std::map<std::string, std::string> changes;
        for (int i = 0; i < changed; ++i)
            changes[keyOf(i)] = valueFor(i, round);
        benchmark::DoNotOptimize(properties);
        ConfigApp::ConfigFileWriter(g_configFile).writeProperties(changes);
        ++round;
    }
    state.SetItemsProcessed(state.iterations());
}

void QSettingsIni(benchmark::State& state)
{
    const int changed = static_cast<int>(state.range(0));
    long round = 0;
    for (auto _ : state) {
        QSettings settings(g_iniFile, QSettings::IniFormat);
        std::map<QString, QString> properties;
        for (const QString& key : settings.allKeys())
            properties[key] = settings.value(key).toString();
        benchmark::DoNotOptimize(properties);
        for (int i = 0; i < changed; ++i)
            settings.setValue(QString::fromStdString(keyOf(i)), QString::fromStdString(valueFor(i, round)));
        settings.sync();
        ++round;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Editor)->Arg(1)->Arg(kKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(QSettingsIni)->Arg(1)->Arg(kKeys)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    prepareFiles();
    benchpeak::RatioReporter reporter("Editor", "QSettingsIni");
    const int status = QxBench::runOffscreenQtBenchmarks(argc, argv, reporter, [&] { reporter.printRatios(); });
    g_folder.reset();
    return status;
}
