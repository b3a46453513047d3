/*
 * Copies finished images into the session's display model. updateResolution stores the image size
 * and resizes the model, and updateData depends on it: with the initial 0x0 no pixels are copied.
 * The rows are written under the model's lock; the change notices and endUpdate follow after it is
 * released.
 */
#include "video/VideoStreamAdapter.h"

#include "core/Log.h"

#include <algorithm>
#include <mutex>

namespace Receiver {

VideoStreamAdapter::VideoStreamAdapter(IStreamAdapterSession* session) : session(session)
{
    QX_LOG_DEBUG("VideoStreamAdapter::ctor");
}

VideoStreamAdapter::~VideoStreamAdapter()
{
    QX_LOG_DEBUG("VideoStreamAdapter::dtor");
}

void VideoStreamAdapter::updateResolution(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
    session->getDisplayModel()->setResolution(width, height);
}

void VideoStreamAdapter::updateData(const uint8_t* data, int32_t size)
{
    IDisplayModel* model = session->getDisplayModel();
    if (auto statistics = session->getConnectionStatisticsProvider()) {
        statistics->updateBytesReceived();
        statistics->updateBytesSent();
        statistics->addUncompressedBytes(model->width() * model->height() * 3);
        statistics->addFrames(1);
    }
    const int64_t imageWidth = std::max<int32_t>(m_width, 0);
    const int64_t imageHeight = std::max<int32_t>(m_height, 0);
    {
        std::lock_guard<IDisplayModel> lock(*model);
        const int64_t modelWidth = model->width();
        const int64_t modelHeight = model->height();
        // The image's rows are padded to a common stride; the model's rows
        // are not. Copy row by row, as far as both reach.
        int64_t stride = imageWidth * 4;
        // A 100x50 image in 25600 bytes has a stride of 25600 / 50 = 512 instead of 400. A size
        // that does not divide evenly keeps the unpadded stride.
        if (imageHeight > 0 && size % imageHeight == 0 && size / imageHeight >= stride)
            stride = size / imageHeight;
        const int64_t rowBytes = std::min(imageWidth, modelWidth) * 4;
        // The third limit is the number of whole strides in the data, so a short buffer is not
        // read past its end; the stride test avoids dividing by zero.
        const int64_t rows = stride > 0 ? std::min({imageHeight, modelHeight, int64_t(size) / stride}) : 0;
        if (imageWidth > modelWidth || imageHeight > modelHeight)
            QX_LOG_DEBUG("VideoStreamAdapter::updateData - data size is bigger than DisplayModel size");
        if (rowBytes > 0 && stride == rowBytes && rowBytes == modelWidth * 4) {
            // The rows lie back to back on both sides: one copy.
            if (rows > 0)
                model->writePixels(data, int(rows * rowBytes), 0);
        } else {
            // With that stride of 512 and a model 80 pixels wide, row 2 copies 320 bytes from
            // offset 1024 to offset 640.
            for (int64_t row = 0; row < rows && rowBytes > 0; ++row)
                model->writePixels(data + row * stride, int(rowBytes), int(row * modelWidth * 4));
        }
    }
    const int width = model->width();
    const int height = model->height();
    model->modify(0, 0, width, height);
    model->addDirtyRect(0, 0, width, height);
    model->endUpdate();
}

} // namespace Receiver
