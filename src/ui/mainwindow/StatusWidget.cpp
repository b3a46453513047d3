/*
 * Runs the status line on one timer whose timeout goes either to slotUpdateStatus or to
 * slotUpdateFade. A post queues its message and, unless a fade runs, shows the front of the queue
 * at once; later ticks show the rest. A tick that finds the queue empty starts the fade if the
 * label has text, or else stops the timer until the next post. While m_fading is set, new messages
 * and a change of label wait.
 */
#include "ui/mainwindow/StatusWidget.h"

#include "core/Log.h"
#include "director/TzStatusEvent.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>

#include <utility>

namespace Receiver {

StatusWidget::StatusWidget(QWidget* owner, QLabel* label, BusyIndicator busyIndicator, const Periods& periods)
    : m_label(label), m_busyIndicator(std::move(busyIndicator)), m_periods(periods),
      m_font(QStringLiteral("Helvetica"), 8, QFont::Normal, true), m_timer(new QTimer(this))
{
    if (m_label) {
        m_label->setFont(m_font);
        m_label->show();
    }
    // This widget has no parent, so its palette is the application's.
    m_background = palette().color(owner ? owner->backgroundRole() : QPalette::Window);
    switchTimer(&StatusWidget::slotUpdateStatus, m_periods.status);
}

StatusWidget::StatusWidget(QWidget* owner, QLabel* label, BusyIndicator busyIndicator)
    : StatusWidget(owner, label, std::move(busyIndicator), Periods())
{
}

StatusWidget::~StatusWidget() = default;

void StatusWidget::post(const TzStatusEvent& event)
{
    m_queue.push_back(Entry{event.text, event.busy != 0, false});
    if (m_fading)
        return; // shown after the fade
    takeOverPendingLabel();
    if (!m_timer->isActive())
        m_timer->start(m_periods.status);
    // With a busy A on the line, posting B shows A again, without a second log line, and drops it
    // from the queue; B follows at the next tick. After a message that is not busy the queue is
    // empty, so B shows at once.
    slotUpdateStatus();
}

void StatusWidget::moveTo(QLabel* label)
{
    m_pendingLabel = label;
    if (!m_fading)
        takeOverPendingLabel();
}

QLabel* StatusWidget::label() const
{
    return m_label.data();
}

void StatusWidget::startBusy()
{
    setBusyIndicator(true);
}

void StatusWidget::stopBusy()
{
    setBusyIndicator(false);
}

void StatusWidget::slotUpdateMovieStatus(QMovie::MovieState) {}

void StatusWidget::slotUpdateStatus()
{
    if (m_queue.empty()) {
        if (m_label && !m_label->text().isEmpty())
            startFade();
        else
            m_timer->stop();
        return;
    }
    Entry& first = m_queue.front();
    setLabelColour(QColor(Qt::black));
    if (m_label)
        m_label->setText(QString::fromStdString(first.text));
    if (!first.logged) {
        QX_LOG_INFO("Status: " << first.text);
        first.logged = true;
    }
    if (first.busy) {
        // A busy message stays on the line until something newer waits.
        if (m_queue.size() > 1)
            m_queue.pop_front();
    } else {
        m_queue.pop_front();
        setBusyIndicator(false);
    }
    if (m_label)
        m_label->update();
}

void StatusWidget::slotUpdateFade()
{
    m_currentColour.setRgb(m_currentColour.red() + m_stepRed, m_currentColour.green() + m_stepGreen,
                           m_currentColour.blue() + m_stepBlue);
    setLabelColour(m_currentColour);
    if (m_label)
        m_label->update();
    if (++m_step < kFadeSteps)
        return;
    // Messages queued during the fade appear at this timeout, where slotUpdateStatus sets the
    // colour back to black before it writes the text.
    switchTimer(&StatusWidget::slotUpdateStatus, m_periods.afterFade);
    m_fading = false;
    if (m_label)
        m_label->clear();
    setBusyIndicator(false);
}

void StatusWidget::takeOverPendingLabel()
{
    if (!m_pendingLabel)
        return;
    QLabel* next = m_pendingLabel.data();
    m_pendingLabel.clear();
    if (next == m_label)
        return;
    if (m_label) {
        next->setText(m_label->text());
        m_label->clear();
    }
    m_label = next;
    m_label->setFont(m_font);
}

// A background channel of 240 gives steps of 240 / 30 = 8 and is met exactly. With 255 the step is
// also 8 and the fade ends at 240, just before the text is cleared.
void StatusWidget::startFade()
{
    m_fading = true;
    m_currentColour = QColor(Qt::black);
    // From black to the background, in integer steps per channel.
    m_stepRed = m_background.red() / kFadeSteps;
    m_stepGreen = m_background.green() / kFadeSteps;
    m_stepBlue = m_background.blue() / kFadeSteps;
    m_step = 0;
    switchTimer(&StatusWidget::slotUpdateFade, m_periods.fade);
}

void StatusWidget::switchTimer(void (StatusWidget::*slot)(), int periodMs)
{
    // The old slot must let go first, or one timeout would run both the status and the fade step.
    // At the first call the connection is empty and this does nothing.
    QObject::disconnect(m_timerConnection);
    m_timer->stop();
    m_timerConnection = connect(m_timer, &QTimer::timeout, this, slot);
    m_timer->start(periodMs);
}

void StatusWidget::setLabelColour(const QColor& colour)
{
    if (!m_label)
        return;
    QPalette palette = m_label->palette();
    palette.setBrush(m_label->foregroundRole(), QBrush(colour, Qt::SolidPattern));
    m_label->setPalette(palette);
}

void StatusWidget::setBusyIndicator(bool on)
{
    if (m_busyIndicator)
        m_busyIndicator(on);
}

} // namespace Receiver

#include "moc_StatusWidget.cpp"
