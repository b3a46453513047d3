// The automation servers' hand-over of work to the GUI thread, in one
// process on one steady clock: the main thread runs the Qt event loop as the
// GUI thread, a worker thread stands in for a dispatch thread of a client.
//   - hand-over: a work object with empty work (the core library's
//     CustomEventObject: built on the heap, posted, waited for, released)
//     from the worker to the GUI thread and back, p50 and p99 over 10 000
//     calls, as multiples of QMetaObject::invokeMethod with
//     Qt::BlockingQueuedConnection and the same empty work between the same
//     two threads, measured in the same run. Target: p50 and p99 <= 1.5x.
//   - Ice: LoadProperties of a one-line settings file on the Ice automation
//     server (token check, hand-over to the GUI thread, the file read there)
//     against ice_ping on the same proxy and connection (token check only),
//     10 000 calls each from a client communicator of its own over SSL
//     loopback. Target: p50 <= 2x, p99 <= 3x.
// The two kinds of call of each pair alternate call by call, so that both see
// the same state of the machine (other processes' load comes in bursts).
#include "Percentile.h"

#include "app/AutomationControls.h"
#include "app/IReceiverApplication.h"
#include "automation/IceAutomationControls.h"
#include "automation/IceAutomationToken.h"
#include "automation/IceQxreceiverAppFactory.h"
#include "core/CustomEventInvoker.h"
#include "core/CustomEventObject.h"

#include <Ice/Ice.h>
#include <KvrQxreceiver/IIceApp.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 10000;
constexpr int kWarmUp = 500;

// The empty work on the GUI thread.
class EmptyWork : public Utilities::CustomEventObject
{
protected:
    void run() override {}
};

const QEvent::Type kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void handOver()
{
    auto work = Utilities::CustomEventObject::create<EmptyWork>();
    work->post(new QEvent(kWorkEvent));
    if (!work->waitForDone())
        throw std::runtime_error("the GUI thread did not run the work");
}

void invokeBlocking(QObject* onGuiThread)
{
    if (!QMetaObject::invokeMethod(onGuiThread, [] {}, Qt::BlockingQueuedConnection))
        throw std::runtime_error("invokeMethod failed");
}

template <class Call> void timeCalls(int count, Call call, std::vector<double>& times)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

// Times `calls` calls of each, alternating, after a warm-up of both.
template <class Candidate, class Reference>
void timePair(int calls, Candidate candidate, Reference reference, std::vector<double>& candidateTimes,
              std::vector<double>& referenceTimes)
{
    std::vector<double> discarded;
    timeCalls(kWarmUp, candidate, discarded);
    timeCalls(kWarmUp, reference, discarded);
    candidateTimes.reserve(calls);
    referenceTimes.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        timeCalls(1, candidate, candidateTimes);
        timeCalls(1, reference, referenceTimes);
    }
}

// The application object as the automation server sees it; nothing here
// runs a receiver.
class BenchApplication : public Receiver::IReceiverApplication
{
public:
    int main(int&, char**, const Ice::InitializationData&) override { return 0; }
    int run(int&, char**) override { return 0; }
    Receiver::IUiDirector* getUiDirector() override { return nullptr; }
    void stop() override {}
    void exit() override {}
};

// The client side: SSL with an anonymous cipher on loopback, encoding 1.0,
// the token in the implicit context.
Ice::CommunicatorPtr makeClient(const std::string& token)
{
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    data.properties->setProperty("IceSSL.VerifyPeer", "0");
    data.properties->setProperty("IceSSL.Ciphers", "ADH:@SECLEVEL=0");
    data.properties->setProperty("IceSSL.Protocols", "tls1_2");
    data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    data.properties->setProperty("Ice.ImplicitContext", "Shared");
    Ice::CommunicatorPtr client = Ice::initialize(data);
    client->getImplicitContext()->put(KvrQxreceiver::IceAutomationToken::kContextKey, token);
    return client;
}

struct Results
{
    std::vector<double> handOver;
    std::vector<double> blocking;
    std::vector<double> load;
    std::vector<double> ping;
};

void measureIce(const std::string& proxyText, const std::string& token, const std::string& settingsFile,
                Results& results)
{
    Ice::CommunicatorHolder client(makeClient(token));
    const auto app = KvrQxreceiver::IIceAppPrx::uncheckedCast(client->stringToProxy(proxyText));
    timePair(
        kCalls, [&] { app->LoadProperties(settingsFile); }, [&] { app->ice_ping(); }, results.load, results.ping);
}

void printPair(const char* title, const char* candidate, const std::vector<double>& candidateTimes,
               const char* reference, const std::vector<double>& referenceTimes, const char* target)
{
    const double candidateP50 = QxBench::percentile(candidateTimes, 0.5);
    const double candidateP99 = QxBench::percentile(candidateTimes, 0.99);
    const double referenceP50 = QxBench::percentile(referenceTimes, 0.5);
    const double referenceP99 = QxBench::percentile(referenceTimes, 0.99);
    std::printf("%s, %zu calls each (microseconds)\n", title, candidateTimes.size());
    std::printf("  %-52s p50 %8.1f   p99 %8.1f\n", reference, referenceP50, referenceP99);
    std::printf("  %-52s p50 %8.1f   p99 %8.1f   p50 %.2fx, p99 %.2fx (%s)\n", candidate, candidateP50,
                candidateP99, candidateP50 / referenceP50, candidateP99 / referenceP99, target);
}

} // namespace

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QObject onGuiThread;

    QTemporaryDir folder;
    const QString settingsFile = QDir(folder.path()).filePath(QStringLiteral("one-line.cfg"));
    QFile settings(settingsFile);
    if (!folder.isValid() || !settings.open(QIODevice::WriteOnly) ||
        settings.write("Qxreceiver.Log.Level=ERROR\n") < 0) {
        std::fprintf(stderr, "automation_bench: cannot write %s\n", qPrintable(settingsFile));
        return 1;
    }
    settings.close();

    // The Ice automation server as the program makes it, started.
    BenchApplication application;
    std::shared_ptr<KvrQxreceiver::IceAutomationToken> token;
    std::string proxyText;
    try {
        token = std::make_shared<KvrQxreceiver::IceAutomationToken>();
        KvrQxreceiver::IceAppFactory::setInstance(new KvrQxreceiver::IceQxreceiverAppFactory(token));
        Receiver::AutomationControls::setInstance(new Receiver::IceAutomationControls(token));
        Receiver::AutomationControls* server = Receiver::AutomationControls::instance();
        server->enableReceiverApp(&application);
        server->signalStarted();
        proxyText = server->getProxyString();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "automation_bench: the Ice automation server did not start: %s\n", e.what());
        return 1;
    }

    Results results;
    std::string failure;
    std::thread worker([&] {
        try {
            timePair(
                kCalls, handOver, [&] { invokeBlocking(&onGuiThread); }, results.handOver, results.blocking);
            measureIce(proxyText, token->value(), settingsFile.toStdString(), results);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    Utilities::CustomEventObject::setShutdownStarted(true);
    Receiver::AutomationControls::destroyInstance();
    if (!failure.empty()) {
        std::fprintf(stderr, "automation_bench: %s\n", failure.c_str());
        return 1;
    }

    printPair("Worker thread -> GUI thread -> worker, empty work", "work object (post, waitForDone, release)",
              results.handOver, "invokeMethod, BlockingQueuedConnection", results.blocking, "target <= 1.5x");
    printPair("Ice automation server over SSL loopback, token in every request",
              "LoadProperties of a one-line file (GUI thread)", results.load, "ice_ping, same proxy and connection",
              results.ping, "target p50 <= 2x, p99 <= 3x");
    return 0;
}
