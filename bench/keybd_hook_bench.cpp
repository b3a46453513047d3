// The keyboard hook thread's cost per key: keysym from the keyboard map, key
// translation, the hook's decision and the key message (posting excluded),
// against the keysym lookup alone on the same keycodes. Target: <= 2x.
#include "input/keybd/KeybdHookProcedure.h"
#include "input/keybd/KeybdHookThread.h"
#include "input/keybd/WinKeybdHook.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Context, keymap and state are built one from the other, and each stays null if the one before it
// failed. Callers therefore need to test only state, which is null when any step went wrong.
struct Keymap
{
    Keymap()
    {
        xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        state = keymap ? xkb_state_new(keymap) : nullptr;
    }
    // Releases in the reverse order of creation. The xkbcommon unref functions accept null, so a
    // half-built Keymap needs no checks here.
    ~Keymap()
    {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
};

// Letters, digits, modifiers, keypad and navigation keys, pressed and released.
std::vector<uint8_t> keycodes()
{
    std::vector<uint8_t> codes;
    for (uint8_t code = 10; code <= 61; ++code)
        codes.push_back(code);
    // Codes 23, 36, 37 and 50 also lie in the range above and so occur twice. The list has 52 + 16
    // = 68 entries, which makes 136 key events per pass.
    for (uint8_t code : {23, 36, 37, 50, 62, 64, 65, 105, 108, 110, 111, 113, 114, 115, 116, 133})
        codes.push_back(code);
    return codes;
}

void HookPath(benchmark::State& state)
{
    Keymap keymap;
    if (!keymap.state) {
        state.SkipWithError("no XKB layout data");
        return;
    }
    const std::vector<uint8_t> codes = keycodes();
    std::vector<uint32_t> pressed;
    int target = 0;
    size_t keys = 0;
    for (auto _ : state) {
        for (uint8_t code : codes) {
            // Each key is released before the next one is pressed, so the sequence never holds two
            // keys at once.
            for (bool press : {true, false}) {
                const Receiver::KeybdHookRecord record =
                    Receiver::KeybdHookThread::makeRecord(keymap.state, code, 0, press, 1);
                const Receiver::KeybdHookVerdict verdict =
                    Receiver::KeybdHookProcedure::run(record, true, false);
                // Only keys the verdict lets through go on to build a message; the others end
                // their path here.
                if (verdict.emit)
                    benchmark::DoNotOptimize(Receiver::WinKeybdHook::repost(&target, record, false, pressed));
                // Counts every press and release, emitted or not, so that both benchmarks count
                // the same 136 keys per pass.
                ++keys;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(keys));
}

void KeysymOnly(benchmark::State& state)
{
    Keymap keymap;
    if (!keymap.state) {
        state.SkipWithError("no XKB layout data");
        return;
    }
    const std::vector<uint8_t> codes = keycodes();
    size_t keys = 0;
    for (auto _ : state) {
        for (uint8_t code : codes) {
            // Two lookups per code stand for the press and the release in HookPath. With a single
            // one the baseline would do half the work and the ratio would come out twice as high.
            for (int half = 0; half < 2; ++half) {
                benchmark::DoNotOptimize(xkb_state_key_get_one_sym(keymap.state, code));
                ++keys;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(keys));
}

// Neither function reads the argument; it only gives both names the same /0 ending.
BENCHMARK(HookPath)->Arg(0);
BENCHMARK(KeysymOnly)->Arg(0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("HookPath", "KeysymOnly");
    // The reporter collects the results during this run, so printRatios() has to come after it.
    // The target is just printed, and missing it does not change the exit code.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: HookPath / KeysymOnly <= 2.\n");
    benchmark::Shutdown();
    return 0;
}
