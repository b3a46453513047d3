// The files the program reads from its own folder are put there by the build.
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

TEST(ProgramFolderTest, TheLicenceLiesBesideTheProgram)
{
    const QString programFolder = QFileInfo(QStringLiteral(QX_RECEIVER_PROGRAM)).absolutePath();
    QFile installed(programFolder + QStringLiteral("/LICENSE.txt"));
    QFile source(QStringLiteral(QX_SOURCE_FOLDER "/../LICENSE.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly)) << "no LICENSE.txt in " << programFolder.toStdString();
    const QByteArray text = installed.readAll();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, source.readAll());
}

} // namespace
