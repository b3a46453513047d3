/*
 * Checks the chain that paints a frame into a window through decorators, and the single decorators
 * by the pixels they produce. The manager maps a remote rectangle through the session's zoom
 * calculator. With an empty list it paints straight to the window; otherwise it uses a back buffer
 * on which the decorators work in local coordinates before the result is shown. The fixture
 * supplies a frame whose colours encode their position and a window in a colour that the frame
 * does not contain, so both wrong placement and missing paint show up.
 */
#include "DisplayTestSupport.h"
#include "display/AlphaDecorator.h"
#include "display/Colorizer.h"
#include "display/DIBBitmap.h"
#include "display/DecorationManager.h"
#include "display/ImageOverlayDecorator.h"
#include "display/LetterboxDecorator.h"
#include "display/ZoomCalculator.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using namespace Receiver;
using Utilities::Bitmap;
using Utilities::DIBBitmap;
using Utilities::Pixel::Rectangle;
using DisplayTest::px;

namespace {

constexpr int kDecorationSession = 4711;

// Records each call and the rectangle it was given.
class RecordingDecorator : public BitmapDecorator
{
public:
    // The coordinates are inclusive corners, not a size, which is why they go through setCoords.
    // The bitmap is left alone, so the picture under test stays that of the frame.
    void decorate(Bitmap&, int left, int top, int right, int bottom) override
    {
        last.setCoords(left, top, right, bottom);
        ++calls;
    }
    Rectangle last;
    int calls = 0;
};

class Decoration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zoom = ZoomCalculator::createById(kDecorationSession, new ZoomCalculator);
        zoom->setFrameSize(40, 30);
        zoom->setViewportSize(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                px(frame, x, y) = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
        window.fill(0xFFFF00FFu);
    }
    void TearDown() override
    {
        zoom.reset();
        Zindra::ZindraRegistry::instance()->removeById<ZoomCalculator>(kDecorationSession);
    }
    void paintRect(DecorationManager& manager, Rectangle rect)
    {
        // The painter is local, so painting on the window has ended before a test reads its
        // pixels.
        QPainter painter(&window);
        manager.paintRect(frame, rect, painter);
    }
    void paintAll(DecorationManager& manager)
    {
        QPainter painter(&window);
        manager.paintAll(frame, painter);
    }
    uint32_t at(int x, int y) const { return window.pixel(x, y); }

    std::shared_ptr<ZoomCalculator> zoom;
    DIBBitmap frame{40, 30, 32};
    QImage window{40, 30, QImage::Format_RGB32};
};

} // namespace

TEST(AlphaDecorator, TablesOfTheDimAndUpdateTints)
{
    const AlphaDecorator dim(0.5f, 128, 128, 128);
    EXPECT_EQ(64, dim.redTable()[0]);
    // 255 * 0.5 + 128 * 0.5 = 191.5, and the table holds it cut to 191.
    EXPECT_EQ(191, dim.blueTable()[255]);
    const AlphaDecorator update(0.9f, 0, 150, 214);
    EXPECT_EQ(90, update.redTable()[100]);
    EXPECT_EQ(105, update.greenTable()[100]);
    // 100 * 0.9 + 214 * 0.1 = 111.4, cut to 111.
    EXPECT_EQ(111, update.blueTable()[100]);

    DIBBitmap target(4, 4, 32);
    px(target, 1, 1) = 0x7B000000u;
    AlphaDecorator(0.5f, 128, 128, 128).decorate(target, 1, 1, 10, 10); // cut to the target
    EXPECT_EQ(0x7B404040u, px(target, 1, 1));                            // fourth byte kept
    EXPECT_EQ(0u, px(target, 0, 0));
}

TEST(ImageOverlayDecorator, BlendsTheCentredImageByItsTransparency)
{
    // Opaque white, transparent white; half-transparent black, opaque black.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0xFFFFFFFFu);
    image.setPixel(1, 0, 0x00FFFFFFu);
    image.setPixel(0, 1, 0x80000000u);
    image.setPixel(1, 1, 0xFF000000u);
    ImageOverlayDecorator overlay(image);
    // A 2 by 2 image centred in 6 by 6 starts at (6 - 2) / 2 = 2, so it covers pixels 2 to 3 both
    // ways.
    DIBBitmap target(6, 6, 32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            px(target, x, y) = 0x12808080u;
    overlay.decorate(target, 0, 0, 1, 1); // does not overlap the centre
    EXPECT_EQ(0x12808080u, px(target, 2, 2));
    overlay.decorate(target, 0, 0, 5, 5);
    // Opaque: 128 * 32 / 256 + image * 223 / 256; transparent: the screen
    // as it was; in between by the image's alpha (16 weighed 128 / 255
    // against the screen's 128).
    EXPECT_EQ(0x12EEEEEEu, px(target, 2, 2)); // 16 + 222
    EXPECT_EQ(0x12808080u, px(target, 3, 2));
    EXPECT_EQ(0x12484848u, px(target, 2, 3)); // 128 - 112 * 128 / 255
    EXPECT_EQ(0x12101010u, px(target, 3, 3)); // 16 + 0
    EXPECT_EQ(0x12808080u, px(target, 1, 1));

    // One pixel wider than the target, the image is skipped rather than cut. Centred, its two rows
    // would be 2 and 3, so (0, 2) is where a cut copy would show.
    ImageOverlayDecorator large(QImage(7, 2, QImage::Format_ARGB32));
    large.decorate(target, 0, 0, 5, 5);
    EXPECT_EQ(0x12808080u, px(target, 0, 2));
    ImageOverlayDecorator missing(QString("/nonexistent/connectionWarning.png"));
    EXPECT_TRUE(missing.image().isNull());
    // A file that can't be loaded leaves a null image, and decorating with it must return without
    // drawing.
    missing.decorate(target, 0, 0, 5, 5);
}

TEST_F(Decoration, DirectPathMakesNoBackBuffer)
{
    auto manager = createDecorationManager(nullptr, kDecorationSession);
    // Rectangle takes a position and a size, so this is 10..20 and becomes 6..24 once grown by 4.
    paintRect(*manager, Rectangle(10, 10, 11, 11));
    EXPECT_EQ(nullptr, manager->backBuffer());
    EXPECT_EQ(px(frame, 10, 10) & 0xFFFFFFu, at(10, 10) & 0xFFFFFFu);
    EXPECT_EQ(px(frame, 6, 6) & 0xFFFFFFu, at(6, 6) & 0xFFFFFFu); // grown by 4
    EXPECT_EQ(0xFFFF00FFu, at(5, 5));
    EXPECT_EQ(0xFFFF00FFu, at(26, 26));
}

TEST_F(Decoration, NothingOutsideTheVisibleArea)
{
    auto manager = createDecorationManager(nullptr, kDecorationSession);
    // With a decorator in the list any painting would need the back buffer, so its absence shows
    // that the manager stopped before that step.
    manager->addDecorator(std::make_shared<RecordingDecorator>());
    paintRect(*manager, Rectangle(100, 100, 5, 5));
    EXPECT_EQ(nullptr, manager->backBuffer());
    EXPECT_EQ(0xFFFF00FFu, at(39, 29));
}

TEST_F(Decoration, DecoratorsSeeTheLocalRectangleAtTheZoom)
{
    // Scale 2 with origin (10, 10) maps a remote x to local (x - 10) * 2.
    zoom->setScale(2.0, Utilities::Pixel::Point(10, 10));
    auto manager = createDecorationManager(nullptr, kDecorationSession);
    auto recorder = std::make_shared<RecordingDecorator>();
    manager->addDecorator(recorder);
    paintRect(*manager, Rectangle(14, 14, 1, 1)); // grown to 10..18
    ASSERT_NE(nullptr, manager->backBuffer());
    Rectangle expected;
    // Remote 10..18 is 9 pixels, which become 18 local ones. The right edge is therefore 17, the
    // second half of the last doubled pixel, and not (18 - 10) * 2 = 16.
    expected.setCoords(0, 0, 17, 17);
    EXPECT_EQ(expected, recorder->last);
    // Remote (12, 13) shows at local (4..5, 6..7).
    EXPECT_EQ(px(frame, 12, 13) & 0xFFFFFFu, at(5, 7) & 0xFFFFFFu);
    paintAll(*manager);
    EXPECT_EQ(zoom->viewportRect(), recorder->last);
}

TEST_F(Decoration, ListOperations)
{
    auto manager = createDecorationManager(nullptr, kDecorationSession);
    auto a = std::make_shared<RecordingDecorator>();
    auto b = std::make_shared<RecordingDecorator>();
    // Removing a decorator that was never added must leave the list as it is.
    manager->removeDecorator(a);
    EXPECT_EQ(0, manager->decoratorCount());
    manager->addDecorator(a);
    manager->addDecorator(b);
    // The same decorator may be listed twice. The list a, b, a loses its first a below and becomes
    // b, a, so each is called once by paintAll.
    manager->addDecorator(a);
    manager->removeDecorator(a); // the first entry only
    EXPECT_EQ(2, manager->decoratorCount());
    EXPECT_TRUE(manager->contains(a.get()));
    paintAll(*manager);
    EXPECT_EQ(1, a->calls);
    EXPECT_EQ(1, b->calls);
    manager->removeAll();
    EXPECT_FALSE(manager->contains(b.get()));
}

TEST_F(Decoration, LetterboxBlackensTheBandsOnly)
{
    // At half scale the 40 by 30 frame takes 20 by 15 pixels of the viewport, leaving 20 columns
    // and 15 rows to share between the bands.
    zoom->setScaleFactor(0.5);
    zoom->scrollTo(0, 0); // the wider view is centred on the frame
    auto manager = createDecorationManager(nullptr, kDecorationSession);
    auto letterbox = std::make_shared<LetterboxDecorator>();
    letterbox->setSessionId(kDecorationSession);
    manager->addDecorator(letterbox);
    paintAll(*manager);
    // The desktop shows at local (10..29, 7..21).
    Rectangle picture = zoom->frameRect();
    // The mapping changes the rectangle in place, so picture holds local coordinates from here on.
    zoom->mapRectToLocal(picture);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inside = picture.contains(Utilities::Pixel::Point(x, y));
            if (!inside) {
                ASSERT_EQ(0xFF000000u, at(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(px(frame, 0, 0) & 0xFFFFFFu, at(picture.left, picture.top) & 0xFFFFFFu);

    // A desktop that fills the viewport exactly gets no bands.
    zoom->setScale(1.0, Utilities::Pixel::Point(0, 0));
    paintAll(*manager);
    EXPECT_EQ(px(frame, 0, 0) & 0xFFFFFFu, at(0, 0) & 0xFFFFFFu);
    // The frame's last pixel is 0x1D27, not black, so even a one pixel band along the right or
    // bottom edge would fail here.
    EXPECT_EQ(px(frame, 39, 29) & 0xFFFFFFu, at(39, 29) & 0xFFFFFFu);
}

TEST_F(Decoration, TintThroughAWidgetGrab)
{
    // A widget paints through the chain; grab() shows the tinted picture.
    class View : public QWidget
    {
    public:
        // The manager needs the widget and the widget needs the manager, so the view keeps a
        // reference to the caller's pointer, which is filled in once the manager exists.
        View(DecorationManager*& m, Bitmap& f) : manager(m), frameBuffer(f) { setAttribute(Qt::WA_OpaquePaintEvent); }
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            manager->paintAll(frameBuffer, painter);
        }
        DecorationManager*& manager;
        Bitmap& frameBuffer;
    };
    DecorationManager* raw = nullptr;
    View view(raw, frame);
    view.resize(40, 30);
    auto manager = createDecorationManager(&view, kDecorationSession);
    // This must be set before anything makes the view paint, because paintEvent uses the pointer
    // without a check.
    raw = manager.get();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            px(frame, x, y) = 0xFF000000u; // black
    manager->addDecorator(std::make_shared<AlphaDecorator>(0.5f, 128, 128, 128));
    // grab() renders the widget by calling paintEvent at once, without it ever being shown. Black
    // becomes 0 * 0.5 + 128 * 0.5 = 64.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(qRgb(64, 64, 64), shot.pixel(20, 15));
}

TEST(Colorizer, MarksBlendOverTheFrameAndAreRestored)
{
    DIBBitmap frame(20, 20, 32);
    // The frame is black and the window blue, so any blue left in a marked pixel would mean that
    // the mark was blended over the window instead of the frame.
    Colorizer colorizer(20, 20, false);
    QImage window(20, 20, QImage::Format_RGB32);
    window.fill(0xFF0000FFu);
    {
        QPainter painter(&window);
        colorizer.paint(painter, frame); // no marks: nothing drawn
    }
    EXPECT_EQ(0xFF0000FFu, window.pixel(5, 5));
    colorizer.markModified(4, 4, 6, 6);
    // The arguments are a position and a size: this mark covers 12..14, and the modified one
    // covers 4..9.
    colorizer.markCopied(12, 12, 3, 3);
    {
        QPainter painter(&window);
        colorizer.paint(painter, frame);
    }
    // reset drops the marks but the colorizer still knows where it last painted, which the next
    // paint needs to put the frame back there.
    colorizer.reset();
    EXPECT_EQ(qRgb(0xE5, 0, 0), window.pixel(4, 4)); // frame colour over black
    EXPECT_EQ(qRgb(0x7F, 0, 0), window.pixel(6, 6));
    EXPECT_EQ(qRgb(0, 0x7F, 0), window.pixel(13, 13));
    {
        QPainter painter(&window);
        colorizer.paint(painter, frame); // restores the marked area only
    }
    EXPECT_EQ(qRgb(0, 0, 0), window.pixel(6, 6));
    EXPECT_EQ(0xFF0000FFu, window.pixel(2, 2));
}
