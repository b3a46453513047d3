#pragma once
// The bounds of the ERROR lines an Ice plug-in can repeat at will through the
// objects handed out to it: a listener that cannot be reached or added, and a
// call that the receiver's objects refuse (a session, channel or window that
// is not there, a message that does not go out). One object for all the
// servants of one interface factory, so that a plug-in asking anew for a
// session or channel does not start the count afresh; the lines the
// receiver's objects write below the adapters go through `calls` as the
// thread's current limit (LogRepeatLimit::Scope). Summaries are written when
// the last servant holding it goes.
#include "core/LogRepeatLimit.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace KvrPlugin {

struct IcePluginLogLimits
{
    LogRepeatLimit listeners{TRACE_ERROR, "Ice plug-in objects: listeners refused"};
    LogRepeatLimit calls{TRACE_ERROR, "Ice plug-in objects: calls refused"};

    // limits itself, or fresh ones when it is null.
    static boost::shared_ptr<IcePluginLogLimits> orFresh(boost::shared_ptr<IcePluginLogLimits> limits)
    {
        return limits ? limits : boost::make_shared<IcePluginLogLimits>();
    }
};

} // namespace KvrPlugin
