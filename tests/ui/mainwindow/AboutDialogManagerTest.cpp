#include "ui/mainwindow/AboutDialogManager.h"

#include "app/ProgramPaths.h"
#include "app/ReceiverProgramInfo.h"
#include "ui/TextViewer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Receiver::AboutDialogManager;
using Receiver::ReceiverProgramInfo;
using Utilities::TextViewer;

QPushButton* aboutButton(const AboutDialogManager& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

QString aboutDialogText(const AboutDialogManager& dialog)
{
    const auto* edit = dialog.findChild<QTextEdit*>(QStringLiteral("aboutTextEdit"));
    return edit ? edit->toPlainText() : QString();
}

TEST(AboutDialogManagerTest, FormAndTextWithOneEmptyLineBeforeTheNotices)
{
    ReceiverProgramInfo* info = ReceiverProgramInfo::instance();
    AboutDialogManager named(nullptr, "Kv Qxview Receiver About Dialog", false, Qt::WindowStaysOnTopHint);
    EXPECT_EQ(named.objectName(), QStringLiteral("Kv Qxview Receiver About Dialog"));
    EXPECT_FALSE(named.isModal());
    EXPECT_TRUE(named.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(named.windowTitle(), QStringLiteral("About Qxview Receiver"));
    AboutDialogManager unnamed(nullptr, nullptr, true, Qt::WindowFlags());
    EXPECT_EQ(unnamed.objectName(), QStringLiteral("AboutDialog"));
    EXPECT_TRUE(unnamed.isModal());

    // Name, version, "Build Date: <date>", one empty line, then the notices,
    // which hold no empty line of their own.
    const QString text = aboutDialogText(named);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 5) << text.toStdString();
    EXPECT_EQ(lines[0], info->getName());
    EXPECT_EQ(lines[1], info->getVersion());
    EXPECT_EQ(lines[2], QStringLiteral("Build Date: ") + info->getBuildDate());
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines.mid(4).join(QLatin1Char('\n')), info->getNotice());
    EXPECT_EQ(lines.count(QString()), 1) << text.toStdString();
    EXPECT_FALSE(info->getNotice().isEmpty());

    // The form's placeholders never show: the splash label holds the
    // program's picture (empty when the program has none beside it).
    const auto* splash = named.findChild<QLabel*>(QStringLiteral("splash"));
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->text().isEmpty());
    EXPECT_EQ(splash->pixmap().isNull(), info->getSplashPixmap().isNull());

    QPushButton* ok = aboutButton(named, "buttonOk");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(ok->shortcut().isEmpty());
    ASSERT_NE(aboutButton(named, "licensePB"), nullptr);
    EXPECT_EQ(aboutButton(named, "licensePB")->text(), QStringLiteral("View License"));
}

// One licence window however often it is asked for; OK hides it with the
// dialog; shown again, it is where the user left it.
TEST(AboutDialogManagerTest, OneLicenceWindowThatOkHidesAndThatKeepsItsPlace)
{
    AboutDialogManager dialog(nullptr, "About", false, Qt::WindowStaysOnTopHint);
    dialog.show();
    QPushButton* license = aboutButton(dialog, "licensePB");
    ASSERT_NE(license, nullptr);
    EXPECT_EQ(dialog.findChild<TextViewer*>(), nullptr);

    license->click();
    license->click();
    const QList<TextViewer*> viewers = dialog.findChildren<TextViewer*>();
    ASSERT_EQ(viewers.size(), 1);
    TextViewer* viewer = viewers.front();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("LICENSE.txt"));
    EXPECT_EQ(viewer->size(), QSize(650, 500));
    EXPECT_EQ(viewer->pos(), QPoint(25, 25));

    // The user moves and resizes it; OK hides both; the next About shows the
    // dialog alone, and "View License" brings the window back where it was.
    viewer->move(140, 90);
    viewer->resize(420, 310);
    aboutButton(dialog, "buttonOk")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(viewer->isVisible());
    dialog.show();
    EXPECT_FALSE(viewer->isVisible());
    license->click();
    ASSERT_EQ(dialog.findChildren<TextViewer*>().size(), 1);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->pos(), QPoint(140, 90));
    EXPECT_EQ(viewer->size(), QSize(420, 310));

    // Any other way the dialog goes takes the licence window along.
    dialog.close();
    EXPECT_FALSE(viewer->isVisible());
    dialog.show();
    EXPECT_FALSE(viewer->isVisible());
}

// The licence window shows the LICENSE.txt beside the program, never one in
// the folder the program was started from.
TEST(AboutDialogManagerTest, LicenceWindowShowsTheProgramFoldersLicence)
{
    const QString programFolder = QString::fromStdString(Receiver::ProgramPaths::getProgramFolder());
    ASSERT_FALSE(programFolder.isEmpty());
    const QString programLicence = programFolder + QStringLiteral("/LICENSE.txt");
    if (QFile::exists(programLicence))
        GTEST_SKIP() << "a licence file lies beside the test program already";

    // Put back as found, also when a check ends the test early.
    struct Restore
    {
        QString folder;
        QString licence;
        ~Restore()
        {
            QFile::remove(licence);
            QDir::setCurrent(folder);
        }
    } restore{QDir::currentPath(), programLicence};
    QTemporaryDir startFolder;
    ASSERT_TRUE(startFolder.isValid());
    ASSERT_TRUE(QDir::setCurrent(startFolder.path()));
    {
        QFile decoy(QStringLiteral("LICENSE.txt"));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("the start folder's file\n");
    }
    const auto shownLicence = [] {
        AboutDialogManager dialog(nullptr, "About", false, Qt::WindowFlags());
        dialog.show();
        dialog.findChild<QPushButton*>(QStringLiteral("licensePB"))->click();
        const TextViewer* viewer = dialog.findChild<TextViewer*>();
        if (!viewer)
            return std::make_pair(std::string(), std::string("no licence window"));
        return std::make_pair(viewer->windowTitle().toStdString(),
                              viewer->textEdit()->toPlainText().toStdString());
    };

    // None beside the program: an empty window.
    EXPECT_EQ(shownLicence(), std::make_pair(std::string("LICENSE.txt"), std::string()));
    {
        QFile licence(programLicence);
        ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
        licence.write("Licence of the receiver \xc3\xa4\n<b>terms</b>\n");
    }
    EXPECT_EQ(shownLicence(),
              std::make_pair(std::string("LICENSE.txt"),
                             std::string("Licence of the receiver \xc3\xa4\n<b>terms</b>\n")));
}

} // namespace
