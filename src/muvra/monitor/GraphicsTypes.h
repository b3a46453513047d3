#pragma once
// Plain records of the OpenGL window layer: a window's drawing resources, a
// bitmap font held in display lists, the font cache and a text label.
#include <cstdint>
#include <string>
#include <vector>

#include <GL/gl.h>

class QFont;
class QOpenGLContext;
class QWindow;

namespace kvGraphics {

// A window's drawing resources. The rendering context belongs to the thread
// that made it; every text function expects it to be current.
struct GLContext
{
    // The surface drawn on (the window, or a helper's offscreen surface).
    QWindow* window = nullptr;
    QOpenGLContext* glContext = nullptr;
    // First of the 128 display lists of the default font; 0 until first used.
    GLuint fontListBase = 0;
    // The default font; null until first used.
    QFont* font = nullptr;
    // A helper context's offscreen surface (null for windows).
    void* offscreenSurface = nullptr;
};

// A bitmap font: 128 consecutive display lists for the characters 0 to 127.
struct Font
{
    GLuint listBase = 0;
    QFont* font = nullptr;
};

struct FontCacheEntry
{
    GLContext* context = nullptr;
    std::string faceName;
    int32_t size = 0;
    Font* font = nullptr;
};

typedef std::vector<FontCacheEntry> FontCache;

struct Label
{
    std::string text;
    int32_t x = 0, y = 0, z = 0;
    uint8_t backgroundColor[4] = {0, 0, 0, 0};
    uint8_t textColor[4] = {255, 255, 255, 255};
    int32_t minWidth = 0, minHeight = 0;
    std::string faceName;
    int32_t fontSize = 0;
};

struct Point
{
    int32_t x = 0, y = 0;
};

} // namespace kvGraphics
