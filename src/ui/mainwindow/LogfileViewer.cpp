/*
 * Shows the trace log in one shared window that keeps its path, follows the error-dialog switch
 * and tells listeners when it closes.
 */
#include "ui/mainwindow/LogfileViewer.h"

#include "app/StartupOptions.h"

#include <QCloseEvent>
#include <QFont>
#include <QTextEdit>

#include <mutex>

namespace Receiver {

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

} // namespace

LogfileViewer* LogfileViewer::instance()
{
    static std::mutex mutex;
    static LogfileViewer* viewer = nullptr;
    // The lock covers the test and the creation, so two first calls cannot make two viewers.
    std::lock_guard<std::mutex> lock(mutex);
    if (!viewer)
        viewer = new LogfileViewer;
    return viewer;
}

LogfileViewer::LogfileViewer(QWidget* parent) : Utilities::TextViewer(parent)
{
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    textEdit()->setFont(font);
    resize(kWidth, kHeight);
    setMinimumSize(kWidth, kHeight);
}

LogfileViewer::~LogfileViewer() = default;

void LogfileViewer::slotShowLogfileViewer()
{
    if (StartupOptions::instance().errorDialogsShown.load())
        show();
}

void LogfileViewer::slotSetLogfilePath(QString path)
{
    setFile(path);
    setWindowTitle(tr("Kv Qxview log file: ") + path);
}

void LogfileViewer::slotReloadLogfile()
{
    reload();
}

void LogfileViewer::closeEvent(QCloseEvent* event)
{
    // The base class handles the event first; the signal goes out before Qt hides the window.
    QWidget::closeEvent(event);
    Q_EMIT signalViewerClosed();
}

} // namespace Receiver

#include "moc_LogfileViewer.cpp"
