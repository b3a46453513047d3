/*
 * Passes the director's requests to the KvMainWindow it owns and sends that window's close and
 * show signals on as its own. The window is held by a QPointer, which turns null if the window is
 * deleted elsewhere; requests made after that do nothing.
 */
#include "program/ProgramMainWindow.h"

#include "ui/KvMainWindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace Receiver {

ProgramMainWindow::ProgramMainWindow() : m_window(new KvMainWindow)
{
    // The director keeps using the window after a refused close, and its
    // control panel until the program ends.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setObjectName(QStringLiteral("MainWindow"));
    // Both objects are made on the same thread, so the default connection runs at once and the
    // event is still being handled when the director accepts or ignores it.
    connect(m_window.data(), qOverload<QCloseEvent*>(&KvMainWindow::closed), this, &IMainWindow::closed);
    connect(m_window.data(), &KvMainWindow::onShow, this, &IMainWindow::onShow);
}

ProgramMainWindow::~ProgramMainWindow()
{
    delete m_window.data();
}

void ProgramMainWindow::setMaximumContentSize(const QSize& size)
{
    if (m_window)
        m_window->setMaximumContentSize(size);
}

void ProgramMainWindow::setTitle(const QString& title)
{
    if (m_window)
        m_window->setTitle(title);
}

void ProgramMainWindow::setContent(QWidget* content)
{
    if (!m_window || !content)
        return;
    // The scroll area takes ownership of the content and deletes the one it held before.
    m_window->scrollArea->setWidget(content);
    // The size asked for is the content's minimum, not its current size: a minimum of 800 by 600
    // asks for 800 by 600.
    m_window->resizeContent(content->minimumWidth(), content->minimumHeight());
}

void ProgramMainWindow::setMinimizeButtonShown(bool on)
{
    if (!m_window)
        return;
    if (on)
        m_window->setWindowFlags(Qt::WindowMinimizeButtonHint);
    else
        m_window->minimizePB->hide();
}

void ProgramMainWindow::showWindow()
{
    if (m_window)
        m_window->showWindow();
}

void ProgramMainWindow::showNormal()
{
    if (m_window)
        m_window->showNormal();
}

void ProgramMainWindow::raise()
{
    if (m_window)
        m_window->raise();
}

void ProgramMainWindow::activateWindow()
{
    if (m_window)
        m_window->activateWindow();
}

void ProgramMainWindow::lower()
{
    if (m_window)
        m_window->lower();
}

void ProgramMainWindow::hide()
{
    if (m_window)
        m_window->hide();
}

} // namespace Receiver

#include "moc_ProgramMainWindow.cpp"
