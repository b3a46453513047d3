#pragma once
// Hears of the session's display window; after each event the main thread
// asks the window for its state.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <KvrPlugin/IIceDisplayWindowListener.h>

#include <functional>
#include <string>

namespace SamplePlugin {

class SampleWindowListener : public KvrPlugin::IIceDisplayWindowListener
{
public:
    SampleWindowListener(SampleEventLog& log, SampleState& state, std::function<void()> changed);

    void onShow(const Ice::Current& current) override;
    void onHide(const Ice::Current& current) override;
    void onResize(const Ice::Current& current) override;
    void onMove(const Ice::Current& current) override;
    void onRescale(const Ice::Current& current) override;

private:
    void event(const std::string& name);

    SampleEventLog& m_log;
    SampleState& m_state;
    std::function<void()> m_changed;
};

} // namespace SamplePlugin
