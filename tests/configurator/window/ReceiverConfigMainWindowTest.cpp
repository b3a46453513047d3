/*
 * Clicks through the configuration window and checks what it shows and which requests it sends
 * out. Menu buttons select a page in the stacked list; the footer's save and confirmed restore
 * come out as signals, which the spies count. An error passed to showErrorMessage while the save
 * signal is being delivered keeps the window open, whereas a save without one closes it. The
 * prepared dialogs have to be set before a click that opens a box.
 */
#include "configurator/ReceiverConfigMainWindow.h"

#include "configurator/widgets/ScriptedEditorDialogs.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ConfigApp::ReceiverConfigMainWindow;

// The window shown, its boxes answered by the test, its requests counted;
// a save request can be made to fail by reporting an error meanwhile.
class ReceiverConfigMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<ReceiverConfigMainWindow>();
        // Set before the first click, so errors and the restore question go to the prepared
        // answers and not to a real box that would wait for a user.
        window->setDialogs(dialogs);
        saves = std::make_unique<QSignalSpy>(window.get(), &ReceiverConfigMainWindow::save);
        restores = std::make_unique<QSignalSpy>(window.get(), &ReceiverConfigMainWindow::restoreDefaultConfigFile);
        window->show();
    }

    // Found by object name, so renaming a widget in the form makes this return null.
    QPushButton* button(const QString& name) const { return window->findChild<QPushButton*>(name); }
    QPushButton* menuButton(int i) const { return button(QStringLiteral("menuButton") + QString::number(i)); }
    QStackedWidget* pageList() const { return window->findChild<QStackedWidget*>(QStringLiteral("pageList")); }

    // Lists the checked indexes in ascending order. An empty list is a valid state, as the menu
    // test shows.
    QList<int> checkedMenuButtons() const
    {
        QList<int> checked;
        for (int i = 0; i < ReceiverConfigMainWindow::PageCount; ++i) {
            if (menuButton(i)->isChecked())
                checked << i;
        }
        return checked;
    }

    std::shared_ptr<QxTest::ScriptedEditorDialogs> dialogs = std::make_shared<QxTest::ScriptedEditorDialogs>();
    // Members are destroyed in reverse order, so the spies go before the window, and the window
    // before the fixture's hold on the dialogs.
    std::unique_ptr<ReceiverConfigMainWindow> window;
    std::unique_ptr<QSignalSpy> saves;
    std::unique_ptr<QSignalSpy> restores;
};

TEST_F(ReceiverConfigMainWindowTest, TheFormHasItsFixedSizeMenuPagesAndFooter)
{
    // Equal size, minimum and maximum mean that the user cannot resize the window.
    EXPECT_EQ(window->size(), QSize(800, 510));
    EXPECT_EQ(window->minimumSize(), QSize(800, 510));
    EXPECT_EQ(window->maximumSize(), QSize(800, 510));
    EXPECT_EQ(window->windowTitle(), "QXS Receiver Configuration");
    EXPECT_FALSE(window->windowIcon().isNull()) << "the icon resource is compiled in";

    // These names and the containers below need one entry per page, in page order, because the
    // loops index them up to PageCount.
    const char* const texts[] = {"General", "Image and Display", "Audio",   "Network",
                                 "Kv Tarvo", "USB",              "Hotkeys", "Logging"};
    ASSERT_EQ(pageList()->count(), ReceiverConfigMainWindow::PageCount);
    for (int i = 0; i < ReceiverConfigMainWindow::PageCount; ++i) {
        SCOPED_TRACE(i);
        // ASSERT ends the test for a missing button, which the next lines would dereference.
        ASSERT_NE(menuButton(i), nullptr);
        EXPECT_EQ(menuButton(i)->text(), texts[i]);
        EXPECT_TRUE(menuButton(i)->isCheckable());
        EXPECT_EQ(menuButton(i)->size(), QSize(200, 45));
        EXPECT_EQ(window->pageContainer(i), pageList()->widget(i));
    }
    const QWidget* containers[] = {window->generalPage(), window->imagePage(),   window->audioPage(),
                                   window->networkPage(), window->kvTarvoPage(), window->usbPage(),
                                   window->hotkeysPage(), window->loggingPage()};
    for (int i = 0; i < ReceiverConfigMainWindow::PageCount; ++i)
        EXPECT_EQ(containers[i], pageList()->widget(i)) << i;
    EXPECT_EQ(button(QStringLiteral("restorePB"))->text(), "Restore to default");
    EXPECT_EQ(button(QStringLiteral("cancelPB"))->text(), "Cancel");
    EXPECT_EQ(button(QStringLiteral("savePB"))->text(), "Save");
    EXPECT_EQ(pageList()->currentIndex(), 0);
    EXPECT_EQ(checkedMenuButtons(), QList<int>{0});
}

TEST_F(ReceiverConfigMainWindowTest, MenuClicksShowTheirPageAndKeepOneButtonChecked)
{
    // The steps share one window. A second click on button 2 toggles it off. On the third click a
    // checkable button would turn on again by itself, so the list that stays empty shows that the
    // window unchecks it.
    const struct
    {
        int click;
        int shown;
        QList<int> checked;
    } steps[] = {
        {6, 6, {6}}, // another page: the former button is unchecked
        {2, 2, {2}},
        {2, 2, {}}, // the checked button again: its page stays, nothing checked
        {2, 2, {}}, // and so on every further click on it
        {0, 0, {0}},
        {7, 7, {7}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.click);
        QTest::mouseClick(menuButton(step.click), Qt::LeftButton);
        EXPECT_EQ(pageList()->currentIndex(), step.shown);
        EXPECT_EQ(checkedMenuButtons(), step.checked);
        // The clicked button stays the current one even while unchecked, so currentMenuButton does
        // not tell whether a button is checked.
        EXPECT_EQ(window->currentMenuButton(), menuButton(step.click));
    }
    EXPECT_EQ(saves->count(), 0);
    EXPECT_EQ(restores->count(), 0);
}

TEST_F(ReceiverConfigMainWindowTest, FooterButtons)
{
    const struct
    {
        const char* name;
        const char* button;
        bool confirm;        // the restore box's answer
        bool failDuringSave; // a failure is reported while saving
        int saves;
        int restores;
        bool stillShown;
    } cases[] = {
        {"save writes then closes", "savePB", false, false, 1, 0, false},
        {"a failed save keeps the window open", "savePB", false, true, 1, 0, true},
        {"cancel closes without writing", "cancelPB", false, false, 0, 0, false},
        {"a cancelled restore changes nothing", "restorePB", false, false, 0, 0, true},
        {"a confirmed restore asks for the template and stays", "restorePB", true, false, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful save or a cancel in an earlier case has closed the window.
        window->show();
        saves->clear();
        restores->clear();
        dialogs->messages.clear();
        dialogs->confirmCalls = 0;
        dialogs->confirmAnswer = c.confirm;
        bool shownWhileSaving = false;
        // This slot runs inside the emission of save, when the window must still be visible. An
        // error shown from here is what keeps the window open afterwards.
        QMetaObject::Connection failure = QObject::connect(window.get(), &ReceiverConfigMainWindow::save, [&] {
            shownWhileSaving = window->isVisible();
            if (c.failDuringSave)
                window->showErrorMessage(QStringLiteral("Could not write 'qxreceiverconfig': Permission denied"));
        });

        QTest::mouseClick(button(QString::fromLatin1(c.button)), Qt::LeftButton);
        // The slot refers to variables of this pass, so it has to be gone before the next one.
        QObject::disconnect(failure);

        EXPECT_EQ(saves->count(), c.saves);
        EXPECT_EQ(restores->count(), c.restores);
        EXPECT_EQ(window->isVisible(), c.stillShown);
        if (c.saves > 0)
            EXPECT_TRUE(shownWhileSaving) << "the file is written before the window closes";
        EXPECT_EQ(dialogs->messages.size(), c.failDuringSave ? 1 : 0);
        // Wrapped because == on two const char pointers would compare addresses, not text.
        if (QLatin1String(c.button) == QLatin1String("restorePB")) {
            EXPECT_EQ(dialogs->confirmCalls, 1);
            EXPECT_EQ(dialogs->confirmText, "This will restore all properties in Receiver to their default values. "
                                            "\nPlease make sure to close QXS Receiver before restoring.");
            EXPECT_EQ(dialogs->confirmInformativeText, "Do you really want to restore?");
        } else {
            EXPECT_EQ(dialogs->confirmCalls, 0);
        }
    }
}

TEST_F(ReceiverConfigMainWindowTest, AnErrorOutsideASaveIsShownAndDoesNotStopTheNextSave)
{
    window->showErrorMessage(QStringLiteral("Config file 'qxreceiverconfig' line 12: empty key"));
    EXPECT_EQ(dialogs->messages, QStringList{"Config file 'qxreceiverconfig' line 12: empty key"});
    EXPECT_TRUE(window->isVisible());

    // The earlier error came outside a save and must not count against this one. If the window
    // remembered it, the click would emit save but leave the window open.
    QTest::mouseClick(button(QStringLiteral("savePB")), Qt::LeftButton);
    EXPECT_EQ(saves->count(), 1);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
