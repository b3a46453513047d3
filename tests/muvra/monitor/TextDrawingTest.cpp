// The window layer's text and drawing helpers: labels and bitmap fonts drawn
// in a helper context into a framebuffer of the test's own and read back, the
// font measures and cache, the texts thrown on bad calls, the vendor query
// from any thread, and the painter fall-backs on a plain image.
#include "RecordingWindow.h"

#include "muvra/monitor/GraphicsTypes.h"
#include "muvra/monitor/TextDrawing.h"
#include "support/EventLoop.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Named, so that unity batches do not mix these helpers with other files'.
namespace TextDrawingTest {
namespace {

using kvGraphics::GLContext;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The C string a call throws; "" when it throws nothing.
std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const char* text) {
        return text;
    }
    return "";
}

struct Rgb
{
    unsigned char r, g, b;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

// A helper context made current on the test's thread, drawing into a
// framebuffer of kWidth x kHeight with pixel coordinates from the bottom left.
class HelperContextOnScreen : public ::testing::Test
{
protected:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 80;

    void SetUp() override
    {
        if (!onX11())
            GTEST_SKIP() << "needs an X display (platform is " << QGuiApplication::platformName().toStdString() << ")";
        kvGraphics::createHelperContext(context);
        ASSERT_TRUE(context.glContext->makeCurrent(static_cast<QOffscreenSurface*>(context.offscreenSurface)));
        gl.initializeOpenGLFunctions();
        gl.glGenFramebuffers(1, &m_framebuffer);
        gl.glGenRenderbuffers(1, &m_colour);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
        ASSERT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        QxTest::setPixelProjection(kWidth, kHeight);
        clear();
    }

    void TearDown() override
    {
        // Nothing to free when the set-up skipped before making a context.
        if (context.glContext) {
            kvGraphics::freeFonts(&context, cache);
            kvGraphics::releaseDefaultFont(context);
            if (m_framebuffer) {
                gl.glBindFramebuffer(GL_FRAMEBUFFER, context.glContext->defaultFramebufferObject());
                gl.glDeleteFramebuffers(1, &m_framebuffer);
                gl.glDeleteRenderbuffers(1, &m_colour);
            }
            kvGraphics::destroyContext(context);
        }
    }

    void clear()
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The framebuffer's pixels, row 0 at the bottom.
    std::vector<Rgb> readPixels()
    {
        glFinish();
        std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<Rgb> pixels;
        for (size_t i = 0; i < rgba.size(); i += 4)
            pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
        return pixels;
    }

    static Rgb at(const std::vector<Rgb>& pixels, int x, int y) { return pixels[static_cast<size_t>(y) * kWidth + x]; }

    GLContext context;
    QOpenGLFunctions gl;
    kvGraphics::FontCache cache;

private:
    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
};

// A label: its box in the background colour, as large as the text or as its
// minimum when the text is smaller, with the top left corner at (x, y); the
// text in its colour inside the box, centred in a minimum box.
struct LabelCase
{
    const char* name;
    const char* text;
    int minWidth, minHeight;
};

class DrawLabelOnScreen : public HelperContextOnScreen, public ::testing::WithParamInterface<LabelCase>
{
};

TEST_P(DrawLabelOnScreen, FillsItsBoxAndDrawsTheTextInside)
{
    const LabelCase& c = GetParam();
    const Rgb background{0, 0, 255}, ink{255, 255, 0}, clearColour{0, 0, 0};
    kvGraphics::Label label;
    label.text = c.text;
    label.x = 20;
    label.y = 60;
    label.minWidth = c.minWidth;
    label.minHeight = c.minHeight;
    const uint8_t backgroundColour[4] = {0, 0, 255, 255};
    const uint8_t textColour[4] = {255, 255, 0, 255};
    std::memcpy(label.backgroundColor, backgroundColour, 4);
    std::memcpy(label.textColor, textColour, 4);
    label.faceName = "courier";
    label.fontSize = 10;
    kvGraphics::drawLabel(&context, label, cache);

    int textWidth = 0, textHeight = 0;
    kvGraphics::textExtent(&context, label.text, textWidth, textHeight);
    const bool minimum = textWidth < c.minWidth || textHeight < c.minHeight;
    const int boxWidth = minimum ? c.minWidth : textWidth;
    const int boxHeight = minimum ? c.minHeight : textHeight;
    const std::vector<Rgb> pixels = readPixels();
    int inkPixels = 0, inkLeft = kWidth, inkRight = -1, stray = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb pixel = at(pixels, x, y);
            const bool inBox = x >= label.x && x < label.x + boxWidth && y >= label.y - boxHeight && y < label.y;
            if (!inBox) {
                stray += !(pixel == clearColour);
                continue;
            }
            if (pixel == ink) {
                ++inkPixels;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            } else {
                stray += !(pixel == background);
            }
        }
    EXPECT_EQ(stray, 0) << "pixels outside the box, or in it of neither colour";
    EXPECT_GT(inkPixels, 10);
    if (minimum) {
        // The text's middle lies at the box's middle (within a character's half).
        const double middle = (inkLeft + inkRight) / 2.0;
        EXPECT_NEAR(middle, label.x + boxWidth / 2.0, 4.0);
    }
    // The label's own font is cached once, and the texture state is back on.
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].faceName, "courier");
    EXPECT_EQ(cache[0].size, 10);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    kvGraphics::drawLabel(&context, label, cache);
    EXPECT_EQ(cache.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Labels, DrawLabelOnScreen,
                         ::testing::Values(LabelCase{"AsLargeAsItsText", "Latency 12.5", 0, 0},
                                           LabelCase{"TextWiderThanItsMinimum", "Latency 12.5", 10, 5},
                                           LabelCase{"MinimumBoxAroundAShortText", "Hi", 120, 30}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

TEST_F(HelperContextOnScreen, AllocatedFontsAreSemiboldAndMeasureAsTheirFace)
{
    kvGraphics::Font font;
    kvGraphics::glAllocateFont(&context, font, "courier", 14);
    ASSERT_NE(font.listBase, 0u);
    ASSERT_NE(font.font, nullptr);
    EXPECT_EQ(font.font->weight(), QFont::DemiBold);
    EXPECT_EQ(font.font->pixelSize(), 14);
    const QFontMetrics metrics(*font.font);
    int width = 0, height = 0;
    kvGraphics::textExtent(&context, "abcd", width, height, &font);
    EXPECT_EQ(width, metrics.horizontalAdvance(QStringLiteral("abcd")));
    EXPECT_EQ(height, metrics.height());
    EXPECT_EQ(kvGraphics::glTextDescent(&context, &font), metrics.descent());

    // Without a font: the default face, 10 pixels, normal weight.
    QFont defaultFace(QStringLiteral("courier"));
    defaultFace.setPixelSize(10);
    defaultFace.setStyleHint(QFont::TypeWriter, QFont::PreferBitmap);
    defaultFace.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics defaultMetrics(defaultFace);
    kvGraphics::textExtent(&context, "", width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, defaultMetrics.height());
    EXPECT_EQ(kvGraphics::glTextDescent(&context), defaultMetrics.descent());

    // The font's lists draw: lit pixels where the text goes.
    glColor3ub(255, 255, 255);
    kvGraphics::glDrawText(&context, &font, 10, 30, 0, false, "%s", "WWW");
    const std::vector<Rgb> pixels = readPixels();
    int lit = 0;
    for (const Rgb& pixel : pixels)
        lit += pixel.r > 128;
    EXPECT_GT(lit, 10);
    kvGraphics::glFreeFont(font);
    EXPECT_EQ(font.listBase, 0u);
    EXPECT_EQ(font.font, nullptr);
}

TEST_F(HelperContextOnScreen, TheCacheKeepsOneFontPerContextFaceAndSizeAndFreesOnlyTheContextsOwn)
{
    kvGraphics::Font* first = kvGraphics::getFont(&context, "courier", 12, cache);
    EXPECT_EQ(kvGraphics::getFont(&context, "courier", 12, cache), first);
    kvGraphics::Font* larger = kvGraphics::getFont(&context, "courier", 16, cache);
    EXPECT_NE(larger, first);
    EXPECT_EQ(cache.size(), 2u);
    // Another context's entry (without a font of its own here) stays.
    GLContext other;
    cache.push_back(kvGraphics::FontCacheEntry{&other, "courier", 12, nullptr});
    kvGraphics::freeFonts(&context, cache);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].context, &other);
    cache.clear();
}

TEST_F(HelperContextOnScreen, BadCallsThrowTheirTexts)
{
    const std::string tooLong(1024, 'x');
    kvGraphics::Font none;
    kvGraphics::Font font;
    kvGraphics::glAllocateFont(&context, font, "courier", 10);
    struct Case
    {
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"drawText: Can't draw null string.", [&] { kvGraphics::drawText(&context, 0, 0, 0, false, nullptr); }},
        {"drawText: Text too long.",
         [&] { kvGraphics::drawText(&context, 0, 0, 0, false, "%s", tooLong.c_str()); }},
        {"kvGraphics::glDrawText: Can't draw null string.",
         [&] { kvGraphics::glDrawText(&context, &font, 0, 0, 0, false, nullptr); }},
        {"kvGraphics::glDrawText: Font structure NULL or contains NULL.",
         [&] { kvGraphics::glDrawText(&context, nullptr, 0, 0, 0, false, "%s", "x"); }},
        {"kvGraphics::glDrawText: Font structure NULL or contains NULL.",
         [&] { kvGraphics::glDrawText(&context, &none, 0, 0, 0, false, "%s", "x"); }},
        {"kvGraphics::glDrawText: Text too long.",
         [&] { kvGraphics::glDrawText(&context, &font, 0, 0, 0, false, "%s", tooLong.c_str()); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.call), c.text);
    // 1023 characters still fit.
    EXPECT_EQ(thrownText([&] {
                  kvGraphics::drawText(&context, 0, 0, 0, false, "%s", tooLong.substr(1).c_str());
              }),
              "");
    kvGraphics::glFreeFont(font);
}

// The vendor of a given context equals the helper's; asking leaves the
// caller's current context current, and a thread without one without one.
TEST_F(HelperContextOnScreen, TheVendorIsReadOnAnyThreadAndTheCurrentContextStays)
{
    const std::string own = kvGraphics::getVendor(&context);
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(kvGraphics::getVendor(), own);
    EXPECT_EQ(QOpenGLContext::currentContext(), context.glContext);

    std::string fromThread;
    bool currentAfter = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fromThread = kvGraphics::getVendor();
        currentAfter = QOpenGLContext::currentContext() != nullptr;
        done = true;
    });
    // The helper's surface is made on this (the GUI) thread.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromThread, own);
    EXPECT_FALSE(currentAfter);
    EXPECT_EQ(QOpenGLContext::currentContext(), context.glContext);
}

// The painter fall-backs: text centred on the point, and a polyline through
// the points, on any paint device.
TEST(PainterFallbacksTest, TextIsCentredOnThePointAndThePolylineRunsThroughThePoints)
{
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    kvGraphics::Point centre;
    centre.x = 100;
    centre.y = 30;
    kvGraphics::gdiDrawText(&image, centre, "MMMMMM");
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_NEAR((left + right) / 2.0, 100.0, 4.0);
    EXPECT_NEAR((top + bottom) / 2.0, 30.0, 6.0);

    QImage lines(200, 60, QImage::Format_RGB32);
    lines.fill(Qt::white);
    std::vector<kvGraphics::Point> points(3);
    points[0].x = 10;
    points[0].y = 10;
    points[1].x = 190;
    points[1].y = 10;
    points[2].x = 190;
    points[2].y = 50;
    kvGraphics::gdiPolyline(&lines, points);
    for (const QPoint& on : {QPoint(11, 10), QPoint(100, 10), QPoint(189, 10), QPoint(190, 30), QPoint(190, 49)})
        EXPECT_LT(qGray(lines.pixel(on)), 128) << on.x() << "," << on.y();
    for (const QPoint& off : {QPoint(100, 30), QPoint(10, 50), QPoint(100, 11)})
        EXPECT_EQ(lines.pixel(off), qRgb(255, 255, 255)) << off.x() << "," << off.y();
}

} // namespace
} // namespace TextDrawingTest
