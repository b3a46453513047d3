// Smoke test of the real handler set inside the director: it is built with
// the director and reaches every handler by its class name.
#include "DirectorFixture.h"
#include "director/handlers/BordersHandler.h"

using namespace DirectorTest;

namespace {

class PropertyHandlerSetTest : public DirectorTest::DirectorFixture
{
};

TEST_F(PropertyHandlerSetTest, TheDirectorBuildsOneHandlerPerSettingAndHandsThemOut)
{
    realHandlers = true;
    Receiver::UIDirector& director = create(1);
    ASSERT_NE(nullptr, director.propertyHandlers());
    EXPECT_EQ(53u, propertyHandlers().size());
    EXPECT_EQ(propertyHandlers().handler("BordersHandler"), static_cast<QObject*>(director.getBordersHandler()));
    EXPECT_EQ(nullptr, propertyHandlers().handler("NoSuchHandler"));
}

} // namespace
