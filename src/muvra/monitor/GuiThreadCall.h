#pragma once
// One piece of work run on the GUI thread for a thread that waits for it (at
// once when the caller is the GUI thread). The wait gives up, as every GUI
// hand-over does, when the program has begun to shut down.
#include "core/PostObject.h"

#include <functional>
#include <string>

namespace kvGraphics {

class GuiThreadCall : public Utilities::PostObject
{
    Q_OBJECT
public:
    // Runs the work on the GUI thread and waits for it. Returns false when
    // the wait gave up before the work started (the work then never runs);
    // an exception the work raised is thrown again here as a std::string.
    static bool runAndWait(std::function<void()> work);
    // Runs the work on the GUI thread without waiting (at once on it). The
    // work must not throw.
    static void runLater(std::function<void()> work);

    explicit GuiThreadCall(std::function<void()> work);

protected:
    ~GuiThreadCall() override;
    void run() override;

private:
    std::function<void()> m_work;
};

} // namespace kvGraphics
