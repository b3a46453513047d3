#pragma once
// One slide of a tutorial viewer, 670 by 470: a still picture as the image
// label's background, or an animation the slide plays once shown (and keeps
// playing). A picture that cannot be read shows an empty area.
#include "ui/TutorialSlideInfo.h"

#include <QWidget>

class QLabel;
class QMovie;

namespace Receiver {

class TutorialSlide : public QWidget
{
    Q_OBJECT

public:
    explicit TutorialSlide(const TutorialSlideInfo& info);
    ~TutorialSlide() override;

    // Starts the animation of a movie slide, then shows the slide.
    void showSlide();

    QLabel* image() const { return m_image; }
    QMovie* movie() const { return m_movie; }

private:
    void setupUi();

    QLabel* m_image = nullptr;
    const std::string m_path;
    const bool m_isMovie;
    QMovie* m_movie = nullptr;
};

} // namespace Receiver
