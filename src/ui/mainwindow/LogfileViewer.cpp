#include "ui/mainwindow/LogfileViewer.h"

#include "app/StartupOptions.h"

#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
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
    std::lock_guard<std::mutex> lock(mutex);
    if (!viewer)
        viewer = new LogfileViewer;
    return viewer;
}

LogfileViewer::LogfileViewer(QWidget* parent) : QWidget(parent), m_text(new QTextEdit(this))
{
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    m_text->setFont(font);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_text);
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
    m_path = path;
    slotReloadLogfile();
    setWindowTitle(tr("Kv Qxview log file: ") + path);
}

void LogfileViewer::slotReloadLogfile()
{
    if (m_path.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    m_text->setPlainText(QString::fromUtf8(file.readAll()));
    file.close();
}

void LogfileViewer::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    Q_EMIT signalViewerClosed();
}

} // namespace Receiver
