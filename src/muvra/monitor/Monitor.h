#pragma once
// The handle of the graph monitor window ("Muvra Monitor"). Its constructor
// opens the window (500 x 500, not yet shown) and registers it with the
// framework; its destructor unregisters it and closes the window. One
// monitor per process: a second one fails while the first exists.
#include <cstdint>
#include <memory>

namespace MuvraMonitor {

class State;

class Monitor
{
public:
    // Throws the window layer's texts, or the framework's when it has not
    // been started.
    Monitor();
    ~Monitor();

    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void show(bool shown);
    void setSize(int32_t width, int32_t height);

    // The window, for tests and for the program's diagnostics.
    State& state() { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

} // namespace MuvraMonitor

// The framework's monitor callback; user is the monitor's State.
void MuvraMonitor_Callback(int32_t event, void* user);
