// Key names for the gesture user interface: systemKeyName over the virtual
// keys 0 to 255 with a US layout compiled from names, against naming the
// keysyms of the same keys with the keymap library alone. Target: <= 2x.
#include "input/KeyCodeTranslator.h"
#include "input/XkbKeyboardLayout.h"
#include "platform/NativeKeyTranslator.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdio>
#include <memory>

namespace {

constexpr int keyCount = 256;

// The level-one keysym of the key each virtual key names on a US keymap;
// NoSymbol for virtual keys without a key.
std::array<xkb_keysym_t, keyCount> keysymsOfVirtualKeys()
{
    std::array<xkb_keysym_t, keyCount> keysyms{};
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (keymap) {
        for (xkb_keycode_t keycode = xkb_keymap_max_keycode(keymap);
             keycode >= xkb_keymap_min_keycode(keymap); --keycode) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms) < 1)
                continue;
            const uint32_t virtualKey = Receiver::NativeKeyTranslator::virtualKeyOf(keycode, syms[0]);
            if (virtualKey > 0 && virtualKey < keyCount)
                keysyms[virtualKey] = syms[0]; // the lowest keycode wins
        }
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keysyms;
}

void SystemKeyName(benchmark::State& state)
{
    std::shared_ptr<Receiver::XkbKeyboardLayout> layout = Receiver::XkbKeyboardLayout::fromNames("us");
    if (!layout) {
        state.SkipWithError("no XKB layout data");
        return;
    }
    Receiver::KeyCodeTranslator::setKeyboardLayout(layout);
    size_t keys = 0;
    for (auto _ : state) {
        for (int code = 0; code < keyCount; ++code) {
            benchmark::DoNotOptimize(Receiver::KeyCodeTranslator::systemKeyName(code));
            ++keys;
        }
    }
    Receiver::KeyCodeTranslator::setKeyboardLayout(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(keys));
}

void KeysymName(benchmark::State& state)
{
    const std::array<xkb_keysym_t, keyCount> keysyms = keysymsOfVirtualKeys();
    size_t keys = 0;
    for (auto _ : state) {
        for (int code = 0; code < keyCount; ++code) {
            char buffer[64];
            benchmark::DoNotOptimize(xkb_keysym_get_name(keysyms[code], buffer, sizeof(buffer)));
            benchmark::DoNotOptimize(buffer);
            ++keys;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(keys));
}

BENCHMARK(SystemKeyName)->Arg(0);
BENCHMARK(KeysymName)->Arg(0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchpeak::RatioReporter reporter("SystemKeyName", "KeysymName");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    std::printf("Target: SystemKeyName / KeysymName <= 2.\n");
    benchmark::Shutdown();
    return 0;
}
