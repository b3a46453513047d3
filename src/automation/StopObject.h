#pragma once
// The GUI-thread work of an automation client's Stop: begins the receiver's
// orderly shutdown. A PostObject, so the waiting client learns whether the
// stop failed and why. Lifetime and waiting are those of
// Utilities::CustomEventObject.
#include "core/PostObject.h"

#include <functional>

class StopObject : public Utilities::PostObject
{
public:
    // `stop` runs on the GUI thread; it may throw.
    explicit StopObject(std::function<void()> stop);

protected:
    ~StopObject() override;

    void run() override;

private:
    std::function<void()> m_stop;
};
