// The program's display windows connect their borders button and quality
// slider to the director's own handlers while they are built.
#include "DesktopWindowFixture.h"
#include "director/handlers/BordersHandler.h"
#include "director/handlers/ImageCodecQualityHandler.h"
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewWindow.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramSessionServices.h"

#include <QPushButton>

#include <memory>

namespace {

// Adds nothing to the shared fixture, but gives these tests their own suite name.
class ProgramDisplayWindowsHandlersTest : public QxProgramTest::DesktopWindowFixture
{
};

TEST_F(ProgramDisplayWindowsHandlersTest, AWindowsBordersButtonWritesTheBordersSettingThroughTheDirector)
{
    // Set before create(), so that the director has its own handlers for the window to connect to.
    realHandlers = true;
    Receiver::UIDirector& director = create(1);
    auto services = std::make_shared<Receiver::ProgramSessionServices>(nullptr);
    Receiver::ProgramDisplayWindows programWindows(services);
    std::unique_ptr<Receiver::IDisplayViewWindow> adapter(
        programWindows.createDisplayViewWindow(&director, nullptr));
    ASSERT_NE(nullptr, adapter);

    // Both sides are compared as QObject pointers. Two nulls would also be equal, hence the
    // separate null check below.
    EXPECT_EQ(programWindows.bordersHandler(), static_cast<QObject*>(director.getBordersHandler()));
    EXPECT_EQ(programWindows.imageQualityHandler(),
              static_cast<QObject*>(director.getImageCodecQualityHandler()));
    ASSERT_NE(nullptr, programWindows.bordersHandler());

    Receiver::DisplayViewWindow* window =
        static_cast<Receiver::ProgramDisplayViewWindow*>(adapter.get())->window();
    ASSERT_NE(nullptr, window);
    QPushButton* borders = window->menubar()->bordersPB;
    ASSERT_NE(nullptr, borders);
    ASSERT_TRUE(borders->isCheckable());
    // Starts the setting equal to the button, so only a write can make them agree after the
    // toggle. For example, an unchecked button stores false; toggling checks it, and a setting
    // left at false would fail.
    Receiver::setBoolProperty("IsBordersEnabled", borders->isChecked());
    settle();
    // toggle() emits toggled() but not clicked(). The setting is read straight afterwards, without
    // running the event loop, so the handler must write it during this call.
    borders->toggle();
    EXPECT_EQ(Receiver::getBoolProperty("IsBordersEnabled"), borders->isChecked());
}

} // namespace
