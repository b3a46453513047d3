// Every picture the code asks for is there: the names in the style sheets
// and picture loads of the sources and forms (url(...) of a style sheet, the
// menubar's icons with their "-active" twins, ":/..." paths) load from the
// program's Qt resources, and the pictures it reads from resources/ in its
// own folder load from there. The names are read from the sources, so a picture a
// change asks for and nobody drew fails here.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QMovie>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>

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

    // One resource tree, the display windows' pictures and the window kit's
    // with its font, there from the program's start: no window of the kit
    // needs to be made first.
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

// Every picture of the windows' resource tree, by its path (":/icons/help"
// and the like): the tree's folders but the font's.
QStringList resourceTreePictures()
{
    QStringList names;
    for (const char* folder :
         {"icons", "buttons", "background", "backgrounds", "input", "form-elements", "tutorial", "gestures"}) {
        QDirIterator files(QStringLiteral(":/") + QString::fromLatin1(folder), QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            names << files.next();
    }
    names.sort();
    return names;
}

// Names that share one role and so one picture: the display windows' and
// the window kit's title-bar buttons and mark, the close button of a modal
// window's header, and the pictures the two directions of a scroll bar or
// the two handles of the quality slider share.
const QList<QSet<QString>> kPicturesSharingARole = {
    {":/icons/qxs", ":/icons/qxs-logo"},
    {":/buttons/header-minimize-container", ":/buttons/header-minimize"},
    {":/buttons/header-maximize-container", ":/buttons/header-maximize"},
    {":/buttons/header-restore-container", ":/buttons/header-restore"},
    {":/buttons/header-close-container", ":/buttons/header-close", ":/buttons/close-modal"},
    {":/buttons/v-handler-dark", ":/buttons/h-handler-dark"},
    {":/buttons/slider-border", ":/buttons/slider-border-left"},
    {":/backgrounds/scrollbar", ":/backgrounds/h-scrollbar"},
};

// No two pictures of different roles look the same: each shows what its
// name says, so the settings, about and help buttons, the window icon and the
// busy animation cannot share one stand-in picture.
TEST(ProgramPicturesTest, NoTwoPicturesOfDifferentRolesAreAlike)
{
    const QStringList names = resourceTreePictures();
    // The tree is there: the pictures the windows ask for by name.
    ASSERT_GE(names.size(), 100) << names.join(QLatin1Char(' ')).toStdString();
    QMap<QByteArray, QStringList> byLook;
    for (const QString& name : names) {
        QImageReader reader(name);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
        QByteArray look = QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':';
        for (int y = 0; y < image.height(); ++y)
            look.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
        byLook[look] << name;
    }
    for (const QStringList& alike : byLook) {
        if (alike.size() < 2)
            continue;
        const QSet<QString> group(alike.begin(), alike.end());
        bool shared = false;
        for (const QSet<QString>& role : kPicturesSharingARole)
            shared = shared || role.contains(group);
        EXPECT_TRUE(shared) << "one picture for different roles: " << alike.join(QStringLiteral(", ")).toStdString();
    }
}

// Relative luminance of a colour, as contrast ratios are reckoned.
double pictureLuminance(QRgb colour)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// The busy animations move, and the buttons that carry white text (the
// connect and disconnect buttons among them) are dark enough behind it to
// read: a contrast of at least 3 to 1 at the middle, where the text stands.
TEST(ProgramPicturesTest, BusyAnimationsMoveAndWhiteTextCanBeRead)
{
    for (const char* name : {":/icons/preloader", ":/icons/loader"}) {
        QMovie movie(QString::fromLatin1(name));
        ASSERT_TRUE(movie.isValid()) << name;
        EXPECT_GT(movie.frameCount(), 1) << name << " does not move";
    }
    for (const char* name : {":/buttons/disconnect", ":/buttons/disconnect-hover", ":/buttons/disconnect-pressed",
                             ":/buttons/primary-button", ":/buttons/primary-button-hover",
                             ":/buttons/primary-button-pressed", ":/buttons/button", ":/buttons/button-hover",
                             ":/buttons/button-pressed"}) {
        const QImage image = QImage(QString::fromLatin1(name)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << name;
        const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_EQ(qAlpha(middle), 255) << name << " is see-through behind its text";
        const double contrast = (1.0 + 0.05) / (pictureLuminance(middle) + 0.05);
        EXPECT_GE(contrast, 3.0) << name << ": white text on #" << QString::number(middle & 0xFFFFFF, 16).toStdString();
    }
}

} // namespace
