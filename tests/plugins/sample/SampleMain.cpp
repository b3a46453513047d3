// A plug-in program for tests: reads its mode from the file "mode" in its
// working folder, reaches the receiver through the connection descriptor and
// records what it sees in "events.log" there (see SampleRun.h). It ends when
// the receiver shuts it down, or when the process that started it has gone.
#include "SampleEventLog.h"
#include "SampleRun.h"
#include "SampleState.h"

#include <Ice/Ice.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <poll.h>
#include <string>
// The header of this C library version lacks C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <thread>
#include <unistd.h>

namespace {

std::string readMode()
{
    std::ifstream file("mode");
    std::string mode;
    if (!(file >> mode))
        return "ok";
    return mode;
}

std::string folderName()
{
    char path[PATH_MAX] = {};
    if (!getcwd(path, sizeof path))
        return "sample";
    const std::string folder(path);
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// Ends the program once the process that started it has ended, so that no
// plug-in outlives a receiver that could not stop it.
void watchParent(SamplePlugin::SampleEventLog& log)
{
    const int parent = pidfd_open(getppid(), 0);
    if (parent < 0)
        return;
    std::thread([parent, &log] {
        pollfd entry{parent, POLLIN, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        log.write("parent gone");
        _exit(0);
    }).detach();
}

Ice::InitializationData initializationData(const std::string& mode)
{
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
    // Anonymous TLS on loopback, as the receiver's plug-in manager speaks it.
    data.properties->setProperty("Ice.Plugin.IceSSL", "IceSSL:createIceSSL");
    data.properties->setProperty("IceSSL.VerifyPeer", "0");
    data.properties->setProperty("IceSSL.Ciphers", "ADH:@SECLEVEL=0");
    data.properties->setProperty("IceSSL.Protocols", "tls1_2");
    // The one connection to the receiver is never closed as idle; heartbeats
    // keep the receiver's side from closing it either.
    data.properties->setProperty("Ice.ACM.Client.Close", "0");
    data.properties->setProperty("Ice.ACM.Client.Heartbeat", "3");
    data.properties->setProperty("Ice.Warn.Connections", "0");
    // The holding plug-in holds each call on a thread of its own (up to 64,
    // then it stops reading): its own calls' answers still come in while
    // it sets up.
    if (mode == "holds")
        data.properties->setProperty("Ice.ThreadPool.Client.Size", "64");
    return data;
}

} // namespace

int main()
{
    const std::string mode = readMode();
    SamplePlugin::SampleEventLog log("events.log");
    log.write("mode " + mode);
    if (mode == "exits")
        return 0;
    watchParent(log);

    int status = 0;
    const bool holds = mode == "holds";
    SamplePlugin::SampleState state(mode == "deaf" || holds, holds ? &log : nullptr);
    Ice::CommunicatorPtr communicator;
    try {
        communicator = Ice::initialize(initializationData(mode));
        SamplePlugin::SampleRun run(communicator, log, state, mode, folderName());
        status = run.run();
        communicator->destroy();
    } catch (const std::exception& e) {
        log.write(std::string("error ") + e.what());
        if (communicator)
            communicator->destroy();
        status = 1;
    }
    log.write("exit " + std::to_string(status));
    return status;
}
