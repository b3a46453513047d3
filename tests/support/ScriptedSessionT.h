#pragma once
// The session half of every scripted Sender object (the operations of
// KvrCore::SessionIceIntf), over any generated skeleton that derives from it.
// Like a Sender's session it starts switched on, mirrors enable and disable to
// its peer when connected, and reaches the peer only over the connection on
// which the peer connected: the identity is bound to that connection, a proxy
// that the peer passes is used for its identity alone.
#include "support/SenderScripts.h"

#include <KvrCore/SessionIceIntf.h>

#include <Ice/Ice.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace QxTest {

template <class Skeleton> class ScriptedSessionT : public Skeleton
{
public:
    ScriptedSessionT(std::shared_ptr<const SenderScripts> scripts, std::string sessionName)
        : m_scripts(std::move(scripts)), m_sessionName(std::move(sessionName)),
          m_sessionId(IceUtil::generateUUID())
    {
    }

    std::string getSessionName(const Ice::Current& current) override
    {
        return m_scripts->answer(current, m_sessionName);
    }
    std::string getSessionId(const Ice::Current& current) override
    {
        return m_scripts->answer(current, m_sessionId);
    }
    std::string getSessionDescription(const Ice::Current& current) override
    {
        return m_scripts->answer(current, std::string());
    }

    void enable(const Ice::Current&) override { switchTo(true); }
    void disable(const Ice::Current&) override { switchTo(false); }
    bool isEnabled(const Ice::Current& current) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_scripts->answer(current, m_enabled);
    }

    void connectRemoteSession(const Ice::Identity& identity, const Ice::Current& current) override
    {
        bindPeer(identity, current);
    }
    void connectRemoteSessionAsProxy(const KvrCore::SessionIceIntfPrx& session,
                                     const Ice::Current& current) override
    {
        if (!session) {
            throw KvrCore::SessionConnectException();
        }
        // Behind a router the proxy given is the way back: it names the
        // router, which answers. A proxy whose endpoints answer nothing is
        // taken for its identity alone, over the caller's connection.
        bool answers = false;
        try {
            session->ice_invocationTimeout(5000)->ice_ping();
            answers = true;
        } catch (const Ice::Exception&) {
        }
        if (!answers) {
            bindPeer(session->ice_getIdentity(), current);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peer = session;
        ++m_peerBindings;
    }
    void disconnectRemoteSession(const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peer = nullptr;
    }

    // The receiver's peer session, bound to its connection; null until it connected.
    KvrCore::SessionIceIntfPrx peer() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peer;
    }
    // How many times a receiver session has connected (each binds the peer
    // anew). The receiver announces its connection one-way, so its other
    // calls can be dispatched before the binding: a test that needs the
    // newest peer waits for this count.
    int peerBindings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peerBindings;
    }
    // A twoway round trip to the receiver's session over its connection:
    // once it returns, the Sender has read every call the receiver made on
    // that connection before (and dispatched it, where the Sender's dispatch
    // is serialized). False without a peer.
    bool roundTrip() const
    {
        const KvrCore::SessionIceIntfPrx bound = peer();
        if (!bound) {
            return false;
        }
        bound->ice_twoway()->ice_invocationTimeout(60000)->ice_ping();
        return true;
    }
    bool enabled() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_enabled;
    }
    const std::string& sessionId() const { return m_sessionId; }

protected:
    const std::shared_ptr<const SenderScripts>& scripts() const { return m_scripts; }

private:
    void bindPeer(const Ice::Identity& identity, const Ice::Current& current)
    {
        if (!current.con) {
            throw KvrCore::SessionConnectException(); // a collocated call has no connection to bind to
        }
        auto peer = KvrCore::SessionIceIntfPrx::uncheckedCast(current.con->createProxy(identity));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peer = peer;
        ++m_peerBindings;
    }

    // Switches only when connected and not yet in that state, then tells the
    // peer once, oneway; the peer's own rule ends the mirroring. The notice
    // is queued on the connection, not waited for: a dispatch thread that
    // waited while the peer reads nothing would hold one of the threads the
    // connections' reads need, and a peer that mirrored every switch back
    // would take them all.
    void switchTo(bool on)
    {
        KvrCore::SessionIceIntfPrx peer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_peer || m_enabled == on) {
                return;
            }
            m_enabled = on;
            peer = m_peer;
        }
        auto oneway = KvrCore::SessionIceIntfPrx::uncheckedCast(peer->ice_oneway());
        if (on) {
            oneway->begin_enable();
        } else {
            oneway->begin_disable();
        }
    }

    const std::shared_ptr<const SenderScripts> m_scripts;
    const std::string m_sessionName;
    const std::string m_sessionId;
    mutable std::mutex m_mutex;
    bool m_enabled = true;
    KvrCore::SessionIceIntfPrx m_peer;
    int m_peerBindings = 0;
};

} // namespace QxTest
