#pragma once
// What the stream adapters use of a session's frame buffer: a 32-bit frame
// of width × height pixels (rows of width × 4 bytes) behind a recursive
// lock, with its change notices and the remote cursor.
#include <cstdint>

namespace Cursors {
struct ICursorShapeData;
}

namespace Receiver {

class IDisplayModel
{
public:
    virtual ~IDisplayModel() = default;

    virtual int width() = 0;
    virtual int height() = 0;
    // Byte length of the frame buffer: width × height × 4.
    virtual int bufferSize() = 0;

    // The model's recursive lock (every operation below takes it too).
    virtual void lock() = 0;
    virtual void unlock() = 0;

    // Reallocates the frame for another size; announces the size always.
    virtual void setResolution(int width, int height) = 0;
    // Copies length bytes into the frame buffer from byte offset on.
    virtual void writePixels(const uint8_t* source, int length, int offset) = 0;
    virtual void modify(int x, int y, int width, int height) = 0;
    virtual void addDirtyRect(int x, int y, int width, int height) = 0;
    virtual void endUpdate() = 0;

    virtual void setCursorPosition(int x, int y) = 0;
    // Posts a copy of the shape to the model's GUI thread.
    virtual void postCursorShape(const Cursors::ICursorShapeData& shape) = 0;
};

} // namespace Receiver
