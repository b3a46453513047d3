#pragma once
// One display's thumbnail in the window-selection overlay: the scaled frame,
// a large number and the display's label. Its image is rendered by its own
// builder thread and appears when ready.
#include <QPixmap>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace Receiver {

class DisplayModel;
class ThumbBuilderThread;

class WindowThumbWidget : public QWidget
{
    Q_OBJECT
public:
    // Starts the builder at once, for an image of the given size.
    WindowThumbWidget(int index, DisplayModel* model, const QString& label, QSize imageSize, QWidget* parent);
    ~WindowThumbWidget() override;

    int index() const { return m_index; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setAvailable(bool available) { m_available = available; }
    bool isAvailable() const { return m_available; }
    bool isImageReady() const { return m_imageReady; }
    const QPixmap& image() const { return m_image; }

    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* thumb = nullptr;
    QLabel* id = nullptr;
    QLabel* title = nullptr;

signals:
    void signalSelectThumb(Receiver::WindowThumbWidget* thumb);
    void signalThumbReady(Receiver::WindowThumbWidget* thumb);

protected:
    void customEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setupUi();

    std::unique_ptr<ThumbBuilderThread> m_builder;
    int m_index;
    bool m_pressed = false;
    bool m_selected = false;
    bool m_available = false;
    bool m_imageReady = false;
    QPixmap m_image;
    QSize m_imageSize;
};

} // namespace Receiver
