/*
 * Declares the listener that logs session creation and destruction and posts a callback with the
 * new session's id to the shared state.
 */
#pragma once
// Hears of receiver sessions; a new session is handed to the main thread.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <KvrPlugin/IIceReceiverSessionManagerListener.h>

#include <functional>
#include <string>

namespace SamplePlugin {

class SampleSessionManagerListener : public KvrPlugin::IIceReceiverSessionManagerListener
{
public:
    SampleSessionManagerListener(SampleEventLog& log, SampleState& state,
                                 std::function<void(const std::string&)> sessionCreated);

    void onSessionCreated(const std::string& id, const Ice::Current& current) override;
    void onSessionDestroyed(const std::string& id, const Ice::Current& current) override;

private:
    // The log and the state are held by reference, so both must outlive the listener, which Ice
    // may still be calling.
    SampleEventLog& m_log;
    SampleState& m_state;
    std::function<void(const std::string&)> m_sessionCreated;
};

} // namespace SamplePlugin
