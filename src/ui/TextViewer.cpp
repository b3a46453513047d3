/*
 * Reads a whole text file into a read-only editor; setFile() remembers the path, and reload()
 * reads from that path each time it is called.
 */
#include "ui/TextViewer.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QTextEdit>
#include <QTextStream>

namespace Utilities {

// Qt::Window makes this a window of its own even when it has a parent.
TextViewer::TextViewer(QWidget* parent)
    : QWidget(parent, Qt::Window), m_textEdit(new QTextEdit(this)), m_layout(new QHBoxLayout(this))
{
    m_layout->addWidget(m_textEdit);
    m_textEdit->setFocus();
    m_textEdit->setLineWrapMode(QTextEdit::NoWrap);
    m_textEdit->setFont(QFont(QStringLiteral("Serif"), 11));
    m_textEdit->setReadOnly(true);
    m_textEdit->setPlainText(QString());
    m_textEdit->show();
}

TextViewer::~TextViewer() = default;

void TextViewer::setFile(const QString& path)
{
    m_file = path;
    reload();
    setWindowTitle(path);
}

void TextViewer::reload()
{
    // Before the first setFile() there is no path, so reload() does nothing.
    if (m_file.isEmpty())
        return;
    QFile file(m_file);
    // Text mode turns Windows line ends into plain newlines.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    // Shown as it is: a document's angle brackets are text, not markup.
    m_textEdit->setPlainText(stream.readAll());
    file.close();
}

} // namespace Utilities

#include "moc_TextViewer.cpp"
