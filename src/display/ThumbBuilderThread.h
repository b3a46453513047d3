#pragma once
// Renders one thumbnail off the GUI thread: scales the display model's frame
// smoothly to the thumbnail size with the model's mutex held (a resolution
// change replaces the buffer, the decoder writes into it) and posts the
// result to the thumbnail as a ThumbBuilderDone event.
#include <QImage>
#include <QSize>
#include <QThread>

namespace Receiver {

class DisplayModel;

class ThumbBuilderThread : public QThread
{
    Q_OBJECT
public:
    ThumbBuilderThread(DisplayModel* model, QObject* notify, QSize size);

    // The frame scaled to the size, aspect ignored, smoothly (black when
    // the frame is not 32-bit).
    static QImage render(DisplayModel& model, QSize size);

protected:
    void run() override;

private:
    DisplayModel* m_model;
    QObject* m_notify;
    QSize m_size;
};

} // namespace Receiver
