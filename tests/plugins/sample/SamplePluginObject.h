#pragma once
// The sample plug-in's own object, which the receiver calls to end it.
#include "SampleEventLog.h"
#include "SampleState.h"

#include <KvrPlugin/IIcePlugin.h>

namespace SamplePlugin {

class SamplePluginObject : public KvrPlugin::IIcePlugin
{
public:
    SamplePluginObject(SampleEventLog& log, SampleState& state);

    void shutDown(const Ice::Current& current) override;

private:
    SampleEventLog& m_log;
    SampleState& m_state;
};

} // namespace SamplePlugin
