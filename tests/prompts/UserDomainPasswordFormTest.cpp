/*
 * Checks the form that setupUi builds on a plain widget, first its static properties and then its
 * keyboard handling. Each test gets a freshly built and shown widget from the fixture. The
 * keyboard tests take focus first, then send keys to the edits and count clicks of the OK button
 * with a signal spy. Without keyboard focus they are skipped, while the property checks need none.
 */
#include "prompts/UserDomainPasswordDialog.h"

#include "ui/CustomLineEdit.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The form on a shown, active widget.
class UserDomainPasswordFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.setupUi(&widget);
        widget.show();
        widget.activateWindow();
        // Sets the active window inside Qt as well, because a widget reports hasFocus only while
        // its window is active.
        QApplication::setActiveWindow(&widget);
    }

    // Gives the event loop up to 2000 ms to deliver the focus; false means it never came, and
    // callers skip the test.
    bool focus(QWidget* target)
    {
        target->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([&] { return target->hasFocus(); }, 2000);
    }

    QWidget widget;
    UserDomainPasswordDialog form;
};

TEST_F(UserDomainPasswordFormTest, TheFormsObjectsSizesAndTexts)
{
    EXPECT_EQ(widget.objectName(), "UserDomainPasswordDialog");
    EXPECT_EQ(widget.maximumWidth(), 360);
    EXPECT_EQ(widget.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(widget.windowTitle(), "UserDomainPasswordDialog");
    ASSERT_NE(widget.layout(), nullptr);
    // indexOf gives -1 for a widget the layout does not manage.
    EXPECT_GE(widget.layout()->indexOf(form.verticalLayoutWidget), 0);
    EXPECT_EQ(form.verticalLayout->contentsMargins(), QMargins(15, 14, 15, 0));
    EXPECT_EQ(form.gridLayout->horizontalSpacing(), 10);
    EXPECT_EQ(form.gridLayout->verticalSpacing(), 12);

    struct Cell
    {
        QWidget* widget;
        int row;
        int column;
    };
    const Cell cells[] = {{form.userNameLabel, 1, 0},
                          {form.editUserName, 1, 1},
                          {form.passwordLabel, 2, 0},
                          {form.editPassword, 2, 1}};
    for (const Cell& cell : cells) {
        // The -1 start values match no expected cell.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        form.gridLayout->getItemPosition(form.gridLayout->indexOf(cell.widget), &row, &column, &rowSpan,
                                         &columnSpan);
        EXPECT_EQ(row, cell.row) << cell.widget->objectName().toStdString();
        EXPECT_EQ(column, cell.column) << cell.widget->objectName().toStdString();
    }
    // Compares the exact class name, so a plain QLineEdit or a further subclass fails.
    EXPECT_STREQ(form.editUserName->metaObject()->className(), "CustomLineEdit");
    EXPECT_EQ(form.editPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.userNameLabel->text(), "Username:");
    EXPECT_EQ(form.passwordLabel->text(), "Password:");
    EXPECT_EQ(form.buttonCancel->text(), "Cancel");
    EXPECT_EQ(form.buttonOk->text(), "OK");
    EXPECT_TRUE(form.buttonOk->isDefault());
    for (QPushButton* button : {form.buttonCancel, form.buttonOk}) {
        EXPECT_EQ(button->minimumSize(), QSize(100, 40)) << button->objectName().toStdString();
        EXPECT_EQ(button->maximumWidth(), 150) << button->objectName().toStdString();
    }
    EXPECT_TRUE(widget.styleSheet().contains("QPushButton#buttonOk:pressed"));
    QWidget* next = form.editUserName->nextInFocusChain();
    // The focus chain is a ring that also holds widgets Tab passes over. A StrongFocus policy (11)
    // contains the TabFocus bit (1) and ends the walk; ClickFocus (2) does not. Coming back round
    // to the user name also ends it, and the comparison below then fails.
    while (next != form.editUserName && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, form.editPassword) << "Tab goes from the user name to the password";
}

TEST_F(UserDomainPasswordFormTest, UserReturnPasswordReturnClicksOk)
{
    QSignalSpy clicked(form.buttonOk, &QPushButton::clicked);
    if (!focus(form.editUserName))
        GTEST_SKIP() << "the display gives the form no keyboard focus";
    QTest::keyClicks(form.editUserName, "bob");
    QTest::keyClick(form.editUserName, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.editPassword->hasFocus(); }, 2000));
    // OK is the default button, yet Return in the user name must only move the focus.
    EXPECT_EQ(clicked.count(), 0);
    QTest::keyClicks(form.editPassword, "secret");
    QTest::keyClick(form.editPassword, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000));
    EXPECT_EQ(form.editUserName->text(), "bob");
    EXPECT_EQ(form.editPassword->text(), "secret");
}

TEST_F(UserDomainPasswordFormTest, WithTheUserFieldDisabledReturnInThePasswordStillClicksOk)
{
    QSignalSpy clicked(form.buttonOk, &QPushButton::clicked);
    form.editUserName->setText("domain\\bob");
    // A disabled edit cannot take focus, so this test starts in the password field.
    form.editUserName->setEnabled(false);
    if (!focus(form.editPassword))
        GTEST_SKIP() << "the display gives the form no keyboard focus";
    QTest::keyClicks(form.editPassword, "secret");
    QTest::keyClick(form.editPassword, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000));
}

} // namespace
