/*
 * Checks the pixels that the cursor decorators and the update tint leave in a small 32-bit bitmap.
 * Each cursor test stores a shape in the DisplayModel, gives its decorator the session id under
 * which the fixture registered a zoom calculator, and then decorates the grey target. The position
 * comes from the model, or from the decorator itself in the manual case. The update test needs no
 * fixture: it compares the target with the model's frame buffer, from which old tints are undone.
 */
#include "DisplayTestSupport.h"
#include "display/Bitmap.h"
#include "display/CursorDecorator.h"
#include "display/DIBBitmap.h"
#include "display/DisplayModel.h"
#include "display/UpdateDecorator.h"
#include "display/ZoomCalculator.h"

#include <QMutexLocker>
#include <gtest/gtest.h>

using namespace Receiver;
using Utilities::Bitmap;
using Utilities::DIBBitmap;
using DisplayTest::px;

namespace {

constexpr int kSession = 4712;

Cursors::ICursorShapeData shape(bool alpha, uint32_t argb, uint8_t maskByte)
{
    Cursors::ICursorShapeData s = DisplayTest::colourCursorShape(4, 2, argb, alpha, maskByte);
    // With the hot spot in row 1, a pointer at y = 5 puts the top row of the shape at y = 4.
    s.hotSpotY = 1;
    return s;
}

class CursorDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zoom = ZoomCalculator::createById(kSession, new ZoomCalculator);
        // Frame and viewport have equal sizes, so desktop and target coordinates coincide and the
        // tests can name target pixels directly.
        zoom->setFrameSize(1024, 768);
        zoom->setViewportSize(1024, 768);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                px(target, x, y) = 0xFF808080u;
    }
    void TearDown() override
    {
        zoom.reset();
        // Dropping the fixture's pointer does not end the registration; without this the
        // calculator would stay registered under kSession.
        Zindra::ZindraRegistry::instance()->removeById<ZoomCalculator>(kSession);
    }
    std::shared_ptr<ZoomCalculator> zoom;
    DisplayModel model;
    DIBBitmap target{20, 20, 32};
};

} // namespace

TEST_F(CursorDrawing, MaskAndColourAtTheMappedPlacement)
{
    model.setCursorShape(shape(false, 0x00FF0000u, 0xC0)); // columns 0-1 transparent(AND 1), 2-3 drawn
    model.setCursorPosition(5, 5);
    CursorDecorator decorator(&model);
    decorator.setSessionId(kSession);
    QMutexLocker lock(&model.mutex());
    decorator.decorate(target, 0, 0, 19, 19);
    // Rectangle (4, 4)-(7, 5): AND 1 keeps and XORs the colour in, AND 0 clears then XORs.
    EXPECT_EQ(0xFF808080u ^ 0x00FF0000u, px(target, 4, 4));
    EXPECT_EQ(0xFFFF0000u, px(target, 6, 4));
    EXPECT_EQ(0xFF808080u, px(target, 8, 4));
    EXPECT_EQ(0xFF808080u, px(target, 4, 6));
}

TEST_F(CursorDrawing, AlphaCursorIgnoresTheMask)
{
    // Mask 0xFF sets AND to 1 everywhere. Were it used, the colour would be XORed into the grey
    // instead of replacing it.
    model.setCursorShape(shape(true, 0xFF0000FFu, 0xFF));
    model.setCursorPosition(10, 10);
    CursorDecorator decorator(&model);
    decorator.setSessionId(kSession);
    decorator.decorate(target, 0, 0, 19, 19);
    EXPECT_EQ(0xFF0000FFu, px(target, 9, 9));
}

TEST_F(CursorDrawing, OutsideTheDesktopNothingIsDrawn)
{
    model.setCursorShape(shape(true, 0xFF0000FFu, 0xFF));
    model.setCursorPosition(5, 5);
    ManualCursorDecorator manual(&model);
    manual.setSessionId(kSession);
    manual.setPosition(Utilities::Pixel::Point(-50, 3));
    manual.decorate(target, 0, 0, 19, 19);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(0xFF808080u, px(target, x, y));
    manual.setPosition(Utilities::Pixel::Point(2, 2));
    manual.decorate(target, 0, 0, 19, 19);
    EXPECT_EQ(0xFF0000FFu, px(target, 1, 1));
    // (5, 5) lies inside the placement the model's own position would give, so grey here shows
    // that only the manual position counts.
    EXPECT_EQ(0xFF808080u, px(target, 5, 5));
}

TEST(UpdateDecorator, ThirdUpdateRestoresTheFirst)
{
    DisplayModel model;
    model.setResolution(20, 20);
    {
        QMutexLocker lock(&model.mutex());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                px(model.frameBuffer(), x, y) = 0xFF646464u; // 100 everywhere
    }
    DIBBitmap target(20, 20, 32);
    model.frameBuffer().paintToBitmap(target, 0, 0, 0, 0, 20, 20, Utilities::BlitCopy);
    UpdateDecorator update(&model);
    update.decorate(target, 0, 0, 1, 1);
    EXPECT_EQ(0xFF5A696Fu, px(target, 0, 0)); // red 90, green 105, blue 111
    update.decorate(target, 5, 5, 6, 6);
    update.decorate(target, 10, 10, 11, 11);
    // Two rectangles are remembered. The third call pushes out the oldest, (0, 0)-(1, 1), whose
    // pixels return to the frame buffer's 100.
    EXPECT_EQ(2u, update.recent().size());
    EXPECT_EQ(0xFF646464u, px(target, 0, 0)); // restored
    EXPECT_EQ(0xFF5A696Fu, px(target, 10, 10));
    EXPECT_NE(0xFF646464u, px(target, 5, 5)); // tinted again (twice)
}
