/*
 * Checks the order in which the controller stack keeps its entries and that messages and mouse
 * synchronisation go to the top one. Small controllers with ids 1 to 3 stand in for real ones, and
 * the id in the result word shows which of them answered. The single test runs as one sequence, so
 * each check depends on the pushes and pops before it.
 */
#include "input/MouseControllerStack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Receiver::MouseController;
using Receiver::MouseControllerStack;

// Consumes with odd ids and writes its id to the result word.
class NamedController : public MouseController
{
public:
    explicit NamedController(int id) : MouseController(nullptr), m_id(id) {}
    bool winEvent(MSG*, intptr_t* result) override
    {
        *result = m_id;
        return m_id % 2 == 1;
    }
    void mouseEvent(QMouseEvent*, HWND) override {}
    void wheelEvent(QWheelEvent*, HWND) override {}
    void syncMouse(int x, int) override { synced = x; }
    // Keeps the last x, so a test can see which controller the stack called.
    int synced = 0;

private:
    int m_id;
};

TEST(MouseControllerStack, PushUnderPopNextAndLevels)
{
    auto a = std::make_shared<NamedController>(1);
    auto b = std::make_shared<NamedController>(2);
    auto c = std::make_shared<NamedController>(3);
    MouseControllerStack stack(nullptr);
    EXPECT_TRUE(stack.isEmpty());
    EXPECT_EQ(nullptr, stack.pop());
    MSG msg;
    intptr_t result = 0;
    EXPECT_FALSE(stack.winEvent(&msg, &result)); // empty: consumes nothing

    stack.push(a);
    EXPECT_EQ(nullptr, stack.popNext()); // only one: unchanged
    EXPECT_TRUE(stack.isActiveController(a));
    stack.push(b);
    stack.pushUnder(c); // b, c, a
    EXPECT_TRUE(stack.isControllerAtStackLevel(b, 0));
    EXPECT_TRUE(stack.isControllerAtStackLevel(c, 1));
    EXPECT_TRUE(stack.isControllerAtStackLevel(a, 2));
    // Three entries give levels 0 to 2, so level 3 is the first one out of range.
    EXPECT_THROW(stack.isControllerAtStackLevel(a, 3), std::out_of_range);

    EXPECT_FALSE(stack.winEvent(&msg, &result));
    EXPECT_EQ(2, result); // the top's answer and its writing of the result
    stack.syncMouse(9, 0);
    EXPECT_EQ(9, b->synced);

    // Takes out the entry below the top and leaves the top in place, so a moves from level 2 to 1.
    EXPECT_EQ(c, stack.popNext()); // b, a
    EXPECT_TRUE(stack.isControllerAtStackLevel(a, 1));
    EXPECT_EQ(b, stack.pop());
    // With a alone on the stack, the odd id 1 now consumes the message.
    EXPECT_TRUE(stack.winEvent(&msg, &result));
    EXPECT_EQ(1, result);
    EXPECT_EQ(a, stack.pop());
    EXPECT_TRUE(stack.isEmpty());
}

} // namespace
