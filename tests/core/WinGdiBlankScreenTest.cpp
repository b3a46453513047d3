/*
 * Checks that displays are blanked and restored by setting gamma ramps, mostly against a display
 * model that records the ramps it is given and once against a private X server. The model tests
 * fill a model with outputs, hand it to a screen object, call blank and restore, and compare the
 * recorded ramps, whose order matters. Exceptions are turned into text so that success and failure
 * compare as strings. The setup test works on the shared registry instance, which it points at
 * temporary files and must point back afterwards.
 */
#include "core/WinGdiBlankScreen.h"
#include "core/WinGdiBlankScreenAndBlockInput.h"
#include "core/WinGdiBlankScreenException.h"
#include "platform/DisplayModel.h"
#include "platform/RegistryModel.h"
#include "platform/XRandrDisplays.h"

#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using Platform::DisplayModel;
using Platform::GammaRamp;

namespace {

DisplayModel::Entry output(const std::string& name, bool attached, bool mirror = false,
                           Platform::GammaResult result = Platform::GammaResult::Ok)
{
    DisplayModel::Entry entry;
    entry.device.deviceName = name;
    entry.device.attachedToDesktop = attached;
    entry.device.mirroringDriver = mirror;
    entry.gammaResult = result;
    return entry;
}

// Returns an empty string when nothing was thrown. Exceptions of other types pass through and fail
// the test.
std::string failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const WinGdiBlankScreenException& e) {
        return e.what();
    }
    return std::string();
}

GammaRamp linearRamp()
{
    // Three runs of 256 entries for red, green and blue, each rising from 0 to 255 * 256 = 65280.
    // Entry 300, for example, is 44 * 256 = 11264.
    GammaRamp ramp{};
    for (size_t i = 0; i < 768; ++i)
        ramp[i] = static_cast<uint16_t>((i % 256) * 256);
    return ramp;
}

// A display's own ramp that is not the linear one (warmer: less blue).
GammaRamp warmRamp()
{
    GammaRamp ramp = linearRamp();
    // Only the blue third changes. The added 7 makes even its first entry differ from the linear
    // ramp (7 instead of 0), and the last becomes 65280 / 2 + 7 = 32647.
    for (size_t i = 512; i < 768; ++i)
        ramp[i] = static_cast<uint16_t>(ramp[i] / 2 + 7);
    return ramp;
}

} // namespace

TEST(WinGdiBlankScreen, AlternatingBlackRampsAndEachDisplaysOwnRampRestored)
{
    auto model = std::make_shared<DisplayModel>();
    // The mirroring device and the detached HDMI-1 must not receive any ramp, so neither appears
    // in the expected calls.
    model->addDevice(output("mirror", true, true));
    auto warm = output("DP-1", true);
    warm.gamma = warmRamp();
    model->addDevice(warm);
    model->addDevice(output("HDMI-1", false));
    model->addDevice(output("eDP-1", true));
    WinGdiBlankScreen screen(model);

    // Blanking repeatedly checks two things: the black ramps alternate, and the ramp kept for
    // restoring is the display's own and not a black one set by an earlier call.
    screen.blankScreen();
    screen.blankScreen();
    screen.blankScreen();
    screen.restoreScreen();
    screen.restoreScreen(); // nothing kept any more: the linear ramp

    GammaRamp zeros{};
    GammaRamp marked{};
    // Differs from all zeros only in the last blue entry, by the smallest possible step, so it
    // still looks black.
    marked[767] = 1;
    // Five calls on two displays give ten entries, in device order within each call: zeros,
    // marked, zeros, each display's own ramp, then linear.
    const std::vector<std::pair<std::string, GammaRamp>> expected = {
        {"DP-1", zeros},        {"eDP-1", zeros},        {"DP-1", marked},     {"eDP-1", marked},
        {"DP-1", zeros},        {"eDP-1", zeros},        {"DP-1", warmRamp()}, {"eDP-1", linearRamp()},
        {"DP-1", linearRamp()}, {"eDP-1", linearRamp()},
    };
    EXPECT_EQ(model->gammaCalls(), expected);
    EXPECT_EQ(linearRamp()[255], 65280);
    EXPECT_EQ(Platform::linearGammaRamp(), linearRamp());
}

TEST(WinGdiBlankScreen, AFailingDisplayKeepsNoOtherFromItsRamp)
{
    // The ramps field counts the sets that succeed in one call. With A, B and C attached and B
    // failing it is 2, because C is still served after the failure.
    struct Case
    {
        std::vector<DisplayModel::Entry> outputs;
        const char* message;
        size_t ramps;
    };
    const std::vector<Case> cases = {
        {{}, "WinGdiBlankScreen::setGammaRampForAllDisplays: No displays found.", 0},
        {{output("HDMI-1", false), output("mirror", true, true)},
         "WinGdiBlankScreen::setGammaRampForAllDisplays: No displays found.",
         0},
        {{output("A", true), output("B", true, false, Platform::GammaResult::Failed), output("C", true)},
         "WinGdiBlankScreen::setGammaRampForDisplay: SetDeviceGammaRamp failed.",
         2},
        {{output("A", true, false, Platform::GammaResult::NoDevice), output("C", true),
          output("D", true, false, Platform::GammaResult::Failed)},
         "WinGdiBlankScreen::setGammaRampForDisplay: CreateDC failed.", // the first failure
         1},
    };
    for (const Case& c : cases) {
        auto model = std::make_shared<DisplayModel>();
        for (const auto& entry : c.outputs)
            model->addDevice(entry);
        WinGdiBlankScreen screen(model);
        EXPECT_EQ(failure([&] { screen.blankScreen(); }), c.message);
        EXPECT_EQ(model->gammaCalls().size(), c.ramps);
        // Restoring visits the displays in the same way and reports the same failure, so the
        // recorded total doubles.
        EXPECT_EQ(failure([&] { screen.restoreScreen(); }), c.message);
        EXPECT_EQ(model->gammaCalls().size(), 2 * c.ramps);
    }

    // The alternation flag was inverted by the failed call.
    auto model = std::make_shared<DisplayModel>();
    WinGdiBlankScreen screen(model);
    // Fails because the model is still empty, yet it uses up the all-zero turn. The next blank
    // therefore sets the marked ramp, with 1 in entry 767.
    EXPECT_FALSE(failure([&] { screen.blankScreen(); }).empty());
    model->addDevice(output("A", true));
    screen.blankScreen();
    ASSERT_EQ(model->gammaCalls().size(), 1u);
    EXPECT_EQ(model->gammaCalls()[0].second[767], 1);
}

TEST(WinGdiBlankScreen, SetupNeedsAOneByteGammaRange)
{
    std::string pattern = (fs::temp_directory_path() / "qxblank-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    auto& registry = Platform::RegistryModel::instance();
    // Moves the shared registry to files in the temporary folder, so that the values written below
    // stay out of the default ones.
    registry.setHiveFiles((dir / "machine").string(), (dir / "user").string());

    const std::string refused =
        "WinGdiBlankScreenAndBlockInput::setupForBlankMode: Gamma registry value not set or incorrect.";
    WinGdiBlankScreenAndBlockInput blank(std::make_shared<DisplayModel>());
    EXPECT_EQ(failure([&] { blank.setupForBlankMode(); }), refused); // no key

    Platform::RegKey key = 0;
    ASSERT_EQ(registry.createKey(Platform::kHkeyLocalMachine,
                                 u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM",
                                 Platform::kKeyAllAccess, key),
              0);
    // What counts is the data, exactly one byte of 0xFF, and not the type: a four-byte DWORD of
    // 255 is refused, while a DWORD holding the single byte passes.
    const struct
    {
        uint32_t type;
        std::vector<uint8_t> data;
        bool passes;
    } cases[] = {
        {Platform::kRegDword, {0xFF, 0, 0, 0}, false}, {Platform::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {Platform::kRegBinary, {0xFE}, false},         {Platform::kRegBinary, {0xFF}, true},
        {Platform::kRegDword, {0xFF}, true},
    };
    for (const auto& c : cases) {
        // Each pass overwrites the same value, so every case is judged on its own data.
        ASSERT_EQ(registry.setValue(key, u"GdiIcmGammaRange", c.type, c.data.data(),
                                    static_cast<uint32_t>(c.data.size())),
                  0);
        EXPECT_EQ(failure([&] { blank.setupForBlankMode(); }), c.passes ? "" : refused);
    }
    registry.closeKey(key);
    // The instance outlives this test, so it must leave the temporary files before their folder is
    // removed.
    registry.setHiveFiles(
        Platform::RegistryModel::defaultMachineHiveFile(),
        Platform::RegistryModel::userHiveFileIn(Platform::RegistryModel::currentUserConfigFolder()));
    fs::remove_all(dir);
}

// On an X server of the test's own (never the display the tests run on): the
// ramps really reach the server and the display's own ramp comes back.
TEST(WinGdiBlankScreen, BlanksAndRestoresAnXServersDisplay)
{
    // Declared first and so destroyed last, after the display object that was given its name.
    QxTest::PrivateXServer server;
    if (!server.running())
        GTEST_SKIP() << server.failure();
    auto displays = std::make_shared<Platform::XRandrDisplays>(server.name());
    Platform::DisplayDevice device;
    ASSERT_TRUE(displays->enumDisplayDevice(0, device));
    ASSERT_TRUE(device.attachedToDesktop);
    // Starts from a ramp that is not linear, so that restoring the display's own ramp can be told
    // apart from a reset to the linear one.
    ASSERT_EQ(displays->setGammaRamp(device.deviceName, warmRamp()), Platform::GammaResult::Ok);

    WinGdiBlankScreen screen(displays);
    screen.blankScreen();
    GammaRamp shown{};
    // The result must be checked first: shown starts as all zeros, so a failed read would look
    // like a blanked display.
    ASSERT_EQ(displays->getGammaRamp(device.deviceName, shown), Platform::GammaResult::Ok);
    EXPECT_EQ(shown, GammaRamp{});
    screen.restoreScreen();
    ASSERT_EQ(displays->getGammaRamp(device.deviceName, shown), Platform::GammaResult::Ok);
    EXPECT_EQ(shown, warmRamp());
}
