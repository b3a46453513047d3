// The input system factory makes the user's gesture mapping for every view
// when the registry holds none, and only once the touch preference exists.
#include "app/LogCapture.h"
#include "app/SettingsTestSupport.h"
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "display/InputRouter.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemFactory.h"
#include "support/ScriptedGestureMapping.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace Receiver;
using Registry = Zindra::ZindraRegistry;

class InputSystemFactoryMappingTest : public ::testing::Test
{
protected:
    // The registry is shared by the whole process, so it is emptied on both sides of a test. The
    // destructor body runs before the members go, so registered objects are released while the
    // temporary home and the singleton store still exist.
    InputSystemFactoryMappingTest() { Registry::instance()->removeAll(); }
    ~InputSystemFactoryMappingTest() override { Registry::instance()->removeAll(); }

    void writeUserFile() const
    {
        const QString folder = home.configPath() + QStringLiteral("/Vexholm/Qxview Software");
        QDir().mkpath(folder);
        // One gesture, nothing mapped.
        GestureToActionStorage composer;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a factory can read it.
        std::ofstream((folder + QStringLiteral("/GestureToActionConfig.xml")).toStdString(), std::ios::binary)
            << composer.composeDocument({Gesture{"3-Finger Tap", "Tap", 3}}, {}, {});
    }

    // Each call uses a new factory, so anything two systems have in common must come from the
    // registry and not from the factory object.
    static std::shared_ptr<InputSystemFacade> buildSystem(int sessionId)
    {
        return InputSystemFactory().createInputSystemFacade(std::make_shared<InputRouter>(), nullptr,
                                                            sessionId);
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
};

TEST_F(InputSystemFactoryMappingTest, MakesTheMappingOnceWhenTheTouchPreferenceExists)
{
    const struct
    {
        const char* name;
        // -1: no preference registered; else its answer.
        int touch;
        bool mappingMade;
        // The same one-gesture file is written for every row, so a count of 0 with touch off shows
        // that its gesture was not taken up.
        int gestures;
    } rows[] = {
        {"no touch preference: no mapping, the views still work", -1, false, 0},
        {"touch off: an empty mapping", 0, true, 0},
        {"touch on: the user's mapping", 1, true, 1},
    };
    // Ids keep rising because two systems built in one row need different ones: the last row uses
    // 4 and 5.
    int session = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Registry::instance()->removeAll();
        writeUserFile();
        if (row.touch >= 0) {
            const bool touch = row.touch == 1;
            // The answer is captured by value, because the preference is asked after this block
            // and its local variable have ended.
            TouchPreference::create(new TouchPreference([touch] { return touch; }));
        }
        // Capture starts after the preparation, so the log checks below cover the building of the
        // system.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const auto first = buildSystem(++session);
        ASSERT_TRUE(first);
        EXPECT_EQ(Registry::instance()->contains(GestureToActionMappingFacade::zindraName()),
                  row.mappingMade);
        EXPECT_EQ(
            log.contains("InputSystemFactory::createControllers - no touch preference: no gesture mapping"),
            !row.mappingMade);
        EXPECT_FALSE(log.contains("ERROR"));
        if (!row.mappingMade)
            continue;
        const auto mapping = Registry::instance()->get<GestureToActionMappingFacade>();
        ASSERT_TRUE(mapping);
        EXPECT_EQ(static_cast<int>(mapping->listGestures().size()), row.gestures);
        // A second view shares the mapping.
        const auto second = buildSystem(++session);
        // The same pointer, not just equal contents: a rebuilt mapping would leave the first view
        // with a stale one.
        EXPECT_EQ(Registry::instance()->get<GestureToActionMappingFacade>(), mapping);
    }
}

TEST_F(InputSystemFactoryMappingTest, KeepsAMappingTheRegistryAlreadyHolds)
{
    // With the preference present the factory would be free to make a mapping, so only the one
    // installed below can hold it back.
    TouchPreference::create(new TouchPreference([] { return true; }));
    QxTest::InstalledGestureMapping installed;
    const auto system = buildSystem(1);
    ASSERT_TRUE(system);
    // The lookup returns the interface type, so the installed object is cast to it before the two
    // pointers are compared.
    EXPECT_EQ(
        Registry::instance()->get<IGestureToActionMappingFacade>(IGestureToActionMappingFacade::registryName),
        std::static_pointer_cast<IGestureToActionMappingFacade>(installed.mapping));
}

} // namespace
