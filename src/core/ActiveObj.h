#pragma once
// Base of an object switched on and off as a whole: activate runs onActivate
// once and then marks the object active, deactivate runs onDeactivate once and
// then marks it inactive; a hook that throws leaves the state unchanged.
// process runs onProcess whatever the state. Activate and deactivate from one
// thread.
#include "core/IActiveObj.h"
#include "core/IntrusiveRefCount.h"

namespace Utilities {

class ActiveObj : public virtual IActiveObj, public virtual IntrusiveRefCount, public virtual IIntrusiveRefCount
{
public:
    void activate() override;
    void deactivate() override;
    bool isActive() override;
    void process() override;

protected:
    virtual void onActivate();
    virtual void onDeactivate();
    virtual void onProcess();

private:
    bool m_active = false;
};

} // namespace Utilities
