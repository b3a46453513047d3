#pragma once
// The control form's small record of its extension: the settings window, the
// orientation it opens in and three sizes, each -1 x -1 until set.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

class DialogPrivate : public QObject
{
    Q_OBJECT
public:
    explicit DialogPrivate(QObject* parent = nullptr);

    // Re-parents extension to owner unless it is already its child, then
    // hides it.
    void setExtension(QWidget* extension, QWidget* owner);
    QWidget* extension() const { return m_extension; }
    void setOrientation(Qt::Orientation orientation) { m_orientation = orientation; }
    Qt::Orientation orientation() const { return m_orientation; }

    QSize size() const { return m_size; }
    QSize minimumSize() const { return m_minimumSize; }
    QSize maximumSize() const { return m_maximumSize; }

private:
    QPointer<QWidget> m_extension;
    Qt::Orientation m_orientation = Qt::Horizontal;
    QSize m_size{-1, -1};
    QSize m_minimumSize{-1, -1};
    QSize m_maximumSize{-1, -1};
};
