#pragma once
// Answers the enterprise directory's credential dialog from the GUI thread's
// timer (inside the dialog's own event loop): each time one shows, it records
// what the dialog looked like and gives the next scripted answer, typing the
// user name (when the field takes input) and the password, then clicking OK,
// or clicking Cancel. A dialog beyond the script is cancelled and counted.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <vector>

namespace QxDirectoryTest {

class CredentialDialogWaiter
{
public:
    struct Answer
    {
        QString userName;
        QString password;
        bool accept = true;
    };

    struct Shown
    {
        QString title;
        QString userName; // the field's text when it showed
        bool userNameEnabled = true;
        bool userNameLabelEnabled = true;
        bool hadParent = true;
        bool modal = false;
        bool stayOnTop = false;
    };

    explicit CredentialDialogWaiter(std::vector<Answer> answers) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    CredentialDialogWaiter(const CredentialDialogWaiter&) = delete;
    CredentialDialogWaiter& operator=(const CredentialDialogWaiter&) = delete;

    const std::vector<Shown>& shown() const { return m_shown; }
    int unexpected() const { return m_unexpected; }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String("UserDomainPasswordDialog")) {
                answer(dialog);
                break;
            }
        }
    }

    // Notes what the dialog shows and gives it the next answer.
    void answer(QDialog* dialog)
    {
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("editUserName"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword"));
        auto* userLabel = dialog->findChild<QLabel*>(QStringLiteral("userNameLabel"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("buttonOk"));
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
        if (!user || !password || !userLabel || !ok || !cancel) {
            ++m_unexpected;
            dialog->reject();
        } else {
            Shown seen;
            seen.title = dialog->windowTitle();
            seen.userName = user->text();
            seen.userNameEnabled = user->isEnabled();
            seen.userNameLabelEnabled = userLabel->isEnabled();
            seen.hadParent = dialog->parentWidget() != nullptr;
            seen.modal = dialog->isModal();
            seen.stayOnTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            m_shown.push_back(seen);
            if (m_next >= m_answers.size()) {
                ++m_unexpected;
                cancel->click();
            } else if (!m_answers[m_next].accept) {
                ++m_next;
                cancel->click();
            } else {
                const Answer& given = m_answers[m_next++];
                if (user->isEnabled())
                    user->setText(given.userName);
                password->setText(given.password);
                ok->click();
            }
        }
    }

    std::vector<Answer> m_answers;
    size_t m_next = 0;
    std::vector<Shown> m_shown;
    int m_unexpected = 0;
    QTimer m_timer;
};

} // namespace QxDirectoryTest
