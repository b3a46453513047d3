/*
 * Runs a message box as a blocking call and keeps its window as large as the message needs. The
 * constructor puts a KvMessageBoxBody into the scroll area and gives it its starting look. The
 * setters write straight to the body's widgets; setMessage() and setCheckBoxText() then measure
 * again through fitToMessage(), as does a change of the message's scroll range. Both exec
 * functions show the box and wait in runModalLoop(), while the button slots emit the answer and
 * close it. Setters belong before exec(), since the box no longer exists afterwards.
 */
#include "ui/KvMessageBox.h"

#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"
#include "ui/KvWindowStyle.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The message's least height, also for a line of text.
constexpr int kLeastMessageHeight = 75;

} // namespace

// The owner is only remembered, in a QPointer that turns null when it is deleted. The base gets no
// parent, so the box does not die with its owner.
KvMessageBox::KvMessageBox(QWidget* owner, const QString& title, const QString& text, int kind)
    : KvMainWindow(nullptr), m_owner(owner)
{
    m_body = new KvMessageBoxBody(this);
    setModality(true);
    m_body->message->setHtml(text);
    m_body->modalTitle->setText(title);
    setType(kind);
    m_body->ipCB->hide();
    setModalStyle();
    setMaximumContentSize(m_body->maximumSize());
    resizeContent(m_body->width(), m_body->height());
    scrollArea->setWidget(m_body);

    connect(m_body->message->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &KvMessageBox::onVerticalScrollBarChanged);
    connect(m_body->cancelPB, &QPushButton::clicked, this, &KvMessageBox::onCancelClicked);
    connect(m_body->okPB, &QPushButton::clicked, this, &KvMessageBox::onOkClicked);

    // Hidden widgets take no room in the body's layout, so this button and the check box are
    // hidden before the first fitToMessage().
    m_body->cancelPB->hide();
    m_body->okPB->setFocus();
    fitToMessage();
}

// Sets the caption along with the icon, so a caller's own setHeading() has to come after it to
// last.
void KvMessageBox::setType(int kind)
{
    switch (kind) {
    case Warning:
        m_body->modalTitle->setText(QString::fromLatin1(WarningCaption));
        m_body->modalIcon->setStyleSheet(QString::fromLatin1(WarningIconStyle));
        break;
    case Critical:
        m_body->modalTitle->setText(QString::fromLatin1(CriticalCaption));
        m_body->modalIcon->setStyleSheet(QString::fromLatin1(CriticalIconStyle));
        break;
    default:
        m_body->modalTitle->setText(QString::fromLatin1(InformationCaption));
        m_body->modalIcon->setStyleSheet(QString::fromLatin1(InformationIconStyle));
        break;
    }
}

void KvMessageBox::setMessage(const QString& text, bool execNow)
{
    m_body->message->setHtml(text);
    fitToMessage();
    // The box is deleted by the time exec() returns, so this has to stay the last step.
    if (execNow)
        exec();
}

void KvMessageBox::setPlainMessage(const QString& text, bool execNow)
{
    // Escaping comes first; the other way round, the line breaks put in for newlines would be
    // escaped too and show up as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    setMessage(html, execNow);
}

void KvMessageBox::setHeading(const QString& text)
{
    m_body->modalTitle->setText(text);
}

void KvMessageBox::setOkText(const QString& text)
{
    m_body->okPB->setText(text);
}

void KvMessageBox::setCancelText(const QString& text)
{
    m_body->cancelPB->setText(text);
}

void KvMessageBox::setCancelButtonVisible(bool visible)
{
    m_body->cancelPB->setVisible(visible);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void KvMessageBox::setCheckBoxText(const QString& text)
{
    m_body->ipCB->setText(text);
    // Empty text leaves the check box as it is, hidden or shown. Once shown it adds a row, so the
    // box is measured again.
    if (!text.isEmpty())
        m_body->ipCB->show();
    fitToMessage();
}

bool KvMessageBox::isCheckBoxChecked() const
{
    return m_body->ipCB->isChecked();
}

void KvMessageBox::setCheckBoxChecked(bool checked)
{
    m_body->ipCB->setChecked(checked);
}

void KvMessageBox::exec()
{
    show();
    m_body->message->verticalScrollBar()->setValue(0);
    activateWindow();
    raise();
    runModalLoop();
}

void KvMessageBox::execCentered()
{
    const QPoint centre = frameGeometry().center();
    // Null when the centre lies on no screen.
    QScreen* screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        move(available.width() / 2 - width() / 2, available.height() / 2 - height() / 2);
    }
    m_body->message->verticalScrollBar()->setValue(0);
    m_body->okPB->setFocus();
    raise();
    show();
    activateWindow();
    runModalLoop();
}

void KvMessageBox::runModalLoop()
{
    // The box deletes itself when it closes; that ends the loop. Nothing of
    // the box is used once the loop has returned.
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
}

void KvMessageBox::onOkClicked()
{
    // The answer goes out while the box is still open, so slots can read isCheckBoxChecked().
    // signalPostClose is emitted by this same object after onCloseButton(), so closing must not
    // delete it at once.
    Q_EMIT signalAccept();
    onCloseButton();
    Q_EMIT signalPostClose();
}

void KvMessageBox::onCancelClicked()
{
    Q_EMIT signalReject();
    onCloseButton();
    Q_EMIT signalPostClose();
}

void KvMessageBox::onVerticalScrollBarChanged(int, int)
{
    fitToMessage();
}

void KvMessageBox::fitToMessage()
{
    // Resizing lays the message out again, which changes its scroll range.
    if (m_fitting)
        return;
    m_fitting = true;
    const QSize largest = m_body->maximumSize();
    // Starts from the current width, so a box once widened stays wide for a later short message.
    // Example: at 400 wide the body would need 1040, which is over 700, so it is measured again at
    // 700 wide; if that gives 560, the box becomes 700 wide and 560 plus chrome high.
    int width = std::clamp(this->width(), m_body->minimumWidth(), largest.width());
    int height = bodyHeightFor(width);
    if (height > largest.height() && width < largest.width()) {
        width = largest.width();
        height = bodyHeightFor(width);
    }
    // Besides the header, a modal window keeps a reserve below its content
    // (contentHeightFor): the body gets the height asked for, up to its own
    // largest.
    const int chrome = this->height() - contentHeightFor(this->height());
    // The limit is set before the resize, which Qt would otherwise cut to the old maximum.
    setMaximumSize(largest.width(), largest.height() + chrome);
    resize(width, std::min(height, largest.height()) + chrome);
    m_fitting = false;
}

int KvMessageBox::bodyHeightFor(int width)
{
    KvMessageBrowser* message = m_body->message;
    QLayout* layout = m_body->verticalLayoutWidget->layout();
    // The form at that width with the message at its least height gives the
    // message's width and the height of everything else.
    message->setMinimumHeight(kLeastMessageHeight);
    // Drops the cached sizes, which may still reflect the minimum height left by an earlier call.
    layout->invalidate();
    const int least = layout->minimumSize().height();
    // Gives the message its real width for measuring the text, without resizing the window.
    layout->setGeometry(QRect(0, 0, width, least));
    const int rest = least - message->height();
    // Example: least 215 with the message at 75 makes rest 140 and room 560. A text of 300 gets
    // its 300 and 440 is returned. A text of 900 gets 560 and scrolls, yet 1040 is returned
    // uncapped, which is how fitToMessage() sees that it does not fit.
    const int room = m_body->maximumHeight() - rest;
    const int whole = std::max(kLeastMessageHeight, message->heightForWholeText());
    message->setMinimumHeight(std::min(whole, room));
    layout->invalidate();
    return rest + whole;
}

#include "moc_KvMessageBox.cpp"
