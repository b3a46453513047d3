/*
 * Builds a small panel of two labels and fills them from status events and statistics calls. The
 * labels are children of the panel widget, which a main window may take over and delete first; the
 * QPointers then turn null and the methods do without the widget.
 */
#include "program/StandInControlPanel.h"

#include "core/Log.h"
#include "director/TzStatusEvent.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace Receiver {

StandInControlPanel::StandInControlPanel() : m_widget(new QWidget)
{
    m_widget->setObjectName(QStringLiteral("ControlPanel"));
    auto* layout = new QVBoxLayout(m_widget);
    m_status = new QLabel(m_widget);
    m_status->setObjectName(QStringLiteral("status"));
    m_statistics = new QLabel(m_widget);
    layout->addWidget(m_status);
    layout->addWidget(m_statistics);
}

StandInControlPanel::~StandInControlPanel()
{
    // Deleted with the main window when it holds the panel.
    delete m_widget.data();
}

QSize StandInControlPanel::minimumSize() const
{
    // Once the widget is gone the size is QSize(), which Qt treats as invalid.
    return m_widget ? m_widget->minimumSizeHint() : QSize();
}

QString StandInControlPanel::statusText() const
{
    return m_status ? m_status->text() : QString();
}

void StandInControlPanel::setConnectingHost(const QString& host)
{
    QX_LOG_DEBUG("StandInControlPanel: connecting to " << host.toStdString());
}

void StandInControlPanel::setConnectionStatistics(double rate, int updateRate, double compressionRatio)
{
    // A rate of 12.5, 30 updates and a ratio of 4 give "12.50 Mbit/s, 30 updates/s, ratio 4.0".
    if (m_statistics)
        m_statistics->setText(QStringLiteral("%1 Mbit/s, %2 updates/s, ratio %3")
                                  .arg(rate, 0, 'f', 2)
                                  .arg(updateRate)
                                  .arg(compressionRatio, 0, 'f', 1));
}

void StandInControlPanel::setNetworkLossStatistics(int lossWithout, int lossWith, int maximum)
{
    QX_LOG_DEBUG("StandInControlPanel: loss " << lossWithout << "/" << lossWith << " of " << maximum);
}

void StandInControlPanel::customEvent(QEvent* event)
{
    // The type check has to come before the static_cast, which verifies nothing itself.
    if (!TzStatusEvent::isA(event))
        return;
    const auto* status = static_cast<TzStatusEvent*>(event);
    QX_LOG_INFO("Status: " << status->text);
    // The text has been logged by now, so it isn't lost when the label is gone.
    if (m_status)
        m_status->setText(QString::fromStdString(status->text));
}

} // namespace Receiver
