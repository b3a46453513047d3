#pragma once
// Renders one thumbnail off the GUI thread: copies the display model's frame
// under the model's mutex (a resolution change replaces the buffer), scales
// the copy smoothly to the thumbnail size and posts the result to the
// thumbnail as a ThumbBuilderDone event.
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

    // The frame as a 32-bit image (black when the frame is not 32-bit).
    static QImage copyFrame(DisplayModel& model);
    // The copy scaled to the size, aspect ignored, smoothly.
    static QImage render(DisplayModel& model, QSize size);

protected:
    void run() override;

private:
    DisplayModel* m_model;
    QObject* m_notify;
    QSize m_size;
};

} // namespace Receiver
