#include "platform/XlibErrorTrap.h"

#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

int s_otherErrors = 0;

int countingHandler(Display*, XErrorEvent*)
{
    ++s_otherErrors;
    return 0;
}

// A request that fails with BadWindow: an id of our own connection that
// names no window.
void failingRequest(Display* display)
{
    XMapWindow(display, XAllocID(display));
}

} // namespace

TEST(XlibErrorTrap, NestedTrapsKeepTheirOwnStateAndTheHandlerBefore)
{
    QxTest::PrivateXServer server;
    if (!server.running())
        GTEST_SKIP() << server.failure();
    Display* first = XOpenDisplay(server.name().c_str());
    Display* second = XOpenDisplay(server.name().c_str());
    ASSERT_TRUE(first && second);
    s_otherErrors = 0;
    const auto original = XSetErrorHandler(countingHandler);

    {
        Platform::XlibErrorTrap outer(first);
        {
            Platform::XlibErrorTrap inner(first);
            Platform::XlibErrorTrap other(second);
            failingRequest(first); // the innermost trap of its connection catches it
            EXPECT_FALSE(inner.syncAndCheck());
            EXPECT_EQ(inner.errorCode(), BadWindow);
            EXPECT_TRUE(other.syncAndCheck());
        }
        EXPECT_TRUE(outer.syncAndCheck());
        failingRequest(first); // the outer trap still catches after the inner ones ended
        EXPECT_FALSE(outer.syncAndCheck());
        EXPECT_EQ(outer.errorCode(), BadWindow);
        failingRequest(second); // no trap for this connection: the handler before
        XSync(second, False);
        EXPECT_EQ(s_otherErrors, 1);
    }

    // The handler from before all traps is back (never Xlib's exiting default).
    EXPECT_EQ(XSetErrorHandler(original), countingHandler);
    XSetErrorHandler(countingHandler);
    failingRequest(first);
    XSync(first, False);
    EXPECT_EQ(s_otherErrors, 2);
    XSetErrorHandler(original);
    XCloseDisplay(first);
    XCloseDisplay(second);
}
