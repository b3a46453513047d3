/*
 * Checks how displays are counted, indexed and placed, how adapters are judged by their device id,
 * and how such an id is built from a directory tree laid out like sysfs. Most tests fill a
 * DisplayModel, hand it to WindowsDisplaysInfo and ask their questions there. Mirroring drivers
 * are left out, and attached displays have an index of their own beside the device index, so one
 * display can have two different numbers. The last test asks a real X server and is skipped when
 * DISPLAY is not set.
 */
#include "core/DisplaysException.h"
#include "core/WindowsDisplaysInfo.h"
#include "platform/DisplayModel.h"
#include "platform/XRandrDisplays.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using KvrDisplayInt::DisplayInfo;
using KvrDisplayInt::DisplaysException;
using KvrDisplayInt::WindowsDisplaysInfo;
using Platform::DisplayModel;

namespace {

// Builds one model entry. The settings are given as x, y, width, height and orientation.
// hasSettings keeps its default, so a test that needs a display without a readable mode clears it
// afterwards.
DisplayModel::Entry device(const std::string& name, bool attached, Platform::DisplaySettings settings = {},
                           const std::string& id = "PCI\\VEN_10DE&DEV_1C82", bool mirror = false)
{
    DisplayModel::Entry entry;
    entry.device.deviceName = name;
    entry.device.deviceId = id;
    entry.device.attachedToDesktop = attached;
    entry.device.mirroringDriver = mirror;
    entry.settings = settings;
    return entry;
}

// A mirror driver, a display left of the main one, an unattached output and
// a turned main display.
class DisplaysModelTest : public ::testing::Test
{
protected:
    // The order of the calls fixes the indexes. Without the mirror driver, DP-1, HDMI-1 and eDP-1
    // are devices 0, 1 and 2, while DP-1 and eDP-1 are active displays 0 and 1.
    void SetUp() override
    {
        model = std::make_shared<DisplayModel>();
        model->addDevice(device("mirror", true, {0, 0, 800, 600, 0}, "", true));
        model->addDevice(device("DP-1", true, {-1920, 0, 1920, 1080, 0}));
        model->addDevice(device("HDMI-1", false));
        model->addDevice(device("eDP-1", true, {0, 0, 2560, 1440, 1}));
        // The virtual screen reaches from -1920 to 2560, which is 4480 wide, and is as high as the
        // taller display.
        model->setVirtualScreen({-1920, 0, 4480, 1440});
    }

    std::shared_ptr<DisplayModel> model;
};

// Expects an active display with the given place and size, and zero in the option and reserved
// fields.
void expectDisplay(const DisplayInfo& info, int x, int y, int width, int height, int orientation)
{
    EXPECT_TRUE(info.active);
    EXPECT_EQ(info.x, x);
    EXPECT_EQ(info.y, y);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.orientation, orientation);
    EXPECT_EQ(info.option, 0);
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.reserved2, 0);
}

} // namespace

TEST_F(DisplaysModelTest, CountsRecordsAndNames)
{
    WindowsDisplaysInfo displays(model);
    // Four devices less the mirror driver make three; less the unattached HDMI-1 they make two
    // active ones.
    EXPECT_EQ(displays.getNumberOfDisplayDevices(), 3);
    EXPECT_EQ(displays.getNumberOfActiveDisplays(), 2);
    EXPECT_EQ(displays.getVirtualScreenLeft(), -1920);
    EXPECT_EQ(displays.getVirtualScreenTop(), 0);
    EXPECT_EQ(displays.getVirtualScreenWidth(), 4480);
    EXPECT_EQ(displays.getVirtualScreenHeight(), 1440);

    const auto all = displays.getDisplays();
    ASSERT_EQ(all.size(), 3u);
    expectDisplay(all[0], -1920, 0, 1920, 1080, 0);
    EXPECT_FALSE(all[1].active);
    expectDisplay(all[2], 0, 0, 2560, 1440, 1);

    // Active index 1 passes over the unattached HDMI-1 and gives eDP-1, the record that
    // getDisplays lists at index 2.
    expectDisplay(displays.getActiveDisplay(1), 0, 0, 2560, 1440, 1);
    EXPECT_EQ(displays.getDisplayDeviceName(0), L"DP-1");
    EXPECT_EQ(displays.getDisplayDeviceName(1), L"HDMI-1");
}

TEST_F(DisplaysModelTest, IndexesPastTheEndAndUnreadableModesRaise)
{
    auto broken = device("broken", true);
    // Attached but without a current mode, it still takes up active index 2. With the next device
    // there are five devices and four active displays.
    broken.hasSettings = false;
    model->addDevice(broken);
    model->addDevice(device("rotated", true, {0, 0, 10, 10, 7}));
    WindowsDisplaysInfo displays(model);
    // Each call has to throw. Device indexes run from 0 to 4 and active ones from 0 to 3, so 5 and
    // 4 are the first values past the end.
    const std::function<void()> raising[] = {
        [&] { displays.getActiveDisplay(4); }, // as many as there are active displays
        [&] { displays.getDisplay(5); },
        [&] { displays.getDisplay(-1); },
        [&] { displays.getDisplayDeviceName(5); },
        [&] { displays.getActiveDisplay(2); }, // "broken" has no current mode
        [&] { displays.isDisplayInsideRectangle(9, 0, 0, 1, 1); },
    };
    for (const auto& call : raising) {
        try {
            call();
            // Reached when the call did not throw. ADD_FAILURE records this and lets the loop go
            // on to the other calls.
            ADD_FAILURE() << "no DisplaysException";
        } catch (const DisplaysException& e) {
            EXPECT_STREQ(e.what(), "DisplaysException");
        }
    }
    EXPECT_EQ(displays.getActiveDisplay(3).orientation, 0); // unknown orientations read as none
}

TEST_F(DisplaysModelTest, InsideRectangleIncludesEdges)
{
    WindowsDisplaysInfo displays(model);
    struct Case
    {
        int index, x, y, width, height;
        bool inside;
    };
    // The index counts active displays and the rectangle is x, y, width, height. Display 0 covers
    // x from -1920 to 0 and y from 0 to 1080, so a rectangle equal to it still contains it.
    // Starting at -1919, or ending one pixel early with a width of 1919, cuts off a column.
    const Case cases[] = {
        {0, -1920, 0, 3840, 1080, true},  {0, -1920, 0, 1920, 1080, true},  {0, -1919, 0, 1920, 1080, false},
        {0, -1920, 0, 1919, 1080, false}, {0, -1920, 1, 1920, 1080, false}, {0, -1920, 0, 1920, 1079, false},
        {1, -1920, 0, 4480, 1440, true},  {1, 0, 0, 2560, 1439, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displays.isDisplayInsideRectangle(c.index, c.x, c.y, c.width, c.height), c.inside)
            << c.index << " " << c.x << " " << c.y << " " << c.width << " " << c.height;
}

TEST(DisplaysVendor, NvidiaTests)
{
    const std::string nv = "PCI\\VEN_10DE&DEV_1C82";
    const std::string intel = "PCI\\VEN_8086&DEV_3E92";
    struct Case
    {
        std::vector<DisplayModel::Entry> devices;
        bool active, all;
    };
    // The first flag looks at attached adapters, so the unattached Intel one spoils only the
    // second. An empty list passes both. The id has to contain the full vendor part in upper case:
    // a cut "VEN_10D" and a lower-case "10de" fail. The last case passes because the Intel entry
    // is a mirroring driver.
    const std::vector<Case> cases = {
        {{}, true, true},
        {{device("a", true, {}, nv), device("b", true, {}, nv)}, true, true},
        {{device("a", true, {}, nv), device("b", false, {}, intel)}, true, false},
        {{device("a", true, {}, nv), device("b", true, {}, intel)}, false, false},
        {{device("a", true, {}, "")}, false, false},
        {{device("a", true, {}, "PCI\\VEN_10D")}, false, false},
        {{device("a", true, {}, "PCI\\VEN_10de&DEV_1")}, false, false},
        {{device("m", true, {}, intel, true), device("a", true, {}, nv)}, true, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A new model for each case keeps the devices of earlier cases out of the answer.
        auto model = std::make_shared<DisplayModel>();
        for (const auto& entry : cases[i].devices)
            model->addDevice(entry);
        WindowsDisplaysInfo displays(model);
        EXPECT_EQ(displays.areActiveAdaptersNvidia(), cases[i].active) << i;
        EXPECT_EQ(displays.areAllAdaptersActiveAndNvidia(), cases[i].all) << i;
    }
}

TEST(DisplaysVendor, AdapterIdFromThePrimaryDrmCard)
{
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "qxdrm-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    // Writes the three files that are read for a card. The values end in a newline and use
    // lower-case hex with 0x, so the reader has to trim and convert them: "0x10de" becomes
    // "VEN_10DE".
    auto card = [&](const std::string& name, const std::string& vendor, const std::string& id, bool boot) {
        fs::create_directories(root / name / "device");
        std::ofstream(root / name / "device" / "vendor") << vendor << "\n";
        std::ofstream(root / name / "device" / "device") << id << "\n";
        std::ofstream(root / name / "device" / "boot_vga") << (boot ? "1" : "0") << "\n";
    };
    EXPECT_EQ(Platform::XRandrDisplays::adapterIdFromSysfs(root.string()), "");
    card("card0", "0x8086", "0x3e92", false);
    // A connector directory sits beside the card and has no device files; it must not disturb the
    // search.
    fs::create_directories(root / "card0-HDMI-A-1");
    EXPECT_EQ(Platform::XRandrDisplays::adapterIdFromSysfs(root.string()), "PCI\\VEN_8086&DEV_3E92");
    // card1 has boot_vga set and wins over card0, which comes first by name. Before that, card0
    // was used although its flag is 0.
    card("card1", "0x10de", "0x1c82", true);
    EXPECT_EQ(Platform::XRandrDisplays::adapterIdFromSysfs(root.string()), "PCI\\VEN_10DE&DEV_1C82");
    fs::remove_all(root);
}

TEST(DisplaysXServer, SmokeTest)
{
    // Skipping leaves the test before the default constructor below looks for a display.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    WindowsDisplaysInfo displays;
    ASSERT_GE(displays.getNumberOfActiveDisplays(), 1);
    const DisplayInfo first = displays.getActiveDisplay(0);
    EXPECT_TRUE(first.active);
    EXPECT_GT(first.width, 0);
    EXPECT_GT(first.height, 0);
    // Sizes differ from machine to machine, so these checks use relations that hold for any
    // layout: the virtual screen is at least as large as one display and contains it.
    EXPECT_GE(displays.getVirtualScreenWidth(), first.width);
    EXPECT_GE(displays.getVirtualScreenHeight(), first.height);
    EXPECT_TRUE(displays.isDisplayInsideRectangle(
        0, displays.getVirtualScreenLeft(), displays.getVirtualScreenTop(), displays.getVirtualScreenWidth(),
        displays.getVirtualScreenHeight()));
    EXPECT_FALSE(displays.getDisplayDeviceName(0).empty());
}
