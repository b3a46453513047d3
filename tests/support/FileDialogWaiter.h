#pragma once
// Waits, on the GUI thread's timer, for a file dialog to show among the
// top-level widgets (inside the dialog's own event loop) and then does with
// it what the test asks, once. Records what the dialog looked like.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>

namespace QxTest {

class FileDialogWaiter
{
public:
    explicit FileDialogWaiter(std::function<void(QFileDialog&)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    FileDialogWaiter(const FileDialogWaiter&) = delete;
    FileDialogWaiter& operator=(const FileDialogWaiter&) = delete;

    bool seen() const { return m_seen; }
    const QString& title() const { return m_title; }
    bool native() const { return m_native; }
    bool hadParent() const { return m_hadParent; }
    const QStringList& filters() const { return m_filters; }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            m_timer.stop();
            m_seen = true;
            m_title = dialog->windowTitle();
            m_native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            m_hadParent = dialog->parentWidget() != nullptr;
            m_filters = dialog->nameFilters();
            m_action(*dialog);
            break;
        }
    }

    std::function<void(QFileDialog&)> m_action;
    QTimer m_timer;
    bool m_seen = false;
    QString m_title;
    bool m_native = true;
    bool m_hadParent = true;
    QStringList m_filters;
};

} // namespace QxTest
