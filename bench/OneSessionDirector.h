/*
 * Serves session lookups from one pointer fixed at construction: its own number finds it, any
 * other number throws, and asking for a display view window always throws.
 */
#pragma once
// The plug-in benchmarks' director table: the one session and no window.
#include "core/Exception.h"
#include "plugins/IPluginDirector.h"

#include <vector>

namespace QxBench {

class OneSessionDirector : public Receiver::IPluginDirector
{
public:
    OneSessionDirector(int number, Receiver::IReceiverSession* session) : m_number(number), m_session(session) {}
    Receiver::IReceiverSession* getSession(int number) override
    {
        if (number != m_number)
            throw Utilities::Exception("UIDirector::getSession: Session not found.");
        return m_session;
    }
    std::vector<Receiver::IReceiverSession*> getSessions() override { return {m_session}; }
    Receiver::IPluginViewWindow* getDisplayViewWindow(int) override
    {
        throw Utilities::Exception("UIDirector::getDisplayViewWindow: Display view window not found.");
    }
    KvrUtils::CSignal<int>& sessionCreated() override { return m_created; }

private:
    const int m_number;
    // Borrowed, so the session must outlive this table; PluginBenchReceiver declares its session
    // before the director for that.
    Receiver::IReceiverSession* const m_session;
    // Nothing here emits it.
    KvrUtils::CSignal<int> m_created;
};

} // namespace QxBench
