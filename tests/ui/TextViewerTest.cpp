// The read-only text window: its look, what it loads and what it keeps.
#include "ui/TextViewer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

using Utilities::TextViewer;

class TextViewerTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Returns the full path. The file is closed when the local QFile goes out of scope, so the
    // content is on disk for the caller; writing an existing name replaces its content.
    QString writeFile(const QString& name, const QByteArray& content) const
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

TEST_F(TextViewerTest, IsAPlainReadOnlyWindow)
{
    TextViewer viewer(nullptr);
    EXPECT_TRUE(viewer.isWindow());
    // The meta-object names the nearest class declared with Q_OBJECT, so this would give the base
    // class if the viewer lacked it.
    EXPECT_STREQ(viewer.metaObject()->className(), "Utilities::TextViewer");
    QTextEdit* edit = viewer.textEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(edit->font().family(), QStringLiteral("Serif"));
    EXPECT_EQ(edit->font().pointSize(), 11);
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    EXPECT_TRUE(viewer.windowTitle().isEmpty());
}

TEST_F(TextViewerTest, SetFileShowsTheTextAsItIsAndTitlesThePath)
{
    // Tags, an entity, a tab and line breaks would all come out differently if the text were taken
    // for HTML.
    const QByteArray content = "Line one <b>not bold</b> &amp;\n\tsecond line\n";
    const QString file = writeFile(QStringLiteral("LICENSE.txt"), content);
    TextViewer viewer(nullptr);
    viewer.setFile(file);
    EXPECT_EQ(viewer.textEdit()->toPlainText(), QString::fromUtf8(content));
    EXPECT_EQ(viewer.windowTitle(), file);

    // reload reads the file again.
    writeFile(QStringLiteral("LICENSE.txt"), "changed");
    viewer.reload();
    EXPECT_EQ(viewer.textEdit()->toPlainText(), QStringLiteral("changed"));
}

TEST_F(TextViewerTest, APathThatCannotBeReadKeepsTheText)
{
    const QString file = writeFile(QStringLiteral("first.txt"), "first text");
    const QString missing = QDir(m_dir.path()).filePath(QStringLiteral("missing.txt"));
    struct Case
    {
        const char* name;
        QString path;
    };
    // Three ways for a read to fail: no name, no such file, and a path that exists but is not a
    // file.
    const Case cases[] = {{"empty path", QString()}, {"missing file", missing}, {"folder", m_dir.path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextViewer viewer(nullptr);
        viewer.setFile(file);
        viewer.setFile(c.path);
        EXPECT_EQ(viewer.textEdit()->toPlainText(), QStringLiteral("first text"));
        // The path and the title follow the latest request even though the text stays. The reload
        // below therefore tries the unreadable path again and must keep the text once more.
        EXPECT_EQ(viewer.windowTitle(), c.path);
        EXPECT_EQ(viewer.file(), c.path);
        viewer.reload();
        EXPECT_EQ(viewer.textEdit()->toPlainText(), QStringLiteral("first text"));
    }
}

} // namespace
