// Reading the receiver's settings at start-up: the settings store is made
// (every key registered), the configuration file is applied line by line and
// then 100 setting overrides from the command line, as the program entry does.
// The file sets every registered key once, with comments and blank lines.
#include "app/SettingDefinition.h"
#include "app/UserProperties.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_configFile;
std::vector<std::string> g_arguments;

void prepareInputs(const QString& folder)
{
    g_configFile = (folder + QStringLiteral("/qxreceiverconfig")).toStdString();
    std::ofstream out(g_configFile, std::ios::binary | std::ios::trunc);
    out << "# receiver configuration\n\n";
    for (const Receiver::SettingDefinition& definition : Receiver::getSettingDefinitions()) {
        out << "# " << definition.shortName << "\n";
        out << "Qxreceiver." << definition.shortName << " = " << definition.defaultValue << "\r\n";
    }

    g_arguments = {"qxreceiver", "-nosplash"};
    for (int i = 0; i < 100; ++i) {
        switch (i % 4) {
        case 0:
            g_arguments.push_back("-Qxreceiver.Session." + std::to_string(i) + ".Hostname=sender" +
                                  std::to_string(i) + ".example.net");
            break;
        case 1:
            g_arguments.push_back("-Qxreceiver.Network.Timeout.Error=" + std::to_string(30000 + i));
            break;
        case 2:
            g_arguments.push_back("-Qxreceiver.Audio.IsEnabled=" + std::to_string(i % 8 == 2 ? 0 : 1));
            break;
        default:
            g_arguments.push_back("-Qxreceiver.Session." + std::to_string(i) +
                                  ".RemoteDisplayWindow.Caption=Desk " + std::to_string(i));
            break;
        }
    }
    g_arguments.push_back("--Ice.Trace.Network=1");
}

void BM_LoadConfigWithOverrides(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::string> texts = g_arguments;
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        int argc = static_cast<int>(argv.size());

        auto store = std::make_unique<Receiver::UserProperties>();
        store->load(g_configFile);
        store->parseCommandLine(argc, argv.data());
        benchmark::DoNotOptimize(argc);
        state.PauseTiming();
        // Delivering this round's change notifications and deleting the store
        // are not part of the load.
        QCoreApplication::sendPostedEvents();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadConfigWithOverrides)->Unit(benchmark::kMicrosecond);

void BM_ConstructStore(benchmark::State& state)
{
    for (auto _ : state) {
        auto store = std::make_unique<Receiver::UserProperties>();
        benchmark::DoNotOptimize(store.get());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructStore)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    prepareInputs(folder.path());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
