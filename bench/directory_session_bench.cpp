// The enterprise directory client against the scripted directory service
// over verified TLS on loopback (the test certificates' authority installed
// in a configuration folder of the run's own, "esconfig" there naming the
// service's port):
// - BM_HostNamesOnAnOpenSession: getHostNames on an authenticated session
//   (the client's ping of the session and lookupMySystems answering 100
//   names), each look-up timed beside a bare ice_ping of the same session
//   proxy over the same verified connection, alternately in the same run.
//   Reported as p50/p95 of both in milliseconds and as the ratio of their
//   p50s. Target: p50 ratio at most 2.5 (two round trips against one).
// - BM_OpenSession: setDirectory on a fresh client, which makes its
//   communicator, verifies the server in the TLS handshake, creates a
//   session and authenticates it with the credentials answered in the
//   client's dialog (offscreen, answered as soon as it shows). p50/p95 in
//   milliseconds.
// Needs no display (offscreen) and the openssl command.
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "support/ScriptedDirectoryService.h"
#include "support/TestCertificates.h"
#include "ui/directory/EsDirectory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using QxBench::percentile;

const char* const kDomain = "CORP";
const char* const kUser = "bench";
const char* const kPassword = "bench-pw";
constexpr int kSystems = 100;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers the client's credential dialog with the bench's account as soon as
// it shows.
class CredentialAnswerer : public QObject
{
public:
    CredentialAnswerer() { qApp->installEventFilter(this); }
    ~CredentialAnswerer() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog ||
            !dialog->windowTitle().startsWith(QLatin1String("Authenticate Enterprise Service")))
            return false;
        QTimer::singleShot(0, dialog, [dialog] {
            auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("editUserName"));
            auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword"));
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("buttonOk"));
            if (!user || !password || !ok) {
                dialog->reject();
                return;
            }
            if (user->isEnabled())
                user->setText(QStringLiteral("%1\\%2").arg(QLatin1String(kDomain), QLatin1String(kUser)));
            password->setText(QLatin1String(kPassword));
            ok->click();
        });
        return false;
    }
};

// The service with its certificates, the bench's account and 100 systems,
// and the client's configuration folder; the service listens on a port the
// system chooses, which "esconfig" gives the client.
class Bench
{
public:
    Bench()
    {
        if (!m_certificates.valid()) {
            m_error = "test certificates: " + m_certificates.error();
            return;
        }
        m_service = std::make_unique<QxTest::ScriptedDirectoryService>(
            m_certificates, QxTest::ScriptedDirectoryService::Certificate::Trusted, "127.0.0.1", 0);
        if (!m_service->listening()) {
            m_error = "directory service: " + m_service->error();
            return;
        }
        m_service->addAccount(kDomain, kUser, kPassword);
        std::vector<std::string> systems;
        for (int i = 0; i < kSystems; ++i)
            systems.push_back("sender-" + std::to_string(i) + ".corp.example:42966");
        m_service->setSystems(systems);
        if (!configure())
            m_error = "cannot write the client's configuration in " + m_config.path().toStdString();
    }

    // Why the bench cannot run; empty when it can.
    const std::string& error() const { return m_error; }
    const QxTest::ScriptedDirectoryService& service() const { return *m_service; }

private:
    // The run's configuration folder: the authority in "certs", "esconfig"
    // with the service's proxy.
    bool configure()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        const QString folder = QDir(m_config.path()).filePath(QStringLiteral("Vexholm"));
        if (!m_certificates.installCa(folder))
            return false;
        QFile esconfig(QDir(folder).filePath(QStringLiteral("esconfig")));
        if (!esconfig.open(QIODevice::WriteOnly))
            return false;
        esconfig.write(("EnterpriseService.Proxy=" + m_service->directoryProxy() + "\n").c_str());
        return true;
    }

    QTemporaryDir m_config;
    QxTest::TestCertificates m_certificates;
    std::unique_ptr<QxTest::ScriptedDirectoryService> m_service;
    std::string m_error;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void BM_HostNamesOnAnOpenSession(benchmark::State& state)
{
    if (!bench().error().empty()) {
        state.SkipWithError(bench().error().c_str());
        return;
    }
    CredentialAnswerer answerer;
    Receiver::EsDirectory directory;
    KvrEs::EnterpriseServiceSessionPrx session;
    try {
        directory.setDirectory({QStringLiteral("127.0.0.1")});
        session = directory.createSessionProxy(directory.getDirectories());
        session->ice_ping();
    } catch (const std::exception& e) {
        state.SkipWithError((std::string("no session: ") + e.what()).c_str());
        return;
    }
    std::vector<double> lookups;
    std::vector<double> pings;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::vector<std::string> names = directory.getHostNames();
        lookups.push_back(millisecondsSince(start));
        start = Clock::now();
        session->ice_ping();
        pings.push_back(millisecondsSince(start));
        if (names.size() != static_cast<size_t>(kSystems)) {
            state.SkipWithError("the look-up did not answer the 100 systems");
            break;
        }
    }
    const double lookupP50 = percentile(lookups, 0.5);
    const double pingP50 = percentile(pings, 0.5);
    state.counters["lookup_p50_ms"] = lookupP50;
    state.counters["lookup_p95_ms"] = percentile(lookups, 0.95);
    state.counters["ping_p50_ms"] = pingP50;
    state.counters["ping_p95_ms"] = percentile(pings, 0.95);
    state.counters["p50_x_ping"] = pingP50 > 0 ? lookupP50 / pingP50 : 0;
}

void BM_OpenSession(benchmark::State& state)
{
    if (!bench().error().empty()) {
        state.SkipWithError(bench().error().c_str());
        return;
    }
    CredentialAnswerer answerer;
    std::vector<double> opens;
    for (auto _ : state) {
        state.PauseTiming();
        auto directory = std::make_unique<Receiver::EsDirectory>();
        state.ResumeTiming();
        const auto start = Clock::now();
        try {
            directory->setDirectory({QStringLiteral("127.0.0.1")});
        } catch (const std::exception& e) {
            state.SkipWithError((std::string("no session: ") + e.what()).c_str());
            break;
        }
        opens.push_back(millisecondsSince(start));
        state.PauseTiming();
        directory.reset();
        state.ResumeTiming();
    }
    state.counters["open_p50_ms"] = percentile(opens, 0.5);
    state.counters["open_p95_ms"] = percentile(opens, 0.95);
}

BENCHMARK(BM_HostNamesOnAnOpenSession)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSession)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv, true, [] { bench(); });
}
