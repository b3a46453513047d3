// Keyboard hook path latency on the X display: from an XTest key press to the
// display view's native key dispatch, with the view's keyboard hook holding
// the keyboard against Qt's own key path (no hook), 10 000 keys each in the
// same run. Targets: p50 <= 1.5x, p99 <= 3x Qt's own path.
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/IViewKeyboardController.h"
#include "display/InputRouter.h"
#include "input/keybd/WinKeybdHook.h"

#include "Percentile.h"
#include "QtBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>

#include <chrono>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace Receiver;

constexpr int kKeys = 10000;

// Stands in for the session's keyboard controller and only counts. It does not tell presses from
// releases, so a caller must wait out each event before it sends the next.
class CountingKeyboard : public IViewKeyboardController
{
public:
    bool winEvent(MSG*, intptr_t*) override
    {
        ++messages;
        return true;
    }
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}
    size_t messages = 0;
};

// Forwards to a real hook and adds hook(), through which the benchmark can read the grab state.
class ViewHook : public IViewKeyboardHook
{
public:
    void hookKeybd(HWND window) override { m_hook.hookKeybd(window); }
    void unhookKeybd() override { m_hook.unhookKeybd(); }
    bool isHooked() const override { return m_hook.isHooked(); }
    const WinKeybdHook& hook() const { return m_hook; }

private:
    WinKeybdHook m_hook{false};
};

bool processUntil(const std::function<bool()>& done)
{
    // The deadline is looked at only between event passes, so one long pass can overrun the two
    // seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        // AllEvents without WaitForMoreEvents returns at once when nothing is pending. The loop
        // therefore spins, and no sleep and wake-up enters the measured time.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Microseconds from each key press to its dispatch by the view.
std::vector<double> pressLatencies(xcb_connection_t* connection, const CountingKeyboard& keyboard)
{
    std::vector<double> latencies;
    latencies.reserve(kKeys);
    for (int key = 0; key < kKeys; ++key) {
        // Key 0 gives 38, key 8 gives 46 and key 9 gives 38 again, so neighbouring presses are
        // never the same key.
        const uint8_t keycode = static_cast<uint8_t>(38 + key % 9); // a s d f g h j k l
        size_t before = keyboard.messages;
        const auto start = Clock::now();
        xcb_test_fake_input(connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // xcb buffers requests, and processUntil does not flush this connection; an unflushed
        // press could wait there until the timeout.
        xcb_flush(connection);
        if (!processUntil([&] { return keyboard.messages > before; }))
            return {};
        // The time covers the send, the flush and the rest of the event pass that dispatched the
        // key, on both paths alike.
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // The release is waited for untimed; left pending, its message would be taken for the next
        // press and end that measurement early.
        before = keyboard.messages;
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
        if (!processUntil([&] { return keyboard.messages > before; }))
            return {};
    }
    return latencies;
}

void BM_HookPathLatency(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display");
        return;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    DisplayModel model;
    model.setResolution(64, 48);
    DisplayView view(nullptr, nullptr, "view", &model, nullptr, nullptr);
    auto keyboard = std::make_shared<CountingKeyboard>();
    view.inputControllers()->keyboard = keyboard;
    view.show();
    view.activateWindow();
    view.setFocus();
    // XTest keys go to whichever window holds the X focus, and activation is asynchronous, so no
    // key may be sent before this holds.
    if (!processUntil([&] { return QApplication::focusWidget() == &view; })) {
        state.SkipWithError("the view did not get the focus");
        xcb_disconnect(connection);
        return;
    }
    for (auto _ : state) {
        // Qt's path has to be measured before the hook is installed below.
        const std::vector<double> qtPath = pressLatencies(connection, *keyboard);
        auto owned = std::make_unique<ViewHook>();
        // The view owns the hook after the move; this pointer is not used once
        // setKeyboardHook(nullptr) has run.
        ViewHook* hook = owned.get();
        view.setKeyboardHook(std::move(owned));
        // Keys sent before the grab is in place could still take Qt's path and blur the figures. A
        // grab that fails leaves hookPath empty and ends as an error below.
        const bool grabbed =
            processUntil([&] { return hook->hook().grabState() == KeybdHookThread::GrabState::Grabbed; });
        const std::vector<double> hookPath =
            grabbed ? pressLatencies(connection, *keyboard) : std::vector<double>();
        view.setKeyboardHook(nullptr);
        if (qtPath.empty() || hookPath.empty()) {
            state.SkipWithError("keys went missing");
            break;
        }
        const double qt50 = QxBench::percentile(qtPath, 0.5), qt99 = QxBench::percentile(qtPath, 0.99);
        const double hook50 = QxBench::percentile(hookPath, 0.5),
                     hook99 = QxBench::percentile(hookPath, 0.99);
        state.counters["hook_p50_us"] = hook50;
        state.counters["hook_p99_us"] = hook99;
        state.counters["qt_p50_us"] = qt50;
        state.counters["qt_p99_us"] = qt99;
        state.counters["p50_x_qt"] = hook50 / qt50;
        state.counters["p99_x_qt"] = hook99 / qt99;
    }
    xcb_disconnect(connection);
}

// One iteration already holds every key of both paths. The counters are overwritten per iteration,
// and the case's own time is the whole run's, not a latency.
BENCHMARK(BM_HookPathLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return QxBench::runQtBenchmarks(argc, argv);
}
