#include "display/ThumbBuilderThread.h"

#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/ThumbBuilderDone.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace Receiver {

ThumbBuilderThread::ThumbBuilderThread(DisplayModel* model, QObject* notify, QSize size)
    : m_model(model)
    , m_notify(notify)
    , m_size(size)
{
}

QImage ThumbBuilderThread::copyFrame(DisplayModel& model)
{
    QMutexLocker lock(&model.mutex());
    const Utilities::Bitmap& frame = model.frameBuffer();
    const int width = frame.width();
    const int height = frame.height();
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    if (frame.bitsPerPixel() != 32 || !frame.data()) {
        image.fill(Qt::black);
        return image;
    }
    const size_t rowBytes = std::min<size_t>(static_cast<size_t>(width) * 4, static_cast<size_t>(image.bytesPerLine()));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), frame.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.rowBytes()),
                    rowBytes);
    return image;
}

QImage ThumbBuilderThread::render(DisplayModel& model, QSize size)
{
    const QImage frame = copyFrame(model);
    if (frame.isNull() || size.isEmpty())
        return QImage();
    return frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ThumbBuilderThread::run()
{
    QCoreApplication::postEvent(m_notify, new ThumbBuilderDone(m_model ? render(*m_model, m_size) : QImage()));
}

} // namespace Receiver
