// Every picture the code asks for is there: the names in the style sheets
// and picture loads of the sources and forms (url(...) of a style sheet, the
// menubar's icons with their "-active" twins, ":/..." paths) load from the
// program's Qt resources, and the pictures it reads from resources/ in its
// own folder load from there. The names are read from the sources, so a picture a
// change asks for and nobody drew fails here.
#include "ui/KvMainWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

struct AskedFor
{
    QSet<QString> resources; // ":/icons/ctr" and the like
    QSet<QString> folder;    // "/resources/connectionWarning.png" and the like
};

AskedFor picturesAskedFor(const QString& sourceFolder)
{
    // url(:/icons/qxs), url(:icons/screen-dv), "...:/icons/x..." strings;
    // activeRules("...", ":/icons/ctr", ...) asks for the name and its
    // "-active" twin; "/resources/name.png" next to the program.
    const QRegularExpression url(QStringLiteral(R"(url\((:[^)%"]+)\))"));
    const QRegularExpression path(
        QStringLiteral(R"re("(:/?(?:icons|buttons|backgrounds?|fonts|input|form-elements)/[^"%]+)")re"));
    const QRegularExpression active(QStringLiteral(R"re(activeRules\("[^"]*",\s*"([^"]+)")re"));
    const QRegularExpression folder(QStringLiteral(R"re("(/resources/[^"]+\.png)")re"));
    AskedFor asked;
    QDirIterator files(sourceFolder, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QString text = QTextStream(&file).readAll();
        for (const QRegularExpression* pattern : {&url, &path})
            for (auto match = pattern->globalMatch(text); match.hasNext();)
                asked.resources.insert(match.next().captured(1));
        for (auto match = active.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            asked.resources.insert(name);
            asked.resources.insert(name + QStringLiteral("-active"));
        }
        for (auto match = folder.globalMatch(text); match.hasNext();)
            asked.folder.insert(match.next().captured(1));
    }
    return asked;
}

TEST(ProgramPicturesTest, EveryPictureTheCodeAsksForLoads)
{
    const AskedFor asked = picturesAskedFor(QStringLiteral(QX_SOURCE_FOLDER));
    // The reading itself: a handful that must be among the names found.
    for (const char* known : {":/icons/ctr", ":/icons/ctr-active", ":/buttons/handler", ":icons/screen-dv",
                              ":/background/window-border", ":buttons/primary-button"})
        EXPECT_TRUE(asked.resources.contains(QString::fromLatin1(known))) << known;
    for (const char* known :
         {"/resources/connectionWarning.png", "/resources/icon16x16.png", "/resources/receiverSplash.png"})
        EXPECT_TRUE(asked.folder.contains(QString::fromLatin1(known))) << known;

    // The window kit's pictures and font, which its windows register.
    loadEmbeddedFont();
    for (const QString& name : asked.resources) {
        if (name.endsWith(QStringLiteral(".ttf")))
            EXPECT_TRUE(QFile::exists(name)) << "no font " << name.toStdString() << " in the resources";
        else
            EXPECT_FALSE(QPixmap(name).isNull()) << "no picture " << name.toStdString() << " in the resources";
    }
    const QString programFolder = QFileInfo(QStringLiteral(QX_RECEIVER_PROGRAM)).absolutePath();
    for (const QString& name : asked.folder)
        EXPECT_FALSE(QPixmap(programFolder + name).isNull())
            << "no picture " << name.toStdString() << " in " << programFolder.toStdString();
}

} // namespace
