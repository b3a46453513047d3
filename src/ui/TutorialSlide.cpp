/*
 * Builds a slide around a single label that carries either a movie or a background picture, chosen
 * once at construction. Playback waits for showSlide().
 */
#include "ui/TutorialSlide.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMovie>

namespace Receiver {

TutorialSlide::TutorialSlide(const TutorialSlideInfo& info)
    : QWidget(nullptr), m_path(info.path), m_isMovie(info.isMovie)
{
    // Must come first, since it creates the label that both branches fill.
    setupUi();
    const QString path = QString::fromStdString(m_path);
    if (m_isMovie) {
        m_movie = new QMovie(path);
        // The label does not take ownership of its movie, so the slide becomes the parent that
        // deletes it.
        m_movie->setParent(this);
        m_image->setMovie(m_movie);
    } else {
        // The three-argument arg() replaces in one pass, so a percent sign in the path is not
        // taken for a placeholder.
        m_image->setStyleSheet(QStringLiteral("%1%2%3").arg(QStringLiteral("background-image:url("), path,
                                                            QStringLiteral(");")));
    }
}

TutorialSlide::~TutorialSlide()
{
    QX_LOG_DEBUG("TutorialSlide::dtor");
}

void TutorialSlide::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TutorialSlide"));
    // TutorialViewer spaces its slides by this width.
    resize(670, 470);
    setMinimumSize(563, 335);
    setStyleSheet(QString());
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("image"));
    m_image->setGeometry(QRect(0, 0, 670, 470));
    setWindowTitle(QCoreApplication::translate("TutorialSlide", "Form"));
    m_image->setText(QString());
}

void TutorialSlide::showSlide()
{
    if (m_isMovie && m_movie)
        m_movie->start();
    show();
}

} // namespace Receiver

#include "moc_TutorialSlide.cpp"
