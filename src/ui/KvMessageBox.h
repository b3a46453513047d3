#pragma once
// The receiver's message box: a frameless window with the kind's icon and
// caption, a rich-text message, an optional check box and OK (and Cancel).
// exec() blocks in a nested event loop until the box is closed; the box
// deletes itself on close, so callers learn the answer only through the
// signals they connect before exec(). The title-bar close button emits none
// of the box's signals. GUI thread only.
#include "ui/KvMainWindow.h"

#include <QPointer>

class KvMessageBoxBody;

class KvMessageBox : public KvMainWindow
{
    Q_OBJECT

public:
    enum Kind { Information = 1, Warning = 2, Critical = 3 };

    KvMessageBox(QWidget* owner, const QString& title, const QString& text, int kind);

    // Caption and icon of the kind; any kind but warning and critical shows
    // as information.
    void setType(int kind);
    // Rich text; runs exec() at once when execNow.
    void setMessage(const QString& text, bool execNow = false);
    // Text shown as it is, markup included (for text from another computer).
    void setPlainMessage(const QString& text, bool execNow = false);
    void setHeading(const QString& text);
    void setOkText(const QString& text);
    void setCancelText(const QString& text);
    void setCancelButtonVisible(bool visible);
    void setCheckBoxText(const QString& text);
    bool isCheckBoxChecked() const;
    void setCheckBoxChecked(bool checked);
    // Shows the box and returns once it has been closed and deleted.
    void exec();
    // Centres the box on the screen under its centre, then as exec().
    void execCentered();

    QWidget* owner() const { return m_owner; }
    KvMessageBoxBody* body() const { return m_body; }

Q_SIGNALS:
    void signalReject();
    void signalAccept();
    void signalPostClose();

public Q_SLOTS:
    void onOkClicked();
    void onCancelClicked();
    void onVerticalScrollBarChanged(int min, int max);

private:
    // Sizes the box to show the whole message above the separator: the
    // message grows to its text, the box with it up to 700 x 700 (wider
    // first, then taller); past that the message scrolls.
    void fitToMessage();
    // The body's height at that width with the message grown to its whole
    // text; the message is given that height, or what fits into the body's
    // largest height.
    int bodyHeightFor(int width);
    void runModalLoop();

    QPointer<QWidget> m_owner;
    KvMessageBoxBody* m_body = nullptr;
    bool m_fitting = false;
};
