// The receiver's start-up without a Sender: from the program entry (argument
// check, options, settings store and configuration file, Ice properties, Ice
// communicator with IceSSL and the kelo plug-in, the Ice facade's two
// adapters, Qt application, translator, per-user settings) to the first
// iteration of the Qt event loop. The teardown after the loop is not timed.
// Target: under 150 ms.
#include "app/IReceiverApplication.h"
#include "app/IStartupSubsystems.h"
#include "app/IUiDirector.h"
#include "app/IceFacade.h"
#include "app/KeloTransport.h"
#include "app/NullAutomationServerFactory.h"
#include "app/ProgramEntry.h"
#include "app/ProgramPaths.h"
#include "app/StartupOptions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Ends the run at the first event-loop iteration and notes the time.
class FirstIterationDirector : public Receiver::IUiDirector
{
public:
    explicit FirstIterationDirector(Receiver::IReceiverApplication* application, Clock::time_point& reached)
        : m_application(application), m_reached(reached)
    {
    }
    void startPluginController() override {}
    void setHostnames(const std::vector<std::string>&) override {}
    void connectAll() override {}
    void disconnectAll() override {}
    void showMainWindow() override {}
    void activate() override
    {
        Receiver::IReceiverApplication* application = m_application;
        Clock::time_point& reached = m_reached;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [application, &reached] {
                reached = Clock::now();
                application->exit();
            },
            Qt::QueuedConnection);
    }
    void deactivate() override {}

private:
    Receiver::IReceiverApplication* m_application;
    Clock::time_point& m_reached;
};

// The Ice facade as the program has it; a UI director that only ends the run.
class BenchSubsystems : public Receiver::IStartupSubsystems
{
public:
    void setCommunicator(const Ice::CommunicatorPtr& communicator) override
    {
        m_facade.reset(new Receiver::IceFacade());
        m_facade->setCommunicator(communicator);
    }
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication* application,
                                                            bool) override
    {
        return std::make_shared<FirstIterationDirector>(application, reached);
    }
    void reportError(int, bool) override {}

    void release() { m_facade.reset(); }

    Clock::time_point reached;

private:
    std::unique_ptr<Receiver::IceFacade> m_facade;
};

void BM_StartupToFirstEventLoopIteration(benchmark::State& state)
{
    for (auto _ : state) {
        Receiver::StartupOptions::instance().reset();
        Receiver::NullAutomationServerFactory automationServers;
        BenchSubsystems subsystems;
        Receiver::ProgramEntry entry(automationServers, subsystems);
        std::vector<std::string> texts = {"qxreceiver", "-nosplash"};
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(&text[0]);
        argv.push_back(nullptr);
        int argc = static_cast<int>(texts.size());

        const Clock::time_point start = Clock::now();
        const int status = entry.main(argc, argv.data(), nullptr);
        subsystems.release();
        if (status != 0) {
            state.SkipWithError("the receiver did not start");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(subsystems.reached - start).count());
    }
}
BENCHMARK(BM_StartupToFirstEventLoopIteration)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // A home of its own: the run writes its log and per-user settings there.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The transport plug-in is built beside the receiver program.
    Receiver::KeloTransport::preloadPlugin(Receiver::ProgramPaths::getProgramFolder() + "/../src/app");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
