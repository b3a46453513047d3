#pragma once
// The pop-up with which a display window sets the session's image quality.
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace Receiver {

class QualitySlider : public QWidget
{
    Q_OBJECT
public:
    explicit QualitySlider(QWidget* parent);

    QWidget* mainContainer = nullptr;
    QWidget* horizontalLayoutWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* label = nullptr;
    QSlider* horizontalSlider = nullptr;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace Receiver
