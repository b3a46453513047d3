#include "ui/KvMessageBrowser.h"

KvMessageBrowser::KvMessageBrowser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant KvMessageBrowser::loadResource(int, const QUrl&)
{
    return QVariant();
}
