#pragma once
// A plain read-only window that shows the contents of a text file, titled
// with the file's path.
//
//   auto* viewer = new Utilities::TextViewer(nullptr);
//   viewer->setFile(path);
//   viewer->show();
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QTextEdit;

namespace Utilities {

class TextViewer : public QWidget
{
    Q_OBJECT

public:
    explicit TextViewer(QWidget* parent);
    ~TextViewer() override;

    // Keeps the path, loads the file and makes the path the window title.
    void setFile(const QString& path);
    // Loads the kept file again; a file that cannot be opened leaves the
    // text as it was.
    void reload();

    QString file() const { return m_file; }
    QTextEdit* textEdit() const { return m_textEdit; }

private:
    QString m_file;
    QTextEdit* m_textEdit;
    QHBoxLayout* m_layout;
};

} // namespace Utilities
