#include "display/ThumbBuilderThread.h"

#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/ThumbBuilderDone.h"

#include <QCoreApplication>
#include <QMutexLocker>


namespace Receiver {

ThumbBuilderThread::ThumbBuilderThread(DisplayModel* model, QObject* notify, QSize size)
    : m_model(model)
    , m_notify(notify)
    , m_size(size)
{
}

QImage ThumbBuilderThread::render(DisplayModel& model, QSize size)
{
    if (size.isEmpty())
        return QImage();
    // Scaled straight from the frame buffer with the model's mutex held: the
    // buffer can be neither replaced nor written meanwhile, and no copy of
    // the whole frame is made.
    QMutexLocker lock(&model.mutex());
    const Utilities::Bitmap& frame = model.frameBuffer();
    if (frame.width() <= 0 || frame.height() <= 0)
        return QImage();
    if (frame.bitsPerPixel() != 32 || !frame.data()) {
        QImage black(size, QImage::Format_RGB32);
        black.fill(Qt::black);
        return black;
    }
    const QImage source(frame.data(), frame.width(), frame.height(), frame.rowBytes(), QImage::Format_RGB32);
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ThumbBuilderThread::run()
{
    QCoreApplication::postEvent(m_notify, new ThumbBuilderDone(m_model ? render(*m_model, m_size) : QImage()));
}

} // namespace Receiver

#include "moc_ThumbBuilderThread.cpp"
