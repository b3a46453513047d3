// The control form's connection page: its objects with their texts, tool
// tips and sizes, its look (the embedded font's family, pictures from the
// window kit's resources), the footer, the preloader and the tutorial bar.
// Its secondary windows in a real host window: the host's height and the
// breadcrumb as they open and close, the header buttons' marks, the settings
// menu and the about window.
#include "ui/mainwindow/ControlForm.h"
#include "app/ReceiverProgramInfo.h"
#include "ui/KvMainWindow.h"
#include "ui/KvWindowStyle.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMovie>
#include <QRegion>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Inherits the constructors and overrides the hook for enabling the header buttons with an empty
// body, so a call to it leaves the buttons as they are and the tests can click them at any time.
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

    // One expected widget. A null text means the text is not checked, while an empty one must
    // really be empty; a size equal to "any" is not checked either.
    struct Case
    {
        const char* name;
        const char* text;
        const char* toolTip;
        QSize minimum;
        QSize maximum;
    };
    // A widget never reports a negative minimum or maximum, so this value cannot be confused with
    // a real expectation.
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
        // Looked up as a plain QWidget, so buttons, labels and containers share one table. A
        // missing object ends the test, since the checks below dereference it.
        auto* widget = form.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(widget, nullptr);
        if (c.text) {
            // Read through the property system because QWidget itself has no text() and the
            // widget's real class differs from row to row.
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
    // Captures the resource path from the colon up to the closing bracket:
    // url(:/icons/simple-arrow) yields ":/icons/simple-arrow".
    const QRegularExpression url(QStringLiteral(R"(url\((:[^)]+)\))"));
    QSet<QString> pictures;
    int sheets = 0;
    QList<QWidget*> widgets = form.findChildren<QWidget*>();
    // findChildren() returns descendants only, so the form, which carries a style sheet of its
    // own, is added by hand.
    widgets << &form;
    const QList<QWidget*> secondary = {form.optionsWindow(), form.aboutWindow(), form.helpWindow()};
    for (QWidget* widget : widgets) {
        // Leaves out the three secondary windows and everything inside them. The window itself is
        // compared separately because isAncestorOf() is false for the widget itself.
        bool onConnectionPage = true;
        for (QWidget* window : secondary)
            onConnectionPage = onConnectionPage && widget != window && !window->isAncestorOf(widget);
        if (!onConnectionPage)
            continue;
        const QString sheet = widget->styleSheet();
        if (sheet.isEmpty())
            continue;
        ++sheets;
        EXPECT_TRUE(sheet.contains(family)) << widget->objectName().toStdString();
        // Collects the pictures in a set, so one that several rules use counts once towards the
        // minimum below.
        for (auto match = url.globalMatch(sheet); match.hasNext();)
            pictures.insert(match.next().captured(1));
    }
    EXPECT_EQ(sheets, 3); // the form and the two button templates
    EXPECT_GE(pictures.size(), 19);
    EXPECT_TRUE(pictures.contains(QStringLiteral(":/icons/simple-arrow")));
    // The kit's resources register with its first window.
    loadEmbeddedFont();
    // Has to come after the resources are registered: a path that starts with a colon does not
    // exist before that, however correct the style sheet is.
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
    // A second call makes a new movie and puts it on the label. The first one stays alive as a
    // child of the form, so comparing the two pointers is meaningful.
    form.initPreloader();
    EXPECT_NE(form.preloaderMovie(), first);
    EXPECT_EQ(form.preloader->movie(), form.preloaderMovie());
    EXPECT_EQ(first->parent(), &form); // kept as a child

    // The form is never shown in this test, so isVisible() would be false either way. isHidden()
    // tells whether the bar itself was hidden.
    EXPECT_FALSE(form.tutorialContainer->isHidden());
    form.hideTutorialBar();
    EXPECT_TRUE(form.tutorialContainer->isHidden());
}

// The form in a shown host window, its header buttons wired as the main
// window wires them.
class ControlFormWindows : public ::testing::Test
{
protected:
    ControlFormWindows()
    {
        host = std::make_unique<KvMainWindow>();
        // The fixture's unique_ptr owns the host. If closing the window deleted it as well, it
        // would be freed twice.
        host->setAttribute(Qt::WA_DeleteOnClose, false);
        form = new TestControlForm(host.get());
        QObject::connect(form->optionsPB, SIGNAL(clicked()), form, SLOT(optionsClicked()));
        QObject::connect(form->aboutPB, SIGNAL(clicked()), form, SLOT(aboutClicked()));
        QObject::connect(form->helpPB, SIGNAL(clicked()), form, SLOT(helpClicked()));
        QObject::connect(form->homePB, SIGNAL(clicked()), form, SLOT(homeClicked()));
        // As the director places the control panel.
        host->setMaximumContentSize(form->minimumSize());
        // The scroll area takes ownership of the form, so the fixture keeps only a plain pointer
        // to it. The content limit is set before and the size after, which leaves the host at its
        // closed height.
        host->scrollArea->setWidget(form);
        host->resizeContent(form->minimumWidth(), form->minimumHeight());
        host->show();
        // Later checks need a window that is really on screen, above all visibleRegion(). The
        // check is non-fatal because an ASSERT cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        settle();
    }

    // The state machine reacts to the form's signals through posted events.
    static void settle()
    {
        // Handling one posted event can post the next, so several passes are made to let a whole
        // chain of transitions finish.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // click() toggles a checkable button and emits clicked() before it returns, but the resulting
    // transitions are still queued. Expectations about the host or the breadcrumb hold only after
    // settle().
    void click(QAbstractButton* button)
    {
        button->click();
        settle();
    }

    // Gives -1 when the label has no opacity effect, so a missing effect matches neither the
    // hidden value 0 nor the shown value 1.
    double breadcrumbOpacity() const
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(form->breadcrumbLabel->graphicsEffect());
        return effect ? effect->opacity() : -1.0;
    }

    // Asks whether the window would show if the form does, so the answer depends on the window's
    // own state and not on the host's.
    bool isOpen(QWidget* window) const { return window->isVisibleTo(form); }

    // The number is that of the page the button shows, not the button's place in the menu. Gives
    // null when there is no such button.
    QPushButton* menuButton(int i) const
    {
        return form->optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton%1").arg(i));
    }

    QStackedWidget* settingsStack() const
    {
        return form->optionsWindow()->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
    }

    // Opens the settings window, if it is not open, and shows its page i;
    // null, with the failure reported, when the page does not show.
    QWidget* showSettingsPage(int i)
    {
        // The settings button toggles: clicking it while the window is open would close it, so
        // calls for one page after another click it only the first time.
        if (!isOpen(form->optionsWindow()))
            click(form->optionsPB);
        QStackedWidget* stack = settingsStack();
        // Checked again because the click may not have opened the window. Returning null lets the
        // caller stop with its own ASSERT.
        if (!isOpen(form->optionsWindow()) || !stack) {
            ADD_FAILURE() << "the settings window does not open";
            return nullptr;
        }
        click(menuButton(i));
        if (stack->currentIndex() != i) {
            ADD_FAILURE() << "page " << i << " does not show";
            return nullptr;
        }
        return stack->currentWidget();
    }

    // Owns the form through the scroll area, so destroying the host ends both.
    std::unique_ptr<KvMainWindow> host;
    TestControlForm* form = nullptr;
};

TEST_F(ControlFormWindows, SettingsGrowsTheHostAndShowsTheBreadcrumbUntilClickedAgain)
{
    // The closed height: the form takes 300 and the host's own parts the other 73. With a
    // secondary window open the host is 600 high.
    EXPECT_EQ(host->height(), 373);
    EXPECT_EQ(breadcrumbOpacity(), 0.0);
    EXPECT_EQ(form->currentWindow(), nullptr);

    click(form->optionsPB);
    EXPECT_EQ(host->height(), 600);
    EXPECT_EQ(breadcrumbOpacity(), 1.0);
    EXPECT_EQ(form->breadcrumbLabel->text(), QStringLiteral("Settings"));
    EXPECT_TRUE(form->optionsPB->isChecked());
    EXPECT_TRUE(isOpen(form->optionsWindow()));
    // The window lies directly below the header and leaves it uncovered, so the header buttons can
    // still be clicked to close or switch windows.
    EXPECT_EQ(form->optionsWindow()->pos(), QPoint(0, form->mainHeader->height()));

    click(form->optionsPB);
    EXPECT_EQ(host->height(), 373);
    EXPECT_EQ(breadcrumbOpacity(), 0.0);
    EXPECT_FALSE(form->optionsPB->isChecked());
    EXPECT_FALSE(isOpen(form->optionsWindow()));
    EXPECT_EQ(form->currentWindow(), nullptr);
    // The host is limited to its closed height again.
    EXPECT_EQ(host->maximumHeight(), 373);
    // The maximum height cuts the 500 asked for down to 373.
    host->resize(host->width(), 500);
    EXPECT_EQ(host->height(), 373);

    // And opens once more.
    click(form->optionsPB);
    // Opening must lift the limit of 373 that closing put back, or the host could not grow a
    // second time.
    EXPECT_EQ(host->height(), 600);
}

TEST_F(ControlFormWindows, OneSecondaryWindowAtATimeAndHelpIsNeverChecked)
{
    click(form->optionsPB);
    // Switches straight from one window to the other without going home. The old window closes and
    // its button loses its mark, while the host stays at 600.
    click(form->aboutPB);
    EXPECT_FALSE(form->optionsPB->isChecked());
    EXPECT_TRUE(form->aboutPB->isChecked());
    EXPECT_EQ(form->breadcrumbLabel->text(), QStringLiteral("Info"));
    EXPECT_FALSE(isOpen(form->optionsWindow()));
    EXPECT_TRUE(isOpen(form->aboutWindow()));
    EXPECT_EQ(host->height(), 600);

    form->helpPB->setCheckable(true); // even a checkable help button loses its mark
    // A click on a checkable button checks it, so the form has to clear the mark itself while help
    // is open.
    click(form->helpPB);
    EXPECT_FALSE(form->helpPB->isChecked());
    EXPECT_FALSE(form->aboutPB->isChecked());
    EXPECT_EQ(form->breadcrumbLabel->text(), QStringLiteral("Help"));
    EXPECT_TRUE(isOpen(form->helpWindow()));
    EXPECT_FALSE(isOpen(form->aboutWindow()));
    EXPECT_EQ(host->height(), 600);

    click(form->homePB);
    EXPECT_FALSE(isOpen(form->helpWindow()));
    EXPECT_EQ(host->height(), 373);
    EXPECT_FALSE(form->helpPB->isChecked());
}

TEST_F(ControlFormWindows, HomeWithNoWindowOpen)
{
    QSignalSpy shown(form, &ControlForm::showWindow);
    QSignalSpy hidden(form, &ControlForm::hideWindow);
    // setChecked() does not emit clicked(), so the buttons carry marks although no window was
    // opened.
    form->aboutPB->setChecked(true);
    form->optionsPB->setChecked(true);
    form->homeClicked();
    settle();
    EXPECT_FALSE(form->aboutPB->isChecked());
    EXPECT_FALSE(form->optionsPB->isChecked());
    // With nothing open, homeClicked() only clears the marks; neither signal is sent and the host
    // keeps its height.
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_EQ(host->height(), 373);

    form->aboutPB->setChecked(true);
    // Unlike homeClicked(), this sends hideWindow even when no window is open. The spies count
    // from the start of the test, so the single signal belongs to this call.
    form->homeTransition();
    settle();
    EXPECT_FALSE(form->aboutPB->isChecked());
    EXPECT_EQ(shown.count(), 0);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_EQ(host->height(), 373);
    EXPECT_EQ(form->currentWindow(), nullptr);
}

TEST_F(ControlFormWindows, HomeTransitionClosesTheOpenWindowAtOnce)
{
    click(form->aboutPB);
    ASSERT_EQ(host->height(), 600);
    form->homeTransition();
    // Checked before settle() on purpose: the window and currentWindow() change within the call
    // itself, while the host's height and the breadcrumb follow through queued events.
    EXPECT_FALSE(isOpen(form->aboutWindow()));
    EXPECT_EQ(form->currentWindow(), nullptr);
    settle();
    EXPECT_EQ(host->height(), 373);
    EXPECT_EQ(breadcrumbOpacity(), 0.0);
    EXPECT_FALSE(form->aboutPB->isChecked());
}

TEST_F(ControlFormWindows, TheSettingsMenuSelectsItsPage)
{
    QStackedWidget* stack = settingsStack();
    ASSERT_NE(stack, nullptr);
    // Pages 0 to 7 each have a menu button; the ninth, index 8, has none.
    ASSERT_EQ(stack->count(), 9);
    EXPECT_EQ(stack->currentIndex(), 0);
    // Gestures is the third entry of the menu and shows page 7.
    QPushButton* third = menuButton(7);
    ASSERT_NE(third, nullptr);
    QLayout* menu = third->parentWidget()->layout();
    ASSERT_NE(menu, nullptr);
    // Positions in the layout are compared, so two places after the first entry is the third,
    // although the button's number is 7.
    EXPECT_EQ(menu->indexOf(third), menu->indexOf(menuButton(0)) + 2);

    // The doubled entries choose a page that already shows. A second click must neither unmark its
    // button nor change the page.
    const int order[] = {1, 1, 7, 7, 2, 3, 4, 5, 6, 0, 0};
    for (int i : order) {
        SCOPED_TRACE(i);
        QPushButton* button = menuButton(i);
        ASSERT_NE(button, nullptr);
        click(button);
        EXPECT_EQ(stack->currentIndex(), i);
        // Exactly one of the eight buttons may be marked, and it must be the one whose number is
        // the page shown.
        for (int other = 0; other < 8; ++other)
            EXPECT_EQ(menuButton(other)->isChecked(), other == i) << other;
    }
    // No menu entry leads to the ninth page, and choosing a page opens nothing.
    EXPECT_FALSE(isOpen(form->optionsWindow()));
    EXPECT_EQ(host->height(), 373);
}

// At the open settings window's size, every page's lowest control shows
// whole, at once or scrolled to.
TEST_F(ControlFormWindows, EveryControlOfEverySettingsPageCanBeBroughtIntoView)
{
    for (int i = 0; i < 8; ++i) {
        QWidget* page = showSettingsPage(i);
        ASSERT_NE(page, nullptr);
        QWidget* lowest = nullptr;
        int lowestBottom = -1;
        for (QWidget* child : page->findChildren<QWidget*>()) {
            // Passes over hidden children, scroll bars and the helper widgets inside Qt's own
            // controls, whose names start with "qt_".
            if (!child->isVisibleTo(page) || qobject_cast<QScrollBar*>(child) ||
                child->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            // Only a widget without visible children of its own counts, so a container gives way
            // to what it holds. Qt's helper parts do not make a control a container.
            bool leaf = true;
            for (QWidget* inner : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                leaf = leaf && (!inner->isVisibleTo(page) || inner->objectName().startsWith(QStringLiteral("qt_")));
            // The bottom pixel row in page coordinates: a control 40 high whose top is at 100
            // gives 139. Content scrolled out of sight is still measured this way and can lie
            // beyond the page's height.
            const int bottom = child->mapTo(page, QPoint(0, child->height() - 1)).y();
            if (leaf && bottom > lowestBottom) {
                lowest = child;
                lowestBottom = bottom;
            }
        }
        ASSERT_NE(lowest, nullptr) << "page " << i;
        // Scroll areas can be nested, so each one on the way up to the page is scrolled; bringing
        // the control into view in the innermost alone might leave it clipped further out.
        for (QWidget* up = lowest->parentWidget(); up && up != page; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up))
                scroll->ensureWidgetVisible(lowest, 0, 0);
        settle();
        // visibleRegion() leaves out what the parents clip, so it equals the full rectangle only
        // when no part of the control is cut off.
        EXPECT_EQ(QRegion(lowest->rect()), lowest->visibleRegion())
            << "page " << i << ": " << lowest->metaObject()->className() << " "
            << lowest->objectName().toStdString() << " at " << lowestBottom << " of a page "
            << page->height() << " high";
    }
}

// At the open settings window's size, no page is wider than its place (the
// viewport of its scroll area, whose horizontal bar is off): every control
// and text of every page lies within the width that shows.
TEST_F(ControlFormWindows, EverySettingsPageFitsTheWidthOfItsPlace)
{
    for (int i = 0; i < 8; ++i) {
        QWidget* page = showSettingsPage(i);
        ASSERT_NE(page, nullptr);
        auto* scroll = page->findChild<QScrollArea*>();
        // A page with a scroll area is measured against the viewport, the part that really shows;
        // a page without one is measured against itself.
        QWidget* place = scroll ? scroll->viewport() : page;
        ASSERT_GT(place->width(), 0) << "page " << i;
        // Gathers every control that sticks out, so one failure names them all for the page
        // instead of stopping at the first.
        std::string beyond;
        for (QWidget* child : place->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(place) || child->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            // The last pixel column, counted from 0. In a place 100 wide, a control 100 wide at
            // the left edge ends at 99 and fits; one of 101 ends at 100 and is listed as reaching
            // "to 101".
            const int right = child->mapTo(place, QPoint(child->width() - 1, 0)).x();
            if (right >= place->width())
                beyond += " " + std::string(child->metaObject()->className()) + " " +
                          child->objectName().toStdString() + " to " + std::to_string(right + 1) + ";";
        }
        EXPECT_EQ(beyond, "") << "page " << i << " is " << place->width() << " wide";
    }
}

TEST_F(ControlFormWindows, HotkeySettingsSelectsPageFourWithoutOpeningTheWindow)
{
    form->showHotkeySettings();
    settle();
    // The page and the menu marks change although the window stays closed, so the hotkey page is
    // what shows when the settings are opened next.
    EXPECT_EQ(settingsStack()->currentIndex(), 4);
    EXPECT_TRUE(menuButton(4)->isChecked());
    EXPECT_FALSE(menuButton(0)->isChecked());
    EXPECT_FALSE(isOpen(form->optionsWindow()));
    EXPECT_FALSE(form->optionsPB->isChecked());
    EXPECT_EQ(host->height(), 373);
}

TEST_F(ControlFormWindows, TheAboutWindowShowsTheProgramAndItsLicencePage)
{
    auto* about = form->aboutWindow();
    auto* text = about->findChild<QTextBrowser*>(QStringLiteral("aboutTextEdit"));
    auto* pages = about->findChild<QStackedWidget*>(QStringLiteral("aboutPages"));
    auto* aboutButton = about->findChild<QPushButton*>(QStringLiteral("aboutButton0"));
    auto* licenseButton = about->findChild<QPushButton*>(QStringLiteral("aboutButton1"));
    // All four are needed below, so a missing one ends the test here instead of being
    // dereferenced.
    ASSERT_TRUE(text && pages && aboutButton && licenseButton);
    EXPECT_FALSE(about->findChild<QTextBrowser*>(QStringLiteral("licenseTextEdit"))->toPlainText().isEmpty());

    const auto* info = Receiver::ReceiverProgramInfo::instance();
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    // Name, version, build date, an empty line and at least one line of notices make five; the
    // fatal check guards the indexing that follows.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], info->getName());
    EXPECT_EQ(lines[1], info->getVersion());
    EXPECT_EQ(lines[2], QStringLiteral("Build Date: ") + info->getBuildDate());
    EXPECT_EQ(lines[3], QString());
    EXPECT_TRUE(text->toPlainText().endsWith(info->getNotice()));

    EXPECT_TRUE(aboutButton->isChecked());
    // Choosing a page moves the mark from one button to the other, so the two behave as an
    // exclusive pair.
    click(licenseButton);
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(licenseButton->isChecked());
    EXPECT_FALSE(aboutButton->isChecked());
    click(licenseButton); // the chosen page keeps its mark
    EXPECT_TRUE(licenseButton->isChecked());
    EXPECT_EQ(pages->currentIndex(), 1);
    click(aboutButton);
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(aboutButton->isChecked());
    EXPECT_FALSE(licenseButton->isChecked());
}

} // namespace
