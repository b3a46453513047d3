/*
 * Runs an Ice server over SSL that plays a directory: one fixed object makes sessions, and each
 * session answers log-in, system and settings calls from state the test fills in. A session call
 * passes ScriptedDispatch, then an interceptor that picks either stored raw bytes or the typed
 * servant, whose own answer a script may replace. The test's thread and Ice's dispatch threads
 * share one state object guarded by its mutex. The constructor already listens; an Ice error there
 * ends up in m_error instead of being thrown.
 */
#include "support/ScriptedDirectoryService.h"

#include "support/IceTestSupport.h"
#include "support/ScriptedDispatch.h"

#include <KvrEs/EnterpriseService.h>
#include <KvrEs/EnterpriseServiceSession.h>

#include <any>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace QxTest {

const std::string ScriptedDirectoryService::directoryName = "enterpriseservice";
const std::string ScriptedDirectoryService::sessionScripts = "session";

namespace {

// The scripted answer of the operation for the object name, or the own one.
template <class T>
T scriptedAnswer(const SenderScripts& scripts, const std::string& object, const std::string& operation, T own)
{
    const OperationScript script = scripts.find(object, operation);
    if (!script.hasAnswer()) {
        return own;
    }
    // The pointer form of any_cast gives null on a mismatch, and the type must be exactly T: a
    // script that holds an int for a bool operation ends in the logic_error below.
    if (const T* scripted = std::any_cast<T>(&script.answerValue())) {
        return *scripted;
    }
    throw std::logic_error("scripted answer of " + object + "." + operation + " has the wrong type");
}

// What the directory and its sessions share; the servants run on Ice threads.
class DirectoryServiceState
{
public:
    DirectoryServiceState(std::shared_ptr<SenderScripts> scripts, std::shared_ptr<SenderCallLog> log)
        : scripts(std::move(scripts)), log(std::move(log))
    {
    }

    const std::shared_ptr<SenderScripts> scripts;
    const std::shared_ptr<SenderCallLog> log;

    // Guards all members below it. It is not recursive, so code that holds it must not dispatch
    // into a session.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::string> accounts; // (domain, user) -> password
    std::vector<std::string> systems;
    std::map<std::string, std::string> settings;
    std::vector<ScriptedDirectoryService::Authentication> authentications;
    std::map<std::string, std::vector<Ice::Byte>> rawReplies; // operation -> encapsulation
    std::set<std::string> sessions;
    // Not reset when sessions are dropped, so names are not reused: after session-1 and session-2
    // are gone, the next is session-3.
    int sessionsMade = 0;
};

// Typed answers of a session. It keeps no state of its own, so accounts and settings are common to
// all sessions, and scripts are looked up under the shared name sessionScripts rather than the
// session's own.
class DirectorySessionServant : public KvrEs::EnterpriseServiceSession
{
public:
    explicit DirectorySessionServant(std::shared_ptr<DirectoryServiceState> state) : m_state(std::move(state))
    {
    }

    bool authenticate(const std::string& domain, const std::string& userName, const std::string& password,
                      const Ice::Current& current) override
    {
        bool accepted = true;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // Recorded before the check and before a script applies, so refused attempts are
            // listed too, with the session's name.
            m_state->authentications.push_back({current.id.name, domain, userName, password});
            // While no account exists, this check accepts every log-in. After the first
            // addAccount, domain, user and password must all match exactly, including case.
            if (!m_state->accounts.empty()) {
                auto account = m_state->accounts.find({domain, userName});
                accepted = account != m_state->accounts.end() && account->second == password;
            }
        }
        return scriptedAnswer(*m_state->scripts, ScriptedDirectoryService::sessionScripts, current.operation,
                              accepted);
    }

    Ice::StringSeq lookupMySystems(const Ice::Current& current) override
    {
        Ice::StringSeq systems;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            systems = m_state->systems;
        }
        return scriptedAnswer(*m_state->scripts, ScriptedDirectoryService::sessionScripts, current.operation,
                              std::move(systems));
    }

    KvrEs::SettingsDict getUserSettings(const KvrEs::SettingsDict& asked,
                                        const Ice::Current& current) override
    {
        KvrEs::SettingsDict answer;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            for (const auto& setting : asked) {
                // Only names that were asked for come back, and one that is not stored echoes the
                // value sent with it. With a=1 stored, asking for a=0 and b=2 gives a=1 and b=2.
                auto stored = m_state->settings.find(setting.first);
                answer[setting.first] = stored != m_state->settings.end() ? stored->second : setting.second;
            }
        }
        return scriptedAnswer(*m_state->scripts, ScriptedDirectoryService::sessionScripts, current.operation,
                              std::move(answer));
    }

    void setUserSettings(const KvrEs::SettingsDict& settings, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Merges into the stored map: names missing from the call keep their values.
        for (const auto& setting : settings) {
            m_state->settings[setting.first] = setting.second;
        }
    }

private:
    std::shared_ptr<DirectoryServiceState> m_state;
};

// Answers an operation with the reply bytes set for it.
class DirectorySessionRawReply : public Ice::Blobject
{
public:
    explicit DirectorySessionRawReply(std::shared_ptr<DirectoryServiceState> state)
        : m_state(std::move(state))
    {
    }

    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& reply,
                    const Ice::Current& current) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // at() would throw for an operation without an entry; the interceptor sends a call here
        // after finding one, and entries are replaced but not erased.
        reply = m_state->rawReplies.at(current.operation);
        // True marks the bytes as a normal result; false would tell Ice that they encode a user
        // exception.
        return true;
    }

private:
    std::shared_ptr<DirectoryServiceState> m_state;
};

// One session: the raw reply for an operation that has one, the servant otherwise.
class DirectorySessionDispatch : public Ice::DispatchInterceptor
{
public:
    explicit DirectorySessionDispatch(const std::shared_ptr<DirectoryServiceState>& state)
        : m_state(state), m_servant(new DirectorySessionServant(state)),
          m_raw(new DirectorySessionRawReply(state))
    {
    }

    bool dispatch(Ice::Request& request) override
    {
        bool raw = false;
        {
            // The lock ends before the dispatch below, because both targets take the same mutex
            // and would deadlock.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            raw = m_state->rawReplies.count(request.getCurrent().operation) != 0;
        }
        return raw ? m_raw->ice_dispatch(request) : m_servant->ice_dispatch(request);
    }

private:
    std::shared_ptr<DirectoryServiceState> m_state;
    Ice::ObjectPtr m_servant;
    Ice::ObjectPtr m_raw;
};

class DirectoryServiceServant : public KvrEs::EnterpriseService
{
public:
    explicit DirectoryServiceServant(std::shared_ptr<DirectoryServiceState> state) : m_state(std::move(state))
    {
    }

    KvrEs::EnterpriseServiceSessionPrx createSession(const Ice::Current& current) override
    {
        const OperationScript script = m_state->scripts->find(current.id.name, current.operation);
        // A scripted answer replaces the whole step: no session is added or counted. The null
        // proxy sets the type the script's value must have.
        if (script.hasAnswer()) {
            return scriptedAnswer(*m_state->scripts, current.id.name, current.operation,
                                  KvrEs::EnterpriseServiceSessionPrx());
        }
        // Named, served and recorded in one step, so dropSessions never misses one.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const std::string name = "session-" + std::to_string(++m_state->sessionsMade);
        Ice::ObjectPrx session =
            current.adapter->add(new ScriptedDispatch(new DirectorySessionDispatch(m_state), m_state->scripts,
                                                      m_state->log, ScriptedDirectoryService::sessionScripts),
                                 Ice::stringToIdentity(name));
        m_state->sessions.insert(name);
        // Unchecked, since a checkedCast would call the new object to ask its type, and that
        // dispatch needs the mutex held here.
        return KvrEs::EnterpriseServiceSessionPrx::uncheckedCast(session);
    }

    void destroySession(const KvrEs::EnterpriseServiceSessionPrx& session,
                        const Ice::Current& current) override
    {
        if (session) {
            const Ice::Identity identity = session->ice_getIdentity();
            std::lock_guard<std::mutex> lock(m_state->mutex);
            // Removes only what createSession recorded. A session destroyed twice, one already
            // dropped or the directory's own identity is ignored, where an unconditional remove
            // would throw for an unregistered identity.
            if (identity.category.empty() && m_state->sessions.erase(identity.name) != 0) {
                current.adapter->remove(identity);
            }
        }
    }

private:
    std::shared_ptr<DirectoryServiceState> m_state;
};

} // namespace

// Adds nothing to the state; it derives from it so that m_impl can be handed to servants that take
// a DirectoryServiceState.
class ScriptedDirectoryService::Impl : public DirectoryServiceState
{
public:
    using DirectoryServiceState::DirectoryServiceState;
};

ScriptedDirectoryService::ScriptedDirectoryService(const TestCertificates& certificates,
                                                   Certificate certificate, const std::string& host, int port,
                                                   std::chrono::seconds takenPortWait)
    : m_scripts(std::make_shared<SenderScripts>()), m_log(std::make_shared<SenderCallLog>()), m_host(host),
      m_port(port), m_takenPortWait(takenPortWait)
{
    m_impl = std::make_shared<Impl>(m_scripts, m_log);
    const bool trusted = certificate == Certificate::Trusted;
    // Clients present no certificate: the service verifies none.
    const IceProperties properties = {
        {"Ice.Plugin.IceSSL", "IceSSL:createIceSSL"},
        {"IceSSL.CertFile", trusted ? certificates.serverCertFile() : certificates.otherServerCertFile()},
        {"IceSSL.KeyFile", trusted ? certificates.serverKeyFile() : certificates.otherServerKeyFile()},
        {"IceSSL.CAs", trusted ? certificates.caFile() : certificates.otherCaFile()},
        {"IceSSL.VerifyPeer", "0"},
        // Scripted delays hold a dispatch thread; keep others free for the rest.
        {"Ice.ThreadPool.Server.Size", "4"},
        {"Ice.ThreadPool.Server.SizeMax", "16"},
    };
    try {
        m_communicator = makeIceCommunicator(properties);
    } catch (const Ice::Exception& e) {
        m_error = std::string("no communicator: ") + e.what();
    }
    // After a failure m_communicator is still null, so listening is skipped and m_error keeps the
    // first reason.
    if (m_communicator)
        listen();
}

namespace {

// The lines of /proc/net/tcp and tcp6 whose local port is the one given:
// which socket holds it, in which state, and whose inode.
std::string socketsOnPort(int port)
{
    char suffix[8];
    // Port 42964 becomes ":A7D4", in the upper-case hex the tables use.
    std::snprintf(suffix, sizeof suffix, ":%04X", static_cast<unsigned>(port));
    std::string found;
    // A table that cannot be opened yields no lines and is passed over.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            // "sl local_address rem_address st ...", the address as "0100007F:A7D4".
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            fields >> slot >> local;
            // Compares the last five characters of the local address, so a remote end on the same
            // port number does not count. The size test keeps the subtraction from wrapping.
            if (local.size() > 5 && local.compare(local.size() - 5, 5, suffix) == 0)
                found += std::string(table) + ":" + line + "\n";
        }
    }
    return found.empty() ? std::string("(none seen)\n") : found;
}

} // namespace

Ice::ObjectAdapterPtr ScriptedDirectoryService::createAdapter()
{
    const auto giveUp = std::chrono::steady_clock::now() + m_takenPortWait;
    bool told = false;
    for (;;) {
        try {
            return m_communicator->createObjectAdapterWithEndpoints("ScriptedDirectoryService", endpoint());
        } catch (const Ice::SocketException& e) {
            // Only a fixed port that is in use is worth waiting for; other errors go straight to
            // listen. The deadline is checked after an attempt, so even a wait of 0 tries once.
            if (m_port == 0 || e.error != EADDRINUSE || std::chrono::steady_clock::now() >= giveUp)
                throw;
            // Reported once per wait, not on each retry.
            if (!told) {
                std::cerr << "ScriptedDirectoryService: port " << m_port
                          << " is taken by another socket; waiting up to " << m_takenPortWait.count()
                          << " s for it. The system's sockets on it:\n"
                          << socketsOnPort(m_port) << std::flush;
                told = true;
            }
        }
        // Nothing tells when another process's socket lets the port go (its
        // connection ends, then its TIME_WAIT): bind again a little later,
        // rather than in a loop that would spin a core for a minute.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

void ScriptedDirectoryService::listen()
{
    try {
        Ice::ObjectAdapterPtr adapter = createAdapter();
        // Added before activate, so the first request already finds the directory object.
        adapter->add(new ScriptedDispatch(new DirectoryServiceServant(m_impl), m_scripts, m_log),
                     Ice::stringToIdentity(directoryName));
        adapter->activate();
        m_adapter = adapter;
        // Port 0: the one the system chose.
        for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints()) {
            Ice::EndpointInfoPtr info = endpoint->getInfo();
            // An SSL endpoint's info wraps that of its transport; the innermost one carries the IP
            // port.
            while (info && info->underlying) {
                info = info->underlying;
            }
            if (Ice::IPEndpointInfoPtr ip = Ice::IPEndpointInfoPtr::dynamicCast(info)) {
                // From here on endpoint() and directoryProxy() name the real port, so clients must
                // be given the proxy after construction.
                m_port = ip->port;
            }
        }
    } catch (const Ice::Exception& e) {
        m_error = "cannot listen on " + endpoint() + ": " + e.what();
    }
}

ScriptedDirectoryService::~ScriptedDirectoryService()
{
    shutdown();
}

std::string ScriptedDirectoryService::endpoint() const
{
    return "ssl -h " + m_host + " -p " + std::to_string(m_port);
}

std::string ScriptedDirectoryService::directoryProxy() const
{
    return directoryName + ":" + endpoint();
}

void ScriptedDirectoryService::addAccount(const std::string& domain, const std::string& user,
                                          const std::string& password)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Adding the same domain and user again replaces the password.
    m_impl->accounts[{domain, user}] = password;
}

void ScriptedDirectoryService::setSystems(const std::vector<std::string>& systems)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->systems = systems;
}

void ScriptedDirectoryService::setSettings(const std::map<std::string, std::string>& settings)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Replaces the whole map, including values that clients stored through setUserSettings.
    m_impl->settings = settings;
}

std::map<std::string, std::string> ScriptedDirectoryService::storedSettings() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->settings;
}

std::vector<ScriptedDirectoryService::Authentication> ScriptedDirectoryService::authentications() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->authentications;
}

void ScriptedDirectoryService::script(const std::string& object, const std::string& operation,
                                      OperationScript script)
{
    m_scripts->set(object, operation, std::move(script));
}

void ScriptedDirectoryService::answerRaw(const std::string& operation,
                                         const std::vector<Ice::Byte>& replyBytes)
{
    // An encapsulation: its size with the six-byte header, then encoding 1.0.
    const Ice::Int size = static_cast<Ice::Int>(replyBytes.size() + 6);
    std::vector<Ice::Byte> encapsulation;
    // Lowest byte first, as Ice encodes integers: a 3-byte reply has size 9 and starts 9 0 0 0 1
    // 0, followed by its three bytes.
    for (int shift = 0; shift < 32; shift += 8) {
        encapsulation.push_back(static_cast<Ice::Byte>((size >> shift) & 0xff));
    }
    encapsulation.push_back(1);
    encapsulation.push_back(0);
    encapsulation.insert(encapsulation.end(), replyBytes.begin(), replyBytes.end());
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->rawReplies[operation] = std::move(encapsulation);
}

void ScriptedDirectoryService::dropSessions()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Without an adapter, after shutdown or a failed listen, the names are simply forgotten.
    // Otherwise each is still registered, because destroySession erases the name and removes the
    // object under this same lock.
    if (m_adapter) {
        for (const std::string& name : m_impl->sessions) {
            m_adapter->remove(Ice::stringToIdentity(name));
        }
    }
    m_impl->sessions.clear();
}

std::vector<std::string> ScriptedDirectoryService::sessions() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // In the set's text order, not by age: session-10 comes before session-2.
    return std::vector<std::string>(m_impl->sessions.begin(), m_impl->sessions.end());
}

void ScriptedDirectoryService::shutdown()
{
    // Must come first: destroy waits for running dispatches, and one held in a scripted delay
    // would keep it waiting.
    m_scripts->releaseDelays();
    if (m_communicator) {
        m_communicator->destroy();
        // Cleared so that the destructor skips destroy after an explicit shutdown.
        m_communicator = nullptr;
    }
    m_adapter = nullptr;
}

} // namespace QxTest
