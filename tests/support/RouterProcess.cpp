/*
 * Runs a router as a child process: a free loopback port is chosen, the program gets its settings
 * as arguments, and a probe communicator pings it until it answers. start and startSecure share
 * startOnce and differ only in the transport and its SSL settings; an empty proxy text means
 * failure. One QProcess serves every attempt, so a router that runs must be stopped before the
 * next start.
 */
#include "support/RouterProcess.h"

#include "support/IceTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <thread>

#include <signal.h>

namespace QxTest {

namespace {

// Binds port 0 so that the system picks a port, reads it back, then gives it up by destroying the
// communicator. Another process can take the port before the router binds it, hence the repeated
// attempts in the callers.
int freePort()
{
    Ice::CommunicatorPtr probe = makeIceCommunicator();
    Ice::ObjectAdapterPtr adapter = probe->createObjectAdapterWithEndpoints("Probe", "tcp -h 127.0.0.1 -p 0");
    int port = 0;
    for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints()) {
        auto info = Ice::IPEndpointInfoPtr::dynamicCast(endpoint->getInfo());
        if (info)
            port = info->port;
    }
    probe->destroy();
    return port;
}

} // namespace

const char* RouterProcess::program()
{
    return "/usr/bin/glacier2router";
}

bool RouterProcess::installed()
{
    return QFileInfo(QString::fromLatin1(program())).isExecutable();
}

RouterProcess::~RouterProcess()
{
    stop();
}

std::string RouterProcess::start(const std::string& permissionsVerifier)
{
    std::string proxy;
    // Each attempt picks a new port in startOnce, so a port lost to another process does not spoil
    // the next try.
    for (int attempt = 0; attempt < 3 && proxy.empty(); ++attempt)
        proxy = startOnce(permissionsVerifier, false);
    return proxy;
}

std::string RouterProcess::startSecure(const std::string& permissionsVerifier)
{
    std::string proxy;
    for (int attempt = 0; attempt < 3 && proxy.empty(); ++attempt)
        proxy = startOnce(permissionsVerifier, true);
    return proxy;
}

std::string RouterProcess::log() const
{
    // Only the secure start passes Ice.LogFile; while no such file exists the log is empty text.
    QFile file(m_folder.filePath(QStringLiteral("router.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string RouterProcess::startOnce(const std::string& permissionsVerifier, bool secure)
{
    const int port = freePort();
    const std::string transport = secure ? "ssl" : "tcp";
    // The identity's category must equal the Glacier2.InstanceName given below, or the ping finds
    // no such object.
    const std::string proxyText =
        "QxGlacier2/router:" + transport + " -h 127.0.0.1 -p " + std::to_string(port);
    QStringList arguments = {QString::fromStdString("--Glacier2.Client.Endpoints=" + transport +
                                                    " -h 127.0.0.1 -p " + std::to_string(port)),
                             QStringLiteral("--Glacier2.Server.Endpoints=tcp -h 127.0.0.1"),
                             QStringLiteral("--Glacier2.InstanceName=QxGlacier2"),
                             QString::fromStdString("--Glacier2.PermissionsVerifier=" + permissionsVerifier)};
    IceProperties probeProperties;
    if (secure) {
        // Anonymous Diffie-Hellman, which OpenSSL 3 allows only at security
        // level 0, on both of the router's sides.
        arguments << QStringLiteral("--Ice.Plugin.IceSSL=IceSSL:createIceSSL")
                  << QStringLiteral("--IceSSL.VerifyPeer=0")
                  << QStringLiteral("--IceSSL.Ciphers=ADH:@SECLEVEL=0")
                  << QStringLiteral("--Glacier2.Trace.Session=1")
                  << QStringLiteral("--Glacier2.Server.Trace.Request=1")
                  << QStringLiteral("--Ice.LogFile=") + m_folder.filePath(QStringLiteral("router.log"));
        probeProperties = {{"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
                           {"IceSSL.VerifyPeer", "0"},
                           {"IceSSL.Ciphers", "ADH:@SECLEVEL=0"}};
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromLatin1(program()), arguments);
    if (!m_process.waitForStarted(30000))
        return {};
    // Ready once the router answers; it has failed when it ended.
    std::string answered;
    Ice::CommunicatorPtr probe = makeIceCommunicator(probeProperties);
    const Ice::ObjectPrx routerObject = probe->stringToProxy(proxyText);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && m_process.state() == QProcess::Running) {
        // Only socket errors mean "try again"; another exception leaves this method.
        try {
            routerObject->ice_ping();
            answered = proxyText;
            break;
        } catch (const Ice::SocketException&) {
            // Not listening yet: the router process has only just started.
            std::this_thread::yield();
        }
    }
    probe->destroy();
    // Ends a router that started but never answered, so that the next attempt finds the QProcess
    // idle.
    if (answered.empty())
        stop();
    return answered;
}

bool RouterProcess::hold()
{
    // The state is checked first because processId() is 0 without a process, and kill() with 0
    // would signal the test's own process group.
    return m_process.state() == QProcess::Running && ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP) == 0;
}

void RouterProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        // SIGKILL also ends a process that hold() has stopped, where SIGTERM would stay pending.
        m_process.kill();
        m_process.waitForFinished(30000);
    }
}

} // namespace QxTest
