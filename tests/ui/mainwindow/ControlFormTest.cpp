// The control form's connection page: its objects with their texts, tool
// tips and sizes, its look (the embedded font's family, pictures from the
// window kit's resources), the footer, the preloader and the tutorial bar.
#include "ui/mainwindow/ControlForm.h"
#include "ui/KvMainWindow.h"
#include "ui/KvWindowStyle.h"

#include <QFile>
#include <QMovie>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace {

class TestControlForm : public ControlForm
{
public:
    using ControlForm::ControlForm;
    void setHeaderButtonsEnabled(bool) override {}
};

TEST(ControlFormTest, TheConnectionPageHasTheFormsObjects)
{
    TestControlForm form(nullptr);
    EXPECT_EQ(form.objectName(), QStringLiteral("ControlFormWidget"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Qxview Software"));
    EXPECT_EQ(form.minimumSize(), QSize(698, 300));
    EXPECT_EQ(form.size(), QSize(698, 300));

    struct Case
    {
        const char* name;
        const char* text;
        const char* toolTip;
        QSize minimum;
        QSize maximum;
    };
    const QSize any(-1, -1);
    const std::vector<Case> cases = {
        {"homePB", "Home", "", any, any},
        {"optionsPB", "", "Displays advanced options", QSize(40, 40), QSize(40, 40)},
        {"aboutPB", "", "Displays version and product information", QSize(40, 40), QSize(40, 40)},
        {"helpPB", "", "Displays User Guide", QSize(40, 40), QSize(40, 40)},
        {"connectPB", "Connect", "Connects to hostname", QSize(130, 40), QSize(130, 40)},
        {"changePB", "Change...", "Choose another directory file", QSize(70, 40), QSize(95, 40)},
        {"connectAllPB", "Connect All", "Connects to all hostnames listed on the Directory File",
         QSize(130, 40), QSize(130, 40)},
        {"disconnectPB", "Disconnect All", "Disconnects from all hostnames", QSize(130, 40), QSize(130, 40)},
        {"launchTutorialPB", "Kv QXS 7 is ready for Windows 8 touch devices.", "", any, any},
        {"launchTutorialBoldPB", "See what's new.", "", any, any},
        {"connect_ph", "PushButton", "", any, QSize(1, 1)},
        {"disconnect_ph", "PushButton", "", any, QSize(1, 1)},
        {"connectTL", "Hostname or IP address:", "Enter or select the remote hostname or IP address", any,
         any},
        {"breadcrumbLabel", "Settings", "", any, any},
        {"footerMessage", "", "", any, any},
        {"preloader", "", "", QSize(23, 24), QSize(23, 24)},
        {"tutorialArrow", "", "", QSize(10, 10), QSize(10, 10)},
        {"inputComboBox", nullptr, "", QSize(340, 40), QSize(600, 40)},
        {"mainHeader", nullptr, "", QSize(697, 50), QSize(697, 50)},
        {"tutorialContainer", nullptr, "", QSize(697, 50), QSize(697, 50)},
        {"centralWidget", nullptr, "", QSize(698, 300), QSize(698, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = form.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        if (c.text) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(widget->toolTip(), QString::fromUtf8(c.toolTip));
        if (c.minimum != any) {
            EXPECT_EQ(widget->minimumSize(), c.minimum);
        }
        if (c.maximum != any) {
            EXPECT_EQ(widget->maximumSize(), c.maximum);
        }
    }
    EXPECT_TRUE(form.homePB->isCheckable() && form.homePB->isChecked());
    EXPECT_TRUE(form.optionsPB->isCheckable());
    EXPECT_EQ(form.optionsPB->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(form.aboutPB->isCheckable() && !form.aboutPB->isChecked());
    EXPECT_FALSE(form.helpPB->isCheckable());
    EXPECT_TRUE(form.inputComboBox->isEditable());
    EXPECT_EQ(form.inputComboBox->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(form.breadcrumbLabel->minimumWidth(), 120);
    EXPECT_EQ(form.connectTL->minimumWidth(), 470);
    EXPECT_EQ(form.statusWidget->minimumSize(), QSize(698, 30));
}

TEST(ControlFormTest, EveryStyleSheetNamesTheEmbeddedFontAndItsPicturesExist)
{
    TestControlForm form(nullptr);
    const QString family = QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily);
    const QRegularExpression url(QStringLiteral(R"(url\((:[^)]+)\))"));
    QSet<QString> pictures;
    int sheets = 0;
    QList<QWidget*> widgets = form.findChildren<QWidget*>();
    widgets << &form;
    for (QWidget* widget : widgets) {
        const QString sheet = widget->styleSheet();
        if (sheet.isEmpty())
            continue;
        ++sheets;
        EXPECT_TRUE(sheet.contains(family)) << widget->objectName().toStdString();
        for (auto match = url.globalMatch(sheet); match.hasNext();)
            pictures.insert(match.next().captured(1));
    }
    EXPECT_EQ(sheets, 3); // the form and the two button templates
    EXPECT_GE(pictures.size(), 19);
    EXPECT_TRUE(pictures.contains(QStringLiteral(":/icons/simple-arrow")));
    // The kit's resources register with its first window.
    loadEmbeddedFont();
    for (const QString& picture : pictures)
        EXPECT_TRUE(QFile::exists(picture)) << picture.toStdString();
}

TEST(ControlFormTest, FooterPreloaderAndTutorialBar)
{
    TestControlForm form(nullptr);
    form.setFooterMessage(QStringLiteral("Connected to pc1"));
    EXPECT_EQ(form.footerMessage->text(), QStringLiteral("Connected to pc1"));

    QMovie* first = form.preloaderMovie();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fileName(), QStringLiteral(":/icons/preloader"));
    EXPECT_EQ(form.preloader->movie(), first);
    form.initPreloader();
    EXPECT_NE(form.preloaderMovie(), first);
    EXPECT_EQ(form.preloader->movie(), form.preloaderMovie());
    EXPECT_EQ(first->parent(), &form); // kept as a child

    EXPECT_FALSE(form.tutorialContainer->isHidden());
    form.hideTutorialBar();
    EXPECT_TRUE(form.tutorialContainer->isHidden());
}

} // namespace
