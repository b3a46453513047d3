/*
 * Runs the two password prompts on real windows, with a worker thread asking and the GUI thread
 * answering. WorkerPrompt makes the prompt on its thread, invokes the event that opens it, blocks
 * in waitForClose(), then copies the answer before giving the prompt up for deletion. A test calls
 * shown(), works the form, calls finish(), and only then reads the strings the worker filled in.
 * The change-password tests also catch reported errors in a sink, under a mutex. Where the display
 * gives a prompt no focus, the tests that need it cancel the prompt and skip.
 */
#include "prompts/ChangePasswordDialog.h"
#include "prompts/ChangePasswordObject.h"
#include "ui/CustomLineEdit.h"
#include "ui/ErrorHandler.h"
#include "prompts/NewPasswordEvent.h"
#include "prompts/UserDomainPasswordDialog.h"
#include "prompts/UserDomainPasswordEvent.h"
#include "prompts/UserDomainPasswordObject.h"
#include "ui/KvMainWindow.h"

#include "core/CustomEventInvoker.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Receiver::ChangePasswordObject;
using Receiver::UserDomainPasswordObject;

// Asks a prompt from a worker thread as an authentication thread does, while
// the test answers it on the GUI thread.
template <class Prompt, class Event> class WorkerPrompt
{
public:
    using Read = std::function<void(Prompt&)>;

    // Both callbacks run on the worker thread: make before the prompt is asked, read once
    // waitForClose() has returned. What they capture by reference must be declared before the
    // WorkerPrompt, so that it is still alive when the destructor joins the thread.
    WorkerPrompt(std::function<Prompt*()> make, Read read)
    {
        // make and read are captured by value because the constructor's parameters are gone while
        // the thread may still be running.
        m_thread = std::thread([this, make, read] {
            Prompt* prompt = make();
            // Published before the event is invoked, so the GUI thread can see the pointer before
            // there is a window; shown() therefore tests window() as well.
            m_prompt = prompt;
            Utilities::CustomEventInvoker::invoke(prompt, new Event);
            prompt->waitForClose();
            m_accepted = prompt->isAccepted();
            // The last use of the prompt's answers: deleteLater() gives the object up, so whatever
            // the test wants has to be copied out here.
            read(*prompt);
            prompt->deleteLater();
            // Set last, so that once finish() sees it the accepted flag and the copied answers are
            // already written and the join has next to nothing to wait for.
            m_done = true;
        });
    }
    ~WorkerPrompt()
    {
        // False after a successful finish(), where a second join would throw. It is still true
        // when an ASSERT left the test early or finish() timed out.
        if (m_thread.joinable())
            m_thread.join();
    }

    // The prompt once its window is on screen.
    Prompt* shown()
    {
        // qWaitFor keeps the GUI thread's event loop running, which the worker's event needs in
        // order to open the window. After ten seconds without a visible window the result is
        // nullptr.
        if (!QTest::qWaitFor([this] {
                Prompt* prompt = m_prompt.load();
                return prompt && prompt->window() && prompt->window()->isVisible();
            }, 10000))
            return nullptr;
        return m_prompt.load();
    }
    // Waits for the worker while still processing GUI events, then joins it. The join is what
    // orders the worker's writes to plain QStrings before the test's reads. On a timeout it
    // returns false and leaves the thread to the destructor.
    bool finish()
    {
        const bool done = QTest::qWaitFor([this] { return m_done.load(); }, 10000);
        if (done)
            m_thread.join();
        return done;
    }
    bool accepted() const { return m_accepted; }
    bool done() const { return m_done; }

private:
    // Atomic because the worker writes these while the GUI thread polls them.
    std::atomic<Prompt*> m_prompt{nullptr};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
};

using CredentialPrompt = WorkerPrompt<UserDomainPasswordObject, Receiver::UserDomainPasswordEvent>;
using NewPasswordPrompt = WorkerPrompt<ChangePasswordObject, Receiver::NewPasswordEvent>;

// The initial "unread" tells two outcomes apart: an accepted prompt with empty fields overwrites
// it with "", while a prompt that was cancelled or closed leaves it as it was.
TEST(CredentialPromptTest, OkReturnsTheTypedTextsCancelAndCloseReturnNothing)
{
    enum class Answer { Ok, OkEmpty, Cancel, CloseButton };
    for (Answer answer : {Answer::Ok, Answer::OkEmpty, Answer::Cancel, Answer::CloseButton}) {
        SCOPED_TRACE(static_cast<int>(answer));
        QString username = "unread";
        QString password = "unread";
        CredentialPrompt run([] { return new UserDomainPasswordObject("sender.example"); },
                             [&](UserDomainPasswordObject& prompt) {
                                 if (prompt.isAccepted()) {
                                     username = prompt.getUsername();
                                     password = prompt.getPassword();
                                 }
                             });
        UserDomainPasswordObject* prompt = run.shown();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->window()->windowTitle(), "Authenticate to sender.example");
        EXPECT_TRUE(prompt->window()->isModal());
        // A frameless window that stays on top and can be resized by its edges.
        const Qt::WindowFlags kept = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint;
        // Masked with the expected flags, so the window may carry others, but all three of these
        // must be set.
        EXPECT_EQ(prompt->window()->windowFlags() & kept, kept);
        EXPECT_TRUE(prompt->window()->isEdgeResizable());
        EXPECT_EQ(prompt->form()->editPassword->echoMode(), QLineEdit::Password);
        if (answer == Answer::Ok) {
            prompt->form()->editUserName->setText("CORP\\bob");
            prompt->form()->editPassword->setText("pw");
        }
        switch (answer) {
        case Answer::Ok:
        case Answer::OkEmpty:
            prompt->form()->buttonOk->click();
            break;
        case Answer::Cancel:
            prompt->form()->buttonCancel->click();
            break;
        // Closing the window has to release waitForClose() just as the buttons do, and count as
        // not accepted.
        case Answer::CloseButton:
            prompt->window()->close();
            break;
        }
        ASSERT_TRUE(run.finish());
        const bool ok = answer == Answer::Ok || answer == Answer::OkEmpty;
        EXPECT_EQ(run.accepted(), ok);
        // Ok expects "CORP\\bob", with the domain still in front; OkEmpty expects ""; Cancel and
        // CloseButton expect "unread".
        EXPECT_EQ(username, answer == Answer::Ok ? "CORP\\bob" : ok ? "" : "unread");
        EXPECT_EQ(password, answer == Answer::Ok ? "pw" : ok ? "" : "unread");
    }
}

// Return in the user name must not answer the prompt: the focus moves on and the prompt stays open
// until Cancel is clicked.
TEST(CredentialPromptTest, ReturnInTheUserNameMovesToThePassword)
{
    CredentialPrompt run([] { return new UserDomainPasswordObject("h"); }, [](UserDomainPasswordObject&) {});
    UserDomainPasswordObject* prompt = run.shown();
    ASSERT_NE(prompt, nullptr);
    prompt->window()->activateWindow();
    // Without focus the key test means nothing. The prompt is cancelled before the skip because
    // the worker would otherwise stay in waitForClose() and could not be joined.
    if (!QTest::qWaitFor([&] { return prompt->form()->editUserName->hasFocus(); }, 2000)) {
        prompt->form()->buttonCancel->click();
        run.finish();
        GTEST_SKIP() << "the display gives the prompt no keyboard focus";
    }
    prompt->form()->editUserName->setText("bob");
    QTest::keyClick(prompt->form()->editUserName, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompt->form()->editPassword->hasFocus(); }, 5000));
    prompt->form()->buttonCancel->click();
    ASSERT_TRUE(run.finish());
}

class ChangePasswordPromptTest : public ::testing::Test
{
protected:
    // The sink records each report instead of judging it. It captures this, so TearDown has to
    // take it out before the fixture is destroyed.
    void SetUp() override
    {
        Receiver::ErrorHandler::setSink([this](int code, QWidget* parent, bool asynchronous) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_errors.push_back(code);
            m_parents.push_back(parent);
            m_asynchronous.push_back(asynchronous);
        });
    }
    void TearDown() override { Receiver::ErrorHandler::setSink(nullptr); }

    // Guards the three vectors below, which run in parallel: the same index in each describes one
    // report.
    std::mutex m_mutex;
    std::vector<int> m_errors;
    std::vector<QWidget*> m_parents;
    std::vector<bool> m_asynchronous;
    // Handed to the prompts so that a test can check by address that an error is reported with
    // this widget as its parent.
    QWidget m_errorParent;
};

// Answers the same prompt twice: first with "new-1" against "new-2", which must report an error
// and leave the prompt open, then with "new-1" in both fields, which must be accepted.
TEST_F(ChangePasswordPromptTest, ShowsTheUserAndOldPasswordAndKeepsOpenOnAMismatch)
{
    QString newPassword;
    QString oldPassword;
    NewPasswordPrompt run([this] { return new ChangePasswordObject("sender.example", "CORP\\bob", "old", &m_errorParent); },
                          [&](ChangePasswordObject& prompt) {
                              newPassword = prompt.getNewPassword();
                              oldPassword = prompt.getOldPassword();
                          });
    ChangePasswordObject* prompt = run.shown();
    ASSERT_NE(prompt, nullptr);
    ChangePasswordDialog* form = prompt->form();
    EXPECT_EQ(prompt->window()->windowTitle(), "Change Password: sender.example");
    // A frameless window with only the close button, not resizable by its edges.
    EXPECT_TRUE(prompt->window()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(prompt->window()->minimizePB->isHidden());
    EXPECT_TRUE(prompt->window()->maximizePB->isHidden());
    EXPECT_FALSE(prompt->window()->closePB->isHidden());
    EXPECT_FALSE(prompt->window()->isEdgeResizable());
    EXPECT_EQ(form->editUserName->text(), "CORP\\bob");
    EXPECT_FALSE(form->editUserName->isEnabled());
    EXPECT_EQ(form->editOldPassword->text(), "old");
    EXPECT_EQ(form->userNameLabel_2->text(), "User name:");
    EXPECT_EQ(form->confirmNewPasswordLabel->text(), "Confirm New Password:");

    form->editNewPassword->setText("new-1");
    form->editConfirmNewPassword->setText("new-2");
    form->buttonOk->click();
    ASSERT_TRUE(QTest::qWaitFor([this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_errors.empty();
    }, 5000));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comparing whole vectors also checks that the mismatch was reported exactly once.
        EXPECT_EQ(m_errors, std::vector<int>{36});
        EXPECT_EQ(m_parents, std::vector<QWidget*>{&m_errorParent});
        EXPECT_EQ(m_asynchronous, std::vector<bool>{false});
    }
    // The worker is still blocked at this point, so the captured strings have not been written
    // yet.
    EXPECT_FALSE(prompt->isClosed());
    EXPECT_TRUE(prompt->window()->isVisible());

    // Changed from the "old" passed to the constructor, to show that getOldPassword() returns what
    // the field holds when OK is clicked.
    form->editOldPassword->setText("old-typed");
    form->editConfirmNewPassword->setText("new-1");
    form->buttonOk->click();
    ASSERT_TRUE(run.finish());
    EXPECT_TRUE(run.accepted());
    EXPECT_EQ(newPassword, "new-1");
    EXPECT_EQ(oldPassword, "old-typed");
}

TEST_F(ChangePasswordPromptTest, CancelIsNotAccepted)
{
    NewPasswordPrompt run([this] { return new ChangePasswordObject("h", "bob", "old", &m_errorParent); },
                          [](ChangePasswordObject&) {});
    ChangePasswordObject* prompt = run.shown();
    ASSERT_NE(prompt, nullptr);
    prompt->form()->buttonCancel->click();
    ASSERT_TRUE(run.finish());
    EXPECT_FALSE(run.accepted());
}

// Keys as the window system delivers them to the active window: they reach
// whichever widget has the keyboard focus.
void typeIntoWindow(QWidget* window, const QString& text)
{
    // Sent to the QWindow and not to a widget, so Qt picks the receiver by focus. Only Latin-1
    // text works here, since toLatin1() gives 0 for other characters.
    for (QChar c : text)
        QTest::keyClick(window->windowHandle(), c.toLatin1());
}

TEST_F(ChangePasswordPromptTest, TheOldPasswordHasTheFocusOnShowAndReturnInAnyFieldAcceptsAsOkDoes)
{
    struct Case
    {
        // A pointer to member, because the form does not exist until the prompt is shown;
        // form->*test.field then finds the field in each new form.
        CustomLineEdit* ChangePasswordDialog::*field;
        const char* typed;
        // Typing "-typed" after the preset "old" gives "old-typed". The other two cases leave the
        // old password alone, so it stays "old".
        const char* expectedOld;
    };
    // The field typed into and answered with Return; the other new-password
    // field already holds "new-1".
    const Case cases[] = {{&ChangePasswordDialog::editOldPassword, "-typed", "old-typed"},
                          {&ChangePasswordDialog::editNewPassword, "new-1", "old"},
                          {&ChangePasswordDialog::editConfirmNewPassword, "new-1", "old"}};
    for (const Case& test : cases) {
        QString newPassword = "unread";
        QString oldPassword = "unread";
        NewPasswordPrompt run([this] { return new ChangePasswordObject("h", "bob", "old", &m_errorParent); },
                              [&](ChangePasswordObject& prompt) {
                                  newPassword = prompt.getNewPassword();
                                  oldPassword = prompt.getOldPassword();
                              });
        ChangePasswordObject* prompt = run.shown();
        ASSERT_NE(prompt, nullptr);
        ChangePasswordDialog* form = prompt->form();
        CustomLineEdit* field = form->*test.field;
        SCOPED_TRACE(field->objectName().toStdString());
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == prompt->window(); }, 10000)) {
            form->buttonCancel->click();
            run.finish();
            GTEST_SKIP() << "the display makes the prompt no active window";
        }
        // The first case depends on this focus, as it types without setting the focus itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->editOldPassword->hasFocus(); }, 5000))
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");

        // Only the field about to be typed into is left empty. With editNewPassword under test,
        // the confirm field holds "new-1" and typing "new-1" makes the two match; with the old
        // password under test, both are filled in.
        for (CustomLineEdit* other : {form->editNewPassword, form->editConfirmNewPassword})
            other->setText(other == field ? QString() : QStringLiteral("new-1"));
        // The old password is left with the focus it got on show, since that is part of what is
        // tested.
        if (field != form->editOldPassword) {
            field->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));
        }
        typeIntoWindow(prompt->window(), QString::fromLatin1(test.typed));
        QTest::keyClick(prompt->window()->windowHandle(), Qt::Key_Return);
        // Polls done() before calling finish(), so that a Return that had no effect can still be
        // followed by a Cancel and the worker joined. accepted() is then false and the case fails.
        if (!QTest::qWaitFor([&] { return run.done(); }, 5000))
            form->buttonCancel->click(); // ends the prompt, failing below
        ASSERT_TRUE(run.finish());
        EXPECT_TRUE(run.accepted());
        EXPECT_EQ(oldPassword, test.expectedOld);
        EXPECT_EQ(newPassword, "new-1");
        // The vectors are not cleared between cases, so an error from an earlier case would show
        // here too.
        std::lock_guard<std::mutex> lock(m_mutex);
        EXPECT_TRUE(m_errors.empty());
    }
}

// Code 36 is the one the mismatch test receives in its sink. A code without a message gives an
// empty text.
TEST(ErrorHandlerTest, MismatchMessage)
{
    EXPECT_EQ(Receiver::ErrorHandler::messageForCode(36),
              "The passwords you typed do not match.  Type the new password in both text boxes.");
    EXPECT_TRUE(Receiver::ErrorHandler::messageForCode(999).isEmpty());
}

} // namespace

namespace {

// A button of a prompt shows whole at the platform's default font: at
// least its size hint, inside the window and not clipped by what holds it.
void expectWhole(QWidget* window, QPushButton* button)
{
    const std::string name = button->objectName().toStdString();
    EXPECT_TRUE(button->isVisible()) << name;
    EXPECT_GE(button->height(), button->sizeHint().height()) << name << " is " << button->width() << "x"
                                                             << button->height();
    // A button whose maximum width is below its size hint can't reach the hint, so the smaller of
    // the two is the bound.
    EXPECT_GE(button->width(), std::min(button->sizeHint().width(), button->maximumWidth())) << name;
    const QRect inWindow(button->mapTo(window, QPoint(0, 0)), button->size());
    EXPECT_TRUE(window->rect().contains(inWindow)) << name;
    // The visible region loses whatever a parent clips off or another widget covers, so it equals
    // the full rectangle only when the button shows whole.
    EXPECT_EQ(QRegion(button->rect()), button->visibleRegion()) << name;
    // Hit-testing the centre must find the button itself, or a click there would go to another
    // widget.
    EXPECT_EQ(button, window->childAt(button->mapTo(window, button->rect().center()))) << name;
}

// A click on the window where the button shows, as the window system
// delivers it.
void clickOnWindow(QWidget* window, QPushButton* button)
{
    // Goes through the window, so position decides which widget gets the click.
    // QPushButton::click() would work even on a covered button.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(window, button->rect().center()));
}

} // namespace

TEST(CredentialPromptTest, BothPromptsShowTheirButtonsWholeAndTakeClicksOnThem)
{
    {
        QString username;
        CredentialPrompt run([] { return new UserDomainPasswordObject("sender.example"); },
                             [&](UserDomainPasswordObject& prompt) { username = prompt.getUsername(); });
        UserDomainPasswordObject* prompt = run.shown();
        ASSERT_NE(prompt, nullptr);
        // shown() only waits for isVisible(), which can be true before the window system has
        // exposed the window; the geometry checks and the click need it exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt->window()));
        expectWhole(prompt->window(), prompt->form()->buttonOk);
        expectWhole(prompt->window(), prompt->form()->buttonCancel);
        prompt->form()->editUserName->setText("bob");
        clickOnWindow(prompt->window(), prompt->form()->buttonOk);
        if (!QTest::qWaitFor([&] { return run.done(); }, 5000))
            prompt->form()->buttonCancel->click(); // ends the prompt, failing below
        ASSERT_TRUE(run.finish());
        EXPECT_TRUE(run.accepted());
        EXPECT_EQ(username, "bob");
    }
    {
        // Declared before run, so it outlives the worker that uses its address.
        QWidget errorParent;
        NewPasswordPrompt run([&] { return new ChangePasswordObject("h", "bob", "old", &errorParent); },
                              [](ChangePasswordObject&) {});
        ChangePasswordObject* prompt = run.shown();
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt->window()));
        expectWhole(prompt->window(), prompt->form()->buttonOk);
        expectWhole(prompt->window(), prompt->form()->buttonCancel);
        clickOnWindow(prompt->window(), prompt->form()->buttonCancel);
        if (!QTest::qWaitFor([&] { return run.done(); }, 5000))
            prompt->form()->buttonCancel->click(); // ends the prompt, failing below
        EXPECT_TRUE(run.done());
        ASSERT_TRUE(run.finish());
        EXPECT_FALSE(run.accepted());
    }
}
