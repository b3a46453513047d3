#include "ui/KvMessageBrowser.h"

#include <QTextDocument>

#include <cmath>
#include <memory>

KvMessageBrowser::KvMessageBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant KvMessageBrowser::loadResource(int, const QUrl&)
{
    // An empty but valid answer: a null one would let the document read
    // local files itself.
    return QVariant::fromValue(QByteArray());
}

int KvMessageBrowser::heightForWholeText() const
{
    // The viewport's room inside the frame and margins at this size (not
    // the viewport's own size, which a hidden browser has not laid out yet).
    const QSize room = maximumViewportSize();
    const QSize around = size() - room;
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setTextWidth(room.width());
    return static_cast<int>(std::ceil(copy->size().height())) + around.height();
}

#include "moc_KvMessageBrowser.cpp"
