#pragma once
// Text in an OpenGL scene through bitmap fonts held in display lists, and a
// few drawing helpers. Unless said otherwise the functions expect the
// context's rendering context to be current (window callbacks). Failures
// throw C strings with fixed texts.
#include "muvra/monitor/GraphicsTypes.h"

#include <string>
#include <vector>

class QPaintDevice;

namespace kvGraphics {

// Draws with the context's default font ("courier", 10 px, normal weight),
// made on first use. centred: the text's middle at (x, y, z).
void drawText(GLContext* context, float x, float y, float z, bool centred, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void glDrawText(GLContext* context, const Font* font, float x, float y, float z, bool centred, const char* format,
                ...) __attribute__((format(printf, 7, 8)));
// A semibold font of the given pixel height as 128 display lists.
void glAllocateFont(GLContext* context, Font& font, const std::string& faceName, int32_t size);
void glFreeFont(Font& font);
// The descent of the font (the default font when null), in pixels.
int32_t glTextDescent(GLContext* context, const Font* font = nullptr);
// The text's width and height in pixels in the font (the default font when null).
void textExtent(GLContext* context, const std::string& text, int32_t& width, int32_t& height,
                const Font* font = nullptr);
Font* getFont(GLContext* context, const std::string& faceName, int32_t size, FontCache& cache);
void freeFonts(GLContext* context, FontCache& cache);
void drawLabel(GLContext* context, const Label& label, FontCache& cache);
// The vendor of the context's OpenGL, or of a helper context when null (any
// thread); the previously current context stays current.
std::string getVendor(GLContext* context = nullptr);
// A context of its own on a hidden offscreen surface, made on the calling
// thread; release it with destroyContext.
void createHelperContext(GLContext& context);
void destroyContext(GLContext& context);
// Paints text centred on the point, or a polyline, into the device.
void gdiDrawText(QPaintDevice* device, Point point, const std::string& text);
void gdiPolyline(QPaintDevice* device, const std::vector<Point>& points);

// The window layer's clean-up of the default font (context current).
void releaseDefaultFont(GLContext& context);

} // namespace kvGraphics
