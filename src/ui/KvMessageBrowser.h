#pragma once
// The message text of a message box: rich text that follows no links and
// loads no resources (no local files, no images), since the text may come
// from a remote computer.
#include <QTextBrowser>

class KvMessageBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit KvMessageBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;

    // The height that shows the whole text at the browser's present width,
    // without a scroll bar.
    int heightForWholeText() const;
};
