#pragma once
// A line edit for touch machines: a tap (left-button release) starts the
// on-screen keyboard, and the keyboard is closed when the focus leaves the
// keyboard-editable widgets. On a machine without the touch interface it is a
// plain line edit.
#include <QLineEdit>

class CustomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CustomLineEdit(QWidget* parent = nullptr);

    // A CustomLineEdit, a CustomSpinBox, or a combo box with a CustomLineEdit
    // among its descendants.
    static bool isKeyboardEditable(const QWidget* widget);

public Q_SLOTS:
    void slotManageVirtualKeyboardHiding(QWidget* old, QWidget* now);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
