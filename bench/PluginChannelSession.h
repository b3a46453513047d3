/*
 * Owns the channels it creates or is handed, and gives out plain pointers to them that stay valid
 * until clearChannels() or destruction. One mutex guards both the channel list and the receiver
 * session object, so the GUI thread and a plug-in's thread can use them together. setObject()
 * comes before the first channel, and clearChannels() before the object is dropped.
 */
#pragma once
// The plug-in benchmarks' receiver session: session 0, connected, whose
// channels are real: each goes over the receiver session object connected to
// the scripted Sender.
#include "director/DirectorDoubles.h"
#include "session/ReceiverSessionIce.h"
#include "session/VirtualChannelSession.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QxBench {

class PluginChannelSession : public DirectorTest::ScriptedSession
{
public:
    static constexpr int number = 0;

    PluginChannelSession() : ScriptedSession(number) { connected = true; }
    // Clears while all members are still alive, so a channel can call back into this session as it
    // goes.
    ~PluginChannelSession() override { clearChannels(); }

    void setObject(const KvrCore::ReceiverSessionIcePtr& object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_object = object;
    }
    // Each channel takes itself out of the receiver session as it goes.
    void clearChannels()
    {
        // The swap empties the list under the lock, but the channels are destroyed only on return,
        // after the lock is released: a destructor calling back into this session would otherwise
        // lock the non-recursive m_mutex twice.
        std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> channels;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            channels.swap(m_channels);
        }
    }

    IceUtil::Handle<KvrCore::ReceiverSessionIce> getReceiverSessionIce() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_object;
    }
    Receiver::VirtualChannelSession* createVirtualChannelSession(const std::string& type) override
    {
        // Built before locking, since the constructor receives this session and may call its
        // locking methods.
        auto channel = std::make_unique<Receiver::VirtualChannelSession>(type, this);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(std::move(channel));
        return m_channels.back().get();
    }
    Receiver::VirtualChannelSession* getVirtualChannelSession(const std::string& id) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& channel : m_channels)
            if (channel->getSessionId() == id)
                return channel.get();
        throw Utilities::Exception("ReceiverSession::getVirtualChannelSession: Virtual channel not found.");
    }
    std::vector<Receiver::VirtualChannelSession*> getVirtualChannelSessions() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A snapshot: channels added later are not in it.
        std::vector<Receiver::VirtualChannelSession*> channels;
        for (const auto& channel : m_channels)
            channels.push_back(channel.get());
        return channels;
    }
    void addVirtualChannelSession(std::unique_ptr<Receiver::VirtualChannelSession> channel) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels.push_back(std::move(channel));
    }

private:
    std::mutex m_mutex;
    KvrCore::ReceiverSessionIcePtr m_object;
    std::vector<std::unique_ptr<Receiver::VirtualChannelSession>> m_channels;
};

} // namespace QxBench
