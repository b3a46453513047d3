/*
 * Draws text in OpenGL from display lists that hold one bitmap per character, with Qt supplying
 * the glyphs and the measurements. Drawing formats the text, sets the raster position and calls
 * the lists by character code. The default font belongs to a GLContext and is built at its first
 * use, while other fonts are allocated singly or through a cache keyed by context, face and size.
 * Making, calling and deleting lists needs the right GL context to be current; measuring does not.
 * The rest creates and destroys helper contexts and draws on Qt paint devices.
 */
#include "muvra/monitor/TextDrawing.h"

#include "muvra/monitor/GlDriverRetention.h"
#include "muvra/monitor/GuiThreadCall.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>
#include <QWindow>

#include <cstdarg>
#include <cstdio>
#include <strings.h>

namespace kvGraphics {

namespace {

const int kCharacters = 128;

// Qt rejects pixel sizes below 1, so these become 1. Antialiasing is off because the glyphs end up
// as 1-bit bitmaps.
QFont makeFont(const std::string& faceName, int32_t size, QFont::Weight weight)
{
    QFont font(QString::fromStdString(faceName));
    font.setPixelSize(size > 0 ? size : 1);
    font.setWeight(weight);
    font.setStyleHint(QFont::TypeWriter, QFont::PreferBitmap);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The font the default-font functions measure with, also before its lists exist.
QFont defaultFont(const GLContext* context)
{
    if (context && context->font)
        return *context->font;
    // Must name the same face, size and weight as ensureDefaultFont(), or sizes measured before
    // the first drawing would differ from the text drawn later.
    return makeFont("courier", 10, QFont::Normal);
}

// Rasterises the characters 0 to 127 as 1-bit bitmaps into the lists.
void buildCharacterLists(const QFont& font, GLuint base)
{
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    const int descent = metrics.descent();
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows below are padded to whole bytes, not to the 4 bytes OpenGL assumes by default. The
    // former alignment is put back at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int code = 0; code < kCharacters; ++code) {
        const QChar character(static_cast<char16_t>(code));
        // Control characters get no width, so their lists draw nothing and do not move the
        // position.
        const int advance = code < 32 ? 0 : metrics.horizontalAdvance(character);
        const int width = advance > 0 ? advance : 0;
        std::vector<GLubyte> bits;
        // Rounds up to whole bytes: a width of 6 takes 1 byte a row, a width of 9 takes 2.
        const int rowBytes = (width + 7) / 8;
        if (width > 0 && height > 0) {
            QImage image(width, height, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(0, metrics.ascent(), QString(character));
            painter.end();
            bits.assign(static_cast<size_t>(rowBytes) * height, 0);
            for (int row = 0; row < height; ++row) {
                // Bitmaps run from the bottom row up.
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(height - 1 - row));
                for (int column = 0; column < width; ++column)
                    if (qGray(line[column]) >= 128)
                        bits[row * rowBytes + column / 8] |= static_cast<GLubyte>(0x80 >> (column % 8));
            }
        }
        glNewList(base + code, GL_COMPILE);
        // The descent as origin puts the baseline on the raster position, and the advance moves
        // that position on to the next character. An empty glyph passes a size of zero and no
        // data.
        glBitmap(bits.empty() ? 0 : width, bits.empty() ? 0 : height, 0, static_cast<GLfloat>(descent),
                 static_cast<GLfloat>(advance), 0, bits.empty() ? nullptr : bits.data());
        glEndList();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Does its work once per context, with the list base as the mark that the font is ready; it is
// stored last, after the lists are filled. The lists go into the GL context that is current, so
// that must be the one passed in.
void ensureDefaultFont(GLContext* context)
{
    if (context->fontListBase)
        return;
    const GLuint base = glGenLists(kCharacters);
    if (!base)
        throw "Graphics: Could not allocate the necessary bitmaplist.\nPerhaps this was incorrectly attempted between "
              "glBegin and glEnd?";
    if (!context->font)
        context->font = new QFont(makeFont("courier", 10, QFont::Normal));
    buildCharacterLists(*context->font, base);
    context->fontListBase = base;
}

// Text keeps its pixel size whatever the zoom, because bitmaps are placed in window coordinates.
// If the start point is clipped, OpenGL marks the raster position invalid and the whole text is
// missing.
void drawWithLists(GLuint base, const QFont& font, float x, float y, float z, bool centred, const char* text)
{
    glRasterPos3f(x, y, z);
    if (centred) {
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(QString::fromLatin1(text));
        const int height = metrics.height();
        // Moves the raster position by half the extent in window coordinates.
        glBitmap(0, 0, 0, 0, -width / 2.0f, -height / 2.0f, nullptr);
    }
    // Saves the list base, so that a caller's own use of glCallLists is not disturbed.
    glPushAttrib(GL_LIST_BIT);
    glListBase(base);
    glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
}

// Formats the text into a buffer of 1024 characters and draws it; a text
// that does not fit throws tooLong.
__attribute__((format(printf, 8, 0))) void drawFormatted(GLuint base, const QFont& font, float x, float y, float z,
                                                         bool centred, const char* tooLong, const char* format,
                                                         va_list arguments)
{
    char buffer[1024];
    const int length = vsnprintf(buffer, sizeof buffer, format, arguments);
    // vsnprintf returns the length the whole text needs, without the terminator. The longest text
    // that fits therefore has 1023 characters; a negative result is a formatting error and is
    // thrown the same way.
    if (length < 0 || length >= static_cast<int>(sizeof buffer))
        throw tooLong;
    drawWithLists(base, font, x, y, z, centred, buffer);
}

} // namespace

// Text that may contain a percent sign has to be passed through "%s". The lists are prepared
// before va_start, so a failure there leaves no argument list to close; later failures pass
// through the handler, which closes it.
void drawText(GLContext* context, float x, float y, float z, bool centred, const char* format, ...)
{
    if (!format)
        throw "drawText: Can't draw null string.";
    ensureDefaultFont(context);
    va_list arguments;
    va_start(arguments, format);
    try {
        drawFormatted(context->fontListBase, *context->font, x, y, z, centred, "drawText: Text too long.", format,
                      arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

// Takes a font filled by glAllocateFont() and, unlike drawText(), does not build a missing one but
// throws.
void glDrawText(GLContext*, const Font* font, float x, float y, float z, bool centred, const char* format, ...)
{
    if (!format)
        throw "kvGraphics::glDrawText: Can't draw null string.";
    if (!font || !font->listBase || !font->font)
        throw "kvGraphics::glDrawText: Font structure NULL or contains NULL.";
    va_list arguments;
    va_start(arguments, format);
    try {
        drawFormatted(font->listBase, *font->font, x, y, z, centred, "kvGraphics::glDrawText: Text too long.", format,
                      arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
}

// The font passed in must not hold anything, as its fields are overwritten without being freed.
// They are set after the lists have been obtained, so a failure there leaves it unchanged. The
// caller releases it with glFreeFont().
void glAllocateFont(GLContext*, Font& font, const std::string& faceName, int32_t size)
{
    const GLuint base = glGenLists(kCharacters);
    if (!base)
        throw "kvGraphics::glAllocateFont: Could not allocate the necessary bitmaplist.\nPerhaps this was incorrectly "
              "attempted between glBegin and glEnd?";
    font.font = new QFont(makeFont(faceName, size, QFont::DemiBold));
    font.listBase = base;
    buildCharacterLists(*font.font, base);
}

// Clearing both fields makes a second call harmless. The context the lists were made in must be
// current.
void glFreeFont(Font& font)
{
    if (font.listBase)
        glDeleteLists(font.listBase, kCharacters);
    font.listBase = 0;
    delete font.font;
    font.font = nullptr;
}

int32_t glTextDescent(GLContext* context, const Font* font)
{
    const QFontMetrics metrics(font && font->font ? *font->font : defaultFont(context));
    return metrics.descent();
}

// Falls back to the default font when none is given. The height is that of the font, so an empty
// text has width 0 but the full height.
void textExtent(GLContext* context, const std::string& text, int32_t& width, int32_t& height, const Font* font)
{
    const QFontMetrics metrics(font && font->font ? *font->font : defaultFont(context));
    width = metrics.horizontalAdvance(QString::fromStdString(text));
    height = metrics.height();
}

// The context is part of the key because list numbers belong to the GL context they were made in.
// The cache owns the returned font, which stays valid until freeFonts() is called for that
// context.
Font* getFont(GLContext* context, const std::string& faceName, int32_t size, FontCache& cache)
{
    for (FontCacheEntry& entry : cache) {
        if (entry.context == context && entry.faceName == faceName && entry.size == size) {
            if (entry.font)
                return entry.font;
            break;
        }
    }
    Font* font = new Font;
    try {
        glAllocateFont(context, *font, faceName, size);
    } catch (...) {
        delete font;
        throw;
    }
    cache.push_back(FontCacheEntry{context, faceName, size, font});
    return font;
}

// Must run with the context current and before it is destroyed, since the lists are deleted
// through OpenGL. erase() yields the next entry, so the iterator is not advanced in that branch.
void freeFonts(GLContext* context, FontCache& cache)
{
    for (auto entry = cache.begin(); entry != cache.end();) {
        if (entry->context != context) {
            ++entry;
            continue;
        }
        if (entry->font) {
            glFreeFont(*entry->font);
            delete entry->font;
        }
        entry = cache.erase(entry);
    }
}

void drawLabel(GLContext* context, const Label& label, FontCache& cache)
{
    glDisable(GL_TEXTURE_2D);
    int32_t textWidth = 0, textHeight = 0;
    textExtent(context, label.text, textWidth, textHeight);
    const bool minimum = textWidth < label.minWidth || textHeight < label.minHeight;
    const int32_t boxWidth = minimum ? label.minWidth : textWidth;
    const int32_t boxHeight = minimum ? label.minHeight : textHeight;
    const float x = static_cast<float>(label.x), y = static_cast<float>(label.y), z = static_cast<float>(label.z);
    glColor4ubv(label.backgroundColor);
    glBegin(GL_QUADS);
    glVertex3f(x, y, z);
    glVertex3f(x, y - boxHeight, z);
    glVertex3f(x + boxWidth, y - boxHeight, z);
    glVertex3f(x + boxWidth, y, z);
    glEnd();
    // The colour has to be set before the text call, because glRasterPos takes over the colour
    // current at that moment.
    glColor4ubv(label.textColor);
    float textX = x, textY = y;
    int32_t height = boxHeight;
    if (minimum) {
        textX += (label.minWidth - textWidth) / 2.0f;
        textY += (textHeight - label.minHeight) / 2.0f;
        height = textHeight;
    }
    const Font* font = getFont(context, label.faceName, label.fontSize, cache);
    // The baseline lies one descent above the lower edge of the text; y runs upwards here. With y
    // = 100, a minimum height of 20, a text height of 12 and a descent of 3, textY is 96 and the
    // baseline 87. The text then fills 84 to 96 in a box from 80 to 100.
    glDrawText(context, font, textX, textY + glTextDescent(context) - height, z, false, "%s", label.text.c_str());
    glEnable(GL_TEXTURE_2D);
}

// Asks the given context, or a temporary helper when there is none. The result is empty if the
// context cannot be made current.
std::string getVendor(GLContext* context)
{
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    std::string vendor;
    if (context && context->glContext) {
        QSurface* surface = context->window ? static_cast<QSurface*>(context->window)
                                            : static_cast<QOffscreenSurface*>(context->offscreenSurface);
        if (context->glContext->makeCurrent(surface)) {
            const GLubyte* text = glGetString(GL_VENDOR);
            vendor = text ? reinterpret_cast<const char*>(text) : "";
        }
    } else {
        GLContext helper;
        createHelperContext(helper);
        if (helper.glContext->makeCurrent(static_cast<QOffscreenSurface*>(helper.offscreenSurface))) {
            const GLubyte* text = glGetString(GL_VENDOR);
            vendor = text ? reinterpret_cast<const char*>(text) : "";
            helper.glContext->doneCurrent();
        }
        destroyContext(helper);
    }
    // Puts back the context and surface that were current on entry; if there were none, leaves
    // none current.
    if (previous)
        previous->makeCurrent(previousSurface);
    else if (QOpenGLContext::currentContext())
        QOpenGLContext::currentContext()->doneCurrent();
    return vendor;
}

// Qt wants offscreen surfaces created and destroyed on the GUI thread, so those steps are sent
// there, while the GL context is created on the calling thread. The fields are filled at the end,
// so a failure leaves the caller's structure unchanged. The new context is not made current.
void createHelperContext(GLContext& context)
{
    GlDriverRetention::keepLoadedForLeakCheck();
    QOffscreenSurface* surface = nullptr;
    GuiThreadCall::runAndWait([&surface]() {
        surface = new QOffscreenSurface;
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGL);
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
        surface->setFormat(format);
        surface->create();
    });
    if (!surface)
        throw "createHelperContext: couldn't create helper window\n";
    auto* glContext = new QOpenGLContext;
    glContext->setFormat(surface->format());
    if (!glContext->create()) {
        delete glContext;
        GuiThreadCall::runAndWait([surface]() { delete surface; });
        throw "Graphics: Could not find suitable pixel format.";
    }
    context.glContext = glContext;
    context.offscreenSurface = surface;
    context.window = nullptr;
}

// Releases the GL context before the surface it may be current on. The list number is merely
// forgotten, as the lists of an unshared context go with it. The window is left alone, and a
// second call finds nothing to do.
void destroyContext(GLContext& context)
{
    if (context.glContext) {
        if (QOpenGLContext::currentContext() == context.glContext)
            context.glContext->doneCurrent();
        delete context.glContext;
        context.glContext = nullptr;
    }
    delete context.font;
    context.font = nullptr;
    context.fontListBase = 0;
    if (context.offscreenSurface) {
        auto* surface = static_cast<QOffscreenSurface*>(context.offscreenSurface);
        context.offscreenSurface = nullptr;
        GuiThreadCall::runAndWait([surface]() { delete surface; });
    }
}

void gdiDrawText(QPaintDevice* device, Point point, const std::string& text)
{
    QPainter painter(device);
    const QString string = QString::fromStdString(text);
    const QFontMetrics metrics(painter.font());
    const int width = metrics.horizontalAdvance(string);
    // Centres the text on the point, while QPainter expects the baseline. For the point (100, 50),
    // width 40, height 13 and ascent 10, the text starts at x = 80 with its baseline at 50 - 6 +
    // 10 = 54.
    painter.drawText(point.x - width / 2, point.y - metrics.height() / 2 + metrics.ascent(), string);
}

void gdiPolyline(QPaintDevice* device, const std::vector<Point>& points)
{
    QPolygon polygon;
    for (const Point& point : points)
        polygon << QPoint(point.x, point.y);
    // The line stays open: the last point is not joined to the first. Qt allows one active painter
    // per device, so the caller must not have one open on it.
    QPainter painter(device);
    painter.drawPolyline(polygon);
}

// Unlike destroyContext(), this deletes the lists themselves, so the context must be current. It
// remains usable: the next drawText() builds the font again.
void releaseDefaultFont(GLContext& context)
{
    if (context.fontListBase)
        glDeleteLists(context.fontListBase, kCharacters);
    context.fontListBase = 0;
    delete context.font;
    context.font = nullptr;
}

} // namespace kvGraphics
