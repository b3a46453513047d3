#include "ui/KvMessageBrowser.h"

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

#include "moc_KvMessageBrowser.cpp"
