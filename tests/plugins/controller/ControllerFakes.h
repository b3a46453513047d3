/*
 * Lets a controller core go through a start run without launching a program. The process manager
 * makes one password per listed file, remembers it and passes it to the hook at the next start,
 * which is how a test learns what a plug-in would register with. What happened stays readable in
 * counters and lists afterwards, while the servant factory adds real, empty Ice objects to the
 * adapter it is given. Except for the process's atomics nothing here is locked, so a test reads
 * the manager's lists once the run is over.
 */
#pragma once
// Stand-ins around the plug-in controller: processes that only record what
// happens to them, a process manager whose "programs" are these processes
// (a hook runs at each start, on the controller thread, while it holds the
// core's lock), and an interface factory that makes empty servants.
#include "core/IProcess.h"
#include "core/PluginException.h"
#include "core/ProcessException.h"
#include "plugins/IPluginManagerServantFactory.h"
#include "plugins/IPluginProcessManager.h"
#include "plugins/IceHandOutTable.h"

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QxPluginTest {

// A hang guard for waits that end on a registration.
const int kLong = 30000;

class FakeProcess : public Utilities::IProcess
{
public:
    explicit FakeProcess(bool running = true, bool stopFails = false) : m_running(running), m_stopFails(stopFails) {}
    void start(uint32_t, bool) override {}
    void stop() override
    {
        // Counted before the refusal, so a stop that throws still shows in stops() while
        // isRunning() stays true.
        ++m_stops;
        if (m_stopFails)
            throw Utilities::ProcessException("stop refused");
        m_running = false;
    }
    void setDirectory(const std::wstring&) override {}
    void setProgram(const std::wstring&) override {}
    bool isRunning() override { return m_running; }
    void closeHandles() override {}

    int stops() const { return m_stops; }

private:
    // Atomic because a test may read the state while the controller's thread stops the process.
    std::atomic<bool> m_running;
    bool m_stopFails;
    std::atomic<int> m_stops{0};
};

class FakeProcessManager : public KvrPlugin::IPluginProcessManager
{
public:
    // Runs at each start with the program and its pending password; returns
    // the process, or null for a program that cannot be started.
    typedef std::function<std::shared_ptr<FakeProcess>(const std::string& program, const std::string& password)>
        StartHook;

    FakeProcessManager(std::vector<std::string> files, StartHook hook) : m_files(std::move(files)), m_hook(hook) {}

    void initPluginSecurityResources() override { ++initCalls; }
    void updateConnectionInfo(const std::string& endpoint) override { this->endpoint = endpoint; }
    std::vector<std::string> getFilesInDirectory() override { return m_files; }
    void updatePassword(std::string& password) override
    {
        // Passwords are matched to files by position, not by name: the n-th call belongs to the
        // n-th file, and a call past the end of the list throws std::out_of_range.
        if (failPasswordFor.count(m_files.at(m_passwords)) != 0) {
            // A failed file uses up its position too. With files a, b, c and b in the set, the
            // calls give "password-0=", an exception, then "password-2=".
            ++m_passwords;
            throw KvrPlugin::PluginException("no password");
        }
        password = "password-" + std::to_string(m_passwords++) + "=";
        m_current = password;
    }
    void clearPassword() override { ++clearCalls; }
    std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& relativePath) override
    {
        // Noted before the hook decides, so a program that could not be started is in started but
        // not in processes, and the two lists need not share indexes.
        started.push_back(relativePath);
        std::shared_ptr<FakeProcess> process = m_hook(relativePath, m_current);
        if (process)
            processes.push_back(process);
        return process;
    }

    // To be filled before the run, since updatePassword reads it without a lock.
    std::set<std::string> failPasswordFor;
    int initCalls = 0;
    int clearCalls = 0;
    std::string endpoint;
    std::vector<std::string> started;
    std::vector<std::shared_ptr<FakeProcess>> processes;

private:
    std::vector<std::string> m_files;
    StartHook m_hook;
    std::size_t m_passwords = 0;
    std::string m_current;
};

class EmptyServant : public virtual Ice::Object
{
};

class FakeServantFactory : public KvrPlugin::IPluginManagerServantFactory
{
public:
    static const char* managerId() { return "::KvrPlugin::IIceReceiverSessionManager"; }

    void createCoInterface(const std::string&, IUnknown**) override
    {
        throw KvrPlugin::PluginException("no component objects");
    }
    Ice::ObjectPtr createIceServant(const Ice::ObjectAdapterPtr& adapter, const std::string& typeId,
                                    Ice::Identity& identity) override
    {
        if (typeId != managerId())
            throw KvrPlugin::PluginException("unrecognized interface");
        Ice::ObjectPtr servant = new EmptyServant;
        // A new UUID per call makes two requests for the same interface two separate objects. The
        // caller learns the name through identity, whose category is left empty.
        identity.name = IceUtil::generateUUID();
        identity.category.clear();
        adapter->add(servant, identity);
        return servant;
    }
    void getSupportedInterfaces(std::vector<std::string>& interfaces) override
    {
        interfaces = {"::KvrPlugin::IIceSessionManager", "{33D6B555-5DC3-4176-B239-D7787EC33E4A}"};
    }
    boost::shared_ptr<KvrPlugin::IceHandOutTable> getIceHandOutTable() override { return m_table; }

private:
    // Lives as long as the factory, so a test can still ask its size after the core is gone.
    boost::shared_ptr<KvrPlugin::IceHandOutTable> m_table = boost::make_shared<KvrPlugin::IceHandOutTable>();
};

} // namespace QxPluginTest
