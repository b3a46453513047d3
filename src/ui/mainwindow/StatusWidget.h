#pragma once
// The main window's status line. Messages posted from any thread reach the
// main window as TzStatusEvents; it hands them to this object, which queues
// them, shows each in turn on a label, keeps a busy message up until a newer
// one comes, and when nothing more comes fades the last text out into the
// window's background colour and clears it. It also starts and stops the
// window's busy indicator. The object itself is never shown. Each text is
// logged once when it first reaches the label ("Status: <text>").
#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QMovie>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

class QLabel;
class QTimer;

namespace Receiver {

class TzStatusEvent;

class StatusWidget : public QWidget
{
    Q_OBJECT
public:
    // The timer's periods in milliseconds.
    struct Periods
    {
        int status = 2500;    // at first start and when a message finds the timer stopped
        int afterFade = 2000; // after a fade has ended
        int fade = 20;        // between two fade steps
    };
    static constexpr int kFadeSteps = 30;

    // Starts (true) or stops (false) the owner's busy indicator.
    using BusyIndicator = std::function<void(bool)>;

    // owner: the window whose background role the fade ends in; label: the
    // label that shows the text. Neither is owned. The timer starts at once.
    StatusWidget(QWidget* owner, QLabel* label, BusyIndicator busyIndicator, const Periods& periods);
    StatusWidget(QWidget* owner, QLabel* label, BusyIndicator busyIndicator);
    ~StatusWidget() override;

    // Queues a copy of the event's text and busy flag.
    void post(const TzStatusEvent& event);
    // The line moves to the label now, or after the next post when a fade runs.
    void moveTo(QLabel* label);
    void startBusy();
    void stopBusy();

    QLabel* label() const;
    bool isFading() const { return m_fading; }

public slots:
    void slotUpdateMovieStatus(QMovie::MovieState state);
    void slotUpdateStatus();
    void slotUpdateFade();

private:
    struct Entry
    {
        std::string text; // UTF-8
        bool busy;
        bool logged;
    };

    void takeOverPendingLabel();
    void startFade();
    void switchTimer(void (StatusWidget::*slot)(), int periodMs);
    void setLabelColour(const QColor& colour);
    void setBusyIndicator(bool on);

    QPointer<QLabel> m_label;
    QPointer<QLabel> m_pendingLabel;
    BusyIndicator m_busyIndicator;
    Periods m_periods;
    QFont m_font;
    std::deque<Entry> m_queue;
    QTimer* m_timer;
    QMetaObject::Connection m_timerConnection;
    bool m_fading = false;
    QColor m_background;
    QColor m_currentColour;
    int m_stepRed = 0;
    int m_stepGreen = 0;
    int m_stepBlue = 0;
    int m_step = 0;
};

} // namespace Receiver
