// The program's main window, control panel and close question for the UI
// director: the kit's frameless window that stays when it closes and keeps
// the director's decision on a close, the main window's page behind the
// control panel, and the question in the kit's message box. The control
// panel is the display windows' main window panel: they borrow its settings
// window.
#include "program/ProgramDirectorUi.h"
#include "app/SettingsTestSupport.h"
#include "app/StartupOptions.h"
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "director/TzStatusEvent.h"
#include "display/Container.h"
#include "display/DisplayViewSettings.h"
#include "display/DisplayViewWindow.h"
#include "display/IMainWindowPanel.h"
#include "program/ProgramControlPanel.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramMainWindow.h"
#include "ui/KvMainWindow.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/mainwindow/TzMainUI.h"
#include "ui_OptionsWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Receiver::ProgramDirectorUi;

class ProgramDirectorUiTest : public ::testing::Test
{
protected:
    ProgramDirectorUiTest() { Receiver::StartupOptions::instance().reset(); }
    ~ProgramDirectorUiTest() override { Receiver::StartupOptions::instance().reset(); }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    ProgramDirectorUi ui{nullptr};
};

TEST_F(ProgramDirectorUiTest, TheMainWindowStaysWhenItClosesAndKeepsTheDirectorsDecision)
{
    std::unique_ptr<Receiver::IMainWindow> mainWindow(ui.createMainWindow());
    auto* program = qobject_cast<Receiver::ProgramMainWindow*>(mainWindow.get());
    ASSERT_NE(program, nullptr);
    QPointer<KvMainWindow> window = program->window();
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

    bool accept = false;
    int closes = 0;
    QObject::connect(mainWindow.get(), &Receiver::IMainWindow::closed, [&](QCloseEvent* event) {
        ++closes;
        if (accept)
            event->accept();
        else
            event->ignore();
    });
    int shows = 0;
    QObject::connect(mainWindow.get(), &Receiver::IMainWindow::onShow, [&] { ++shows; });
    mainWindow->showWindow();
    EXPECT_EQ(shows, 1);

    // The director refuses: the window stays open.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window->isVisible());

    // The director accepts: the window goes away but is not deleted.
    accept = true;
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(closes, 2);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());

    mainWindow.reset();
    EXPECT_TRUE(window.isNull());
}

TEST_F(ProgramDirectorUiTest, TheControlPanelIsTheMainWindowsPage)
{
    std::unique_ptr<Receiver::IMainWindow> mainWindow(ui.createMainWindow());
    KvMainWindow* window = qobject_cast<Receiver::ProgramMainWindow*>(mainWindow.get())->window();
    std::unique_ptr<Receiver::IControlPanel> panel(ui.createControlPanel(nullptr, mainWindow.get()));
    auto* page = qobject_cast<Receiver::TzMainUI*>(panel->widget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), window);
    EXPECT_EQ(panel->minimumSize(), QSize(698, 300));

    mainWindow->setContent(panel->widget());
    EXPECT_EQ(window->scrollArea->widget(), page);

    // The director posts its status texts to the panel; the page shows them.
    QCoreApplication::postEvent(panel.get(), new Receiver::TzStatusEvent("Connecting to pc1", 1));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(page->footerMessage->text(), QStringLiteral("Connecting to pc1"));

    panel->setConnectingHost(QStringLiteral("pc1"));
    EXPECT_EQ(page->currentHost(), QStringLiteral("pc1"));
    panel->setConnectedState();
    EXPECT_TRUE(page->isConnected());
    EXPECT_EQ(page->connectPB->text(), QStringLiteral("Disconnect"));

    // The page is the settings panel the handlers drive, and the director's
    // settings operations reach it.
    EXPECT_EQ(panel->settingsPanel(), static_cast<Receiver::ISettingsPanel*>(page));
    Ui::OptionsWidget* form = page->optionsUi();
    panel->setConnectionStatistics(2.5, 17, 12.34);
    EXPECT_EQ(form->lbBwReceivedValue->text(), QStringLiteral("2.50"));
    EXPECT_EQ(form->lbImageCompressionValue->text(), QStringLiteral("12.3x"));
    panel->setNetworkLossStatistics(5, 0, 1234);
    EXPECT_EQ(form->lbNetworkLossValue->text(), QStringLiteral("0.05%"));
    EXPECT_EQ(form->lbPeakNetworkLossValue->text(), QStringLiteral("12.34%"));
    panel->enableTimeoutSettingsUi(false);
    EXPECT_FALSE(form->generalTimeoutSpinBox->isEnabled());
    EXPECT_FALSE(form->securityTimeoutTextLabel->isEnabled());
    panel->enableTimeoutSettingsUi(true);
    EXPECT_TRUE(form->warningTimeoutSpinBox->isEnabled());
    form->selectSenderComboBox->addItem(QStringLiteral("stale"));
    panel->fillUsbSenderList();
    EXPECT_EQ(form->selectSenderComboBox->count(), 0);

    panel->setDisconnectedState();
    EXPECT_FALSE(page->isConnected());
    EXPECT_EQ(page->connectPB->text(), QStringLiteral("Connect"));

    // The panel and the window may go in either order.
    mainWindow.reset();
    EXPECT_EQ(panel->widget(), nullptr);
    EXPECT_EQ(panel->settingsPanel(), nullptr);
    panel->setConnectionStatistics(1.0, 1, 1.0);
    panel.reset();
}

namespace {

// Counts the style changes Qt sends to the widgets it was given.
class StyleChangeCounter : public QObject
{
public:
    explicit StyleChangeCounter(const QList<QWidget*>& widgets) : m_widgets(widgets.begin(), widgets.end()) {}
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && object->isWidgetType() &&
            m_widgets.contains(static_cast<QWidget*>(object)))
            ++m_count;
        return false;
    }

private:
    QSet<QWidget*> m_widgets;
    int m_count = 0;
};

// A suite of its own, so that its process has made no display window before.
class ProgramStartUpStyleTest : public ProgramDirectorUiTest
{
};

} // namespace

// The display windows' style sheet is the application's before the main
// window and its control panel are made, as the program makes them after its
// display window factory: the first display window restyles none of their
// widgets. (Given with the first display window, the sheet had Qt restyle
// each of them, most of the program's start-up.)
TEST_F(ProgramStartUpStyleTest, TheFirstDisplayWindowRestylesNoWidgetOfTheMainWindow)
{
    if (!qApp->styleSheet().isEmpty())
        GTEST_SKIP() << "the application had a style sheet before the test";
    Receiver::ProgramDisplayWindows windows(nullptr);
    std::unique_ptr<Receiver::IMainWindow> mainWindow(ui.createMainWindow());
    std::unique_ptr<Receiver::IControlPanel> panel(ui.createControlPanel(nullptr, mainWindow.get()));
    mainWindow->setContent(panel->widget());
    QWidget* top = panel->widget()->window();
    QList<QWidget*> made = top->findChildren<QWidget*>();
    made.append(top);
    ASSERT_GT(made.size(), 20);

    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    const std::string touchKey = Receiver::TouchPreference::zindraName();
    registry->set(touchKey, std::make_shared<Receiver::TouchPreference>([] { return false; }));
    StyleChangeCounter counter(made);
    qApp->installEventFilter(&counter);
    std::unique_ptr<Receiver::IDisplayViewWindow> adapter(windows.createDisplayViewWindow(nullptr, panel.get()));
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(qApp->styleSheet(), Container::applicationStyleSheet());
    EXPECT_EQ(counter.count(), 0) << "style changes sent to the " << made.size()
                                  << " widgets of the main window";

    adapter.reset();
    registry->remove(touchKey);
    mainWindow.reset();
    panel.reset();
    qApp->setStyleSheet(QString());
}

TEST_F(ProgramDirectorUiTest, DisplayWindowsBorrowTheSettingsWindowOfTheControlPanel)
{
    std::unique_ptr<Receiver::IMainWindow> mainWindow(ui.createMainWindow());
    std::unique_ptr<Receiver::IControlPanel> panel(ui.createControlPanel(nullptr, mainWindow.get()));
    mainWindow->setContent(panel->widget());
    auto* page = qobject_cast<Receiver::TzMainUI*>(panel->widget());
    ASSERT_NE(page, nullptr);
    auto* mainPanel = dynamic_cast<Receiver::IMainWindowPanel*>(panel.get());
    ASSERT_NE(mainPanel, nullptr);
    EXPECT_EQ(mainPanel->panelObject(), page);
    EXPECT_EQ(mainPanel->optionsPage(), page->optionsWindow());
    EXPECT_EQ(mainPanel->homeButton(), page->homePB);
    EXPECT_EQ(mainPanel->optionsButton(), page->optionsPB);

    // The setup-mode hot key's page, without opening the settings window.
    panel->showHotkeySettings();
    auto* stack = page->optionsWindow()->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentIndex(), 4);
    EXPECT_FALSE(page->optionsWindow()->isVisibleTo(page));

    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    const std::string touchKey = Receiver::TouchPreference::zindraName();
    registry->set(touchKey, std::make_shared<Receiver::TouchPreference>([] { return false; }));
    Receiver::ProgramDisplayWindows windows(nullptr);
    std::unique_ptr<Receiver::IDisplayViewWindow> adapter(
        windows.createDisplayViewWindow(nullptr, panel.get()));
    Receiver::DisplayViewWindow* window =
        static_cast<Receiver::ProgramDisplayViewWindow*>(adapter.get())->window();
    ASSERT_NE(window, nullptr);
    // The window's settings overlay closes the main window's secondary
    // window: through homeTransition() while home is checked, else through
    // the form's hideWindow().
    QSignalSpy hidden(page, &Receiver::TzMainUI::hideWindow);
    page->homePB->setChecked(false);
    page->optionsPB->click();
    adapter->toggleSettingsButton();
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_TRUE(window->settingsPopup()->isAncestorOf(page->optionsWindow()));
    for (int i = 0; i < 5; ++i) // the form's state machine closes its window
        QCoreApplication::processEvents();
    EXPECT_EQ(page->currentWindow(), nullptr);
    // The main window's settings button takes it back.
    page->optionsPB->click();
    EXPECT_EQ(page->optionsWindow()->parentWidget(), page);
    EXPECT_TRUE(page->optionsWindow()->isVisibleTo(page));

    adapter.reset();
    registry->remove(touchKey);
    mainWindow.reset();
    panel.reset();
}

TEST_F(ProgramDirectorUiTest, TheCloseQuestionIsAnInformationBoxWithCancel)
{
    struct Case
    {
        const char* name;
        std::function<void(KvMessageBox*)> answer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"OK", [](KvMessageBox* box) { QTest::mouseClick(box->body()->okPB, Qt::LeftButton); }, true},
        {"Cancel", [](KvMessageBox* box) { QTest::mouseClick(box->body()->cancelPB, Qt::LeftButton); },
         false},
        {"title-bar close", [](KvMessageBox* box) { box->onCloseButton(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<KvMessageBox> seen;
        bool cancelShown = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<KvMessageBox*>(widget);
                if (!box || !box->isVisible() || seen)
                    continue;
                seen = box;
                cancelShown = !box->body()->cancelPB->isHidden();
                timer.stop();
                c.answer(box);
                return;
            }
        });
        timer.start(20);
        EXPECT_EQ(ui.askCloseQuestion(QStringLiteral("Sessions are connected. Close?")), c.accepted);
        EXPECT_TRUE(cancelShown);
        EXPECT_TRUE(seen.isNull()); // gone when the question returns
    }
}

} // namespace
