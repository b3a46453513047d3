#pragma once
// The session's frame buffer model as the stream adapters see it: forwards
// every call to the display model, writing pixels at byte offsets under the
// model's mutex.
#include "video/IDisplayModel.h"

namespace Receiver {

class DisplayModel;

class DisplayModelAdapter : public IDisplayModel
{
public:
    explicit DisplayModelAdapter(DisplayModel& model) : m_model(model) {}

    int width() override;
    int height() override;
    int bufferSize() override;
    void lock() override;
    void unlock() override;
    void setResolution(int width, int height) override;
    // Writes that do not fit inside the frame buffer are dropped whole.
    void writePixels(const uint8_t* source, int length, int offset) override;
    void modify(int x, int y, int width, int height) override;
    void addDirtyRect(int x, int y, int width, int height) override;
    void endUpdate() override;
    void setCursorPosition(int x, int y) override;
    void postCursorShape(const Cursors::ICursorShapeData& shape) override;

private:
    DisplayModel& m_model;
};

} // namespace Receiver
