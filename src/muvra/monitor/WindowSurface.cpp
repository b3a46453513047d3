/*
 * Translates the events Qt delivers to this window into WindowMessage records and passes them to
 * the sink given at construction. event() chooses the kind, send() fills the payload and calls the
 * sink before returning. The state handler set up in the constructor and the Resize case share
 * m_minimised, so a minimised window is reported as 0 x 0 by both. Full-screen keys go to the
 * second callback instead.
 */
#include "muvra/monitor/WindowSurface.h"

#include <QCloseEvent>
#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>

namespace kvGraphics {

namespace {

// The layer's codes of the arrow keys; 0 for other keys.
int32_t arrowCode(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return 17;
    case Qt::Key_Down:
        return 18;
    case Qt::Key_Left:
        return 19;
    case Qt::Key_Right:
        return 20;
    default:
        return 0;
    }
}

int32_t firstCharacter(const QString& text)
{
    // -1 is kept for "no text", so the byte must not be negative: going through uint8_t makes 0xE9
    // come out as 233 and not as -23, which callers would take for no character.
    return text.isEmpty() ? -1 : static_cast<int32_t>(static_cast<uint8_t>(text.at(0).toLatin1()));
}

} // namespace

WindowSurface::WindowSurface(Sink sink, FullScreenSwitch fullScreenSwitch)
    : m_sink(std::move(sink)), m_fullScreenSwitch(std::move(fullScreenSwitch))
{
    setSurfaceType(QSurface::OpenGLSurface);
    // Minimising is reported through the signal: a state set by the program
    // comes with no event.
    connect(this, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        const bool minimised = state == Qt::WindowMinimized;
        // Other state changes, such as normal to maximised, leave the flag as it is; their new
        // size comes with the Resize event.
        if (minimised == m_minimised)
            return;
        m_minimised = minimised;
        if (minimised)
            send(WindowMessage::Size, 0, 0);
        else
            send(WindowMessage::Size, width(), height());
    });
}

WindowSurface::~WindowSurface() = default;

void WindowSurface::send(WindowMessage::Kind kind, int32_t a, int32_t b, int32_t c, bool flag)
{
    WindowMessage message{kind};
    message.a = a;
    message.b = b;
    message.c = c;
    message.flag = flag;
    m_sink(message);
}

bool WindowSurface::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize: {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // A resize can arrive while minimised; sending its real size would undo the 0 x 0 already
        // reported.
        if (m_minimised)
            send(WindowMessage::Size, 0, 0);
        else
            send(WindowMessage::Size, size.width(), size.height());
        break;
    }
    case QEvent::Expose:
        // Qt also sends Expose when the window stops being visible, and then there is nothing to
        // paint.
        if (isExposed())
            send(WindowMessage::Paint);
        break;
    case QEvent::Show:
        send(WindowMessage::ShowWindow, 0, 0, 0, true);
        break;
    case QEvent::Hide:
        send(WindowMessage::ShowWindow, 0, 0, 0, false);
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const int32_t arrow = arrowCode(key->key());
        if (arrow) {
            send(WindowMessage::KeyDown, arrow);
            return true;
        }
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::AltModifier)) {
            // Holding Alt+Enter calls the switch once, but the repeats are still consumed so that
            // they do not turn into Char messages.
            if (!key->isAutoRepeat())
                m_fullScreenSwitch(false);
            return true;
        }
        // Escape is not consumed here: if it carries text, a Char message follows the callback.
        if (key->key() == Qt::Key_Escape)
            m_fullScreenSwitch(true);
        const int32_t character = firstCharacter(key->text());
        if (character >= 0)
            send(WindowMessage::Char, character);
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Key repeat produces releases too; dropping them leaves one KeyUp, sent when the key is
        // really let go.
        if (key->isAutoRepeat())
            return true;
        const int32_t arrow = arrowCode(key->key());
        if (arrow) {
            send(WindowMessage::KeyUp, arrow);
            return true;
        }
        // A key without a character reports the low byte of its X key symbol,
        // which is 0x80 or more for the keys that have no Latin-1 character
        // (Shift gives 0xE1).
        const int32_t character = firstCharacter(key->text());
        send(WindowMessage::KeyUp, character >= 0 ? character : static_cast<int32_t>(key->nativeVirtualKey() & 0xFF));
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons fall through to QWindow and produce no message.
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            break;
        const QPoint position = mouse->position().toPoint();
        send(WindowMessage::MouseButton, event->type() == QEvent::MouseButtonPress, position.x(), position.y(),
             mouse->button() == Qt::LeftButton);
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        send(WindowMessage::MouseMove, 0, position.x(), position.y());
        return true;
    }
    case QEvent::Leave:
        send(WindowMessage::MouseLeave);
        break;
    case QEvent::Close:
        // The window stays; its owner decides whether to destroy it.
        send(WindowMessage::UserClose);
        event->ignore();
        return true;
    default:
        break;
    }
    return QWindow::event(event);
}

} // namespace kvGraphics

#include "moc_WindowSurface.cpp"
