#pragma once
// An ordered list of single-word entries, stored as the entries in order,
// each followed by one blank ("a b c "). The up and down buttons move the
// current entry one row; listChanged() reports each move.
#include <QString>
#include <QWidget>

class QListWidget;
class QPushButton;

namespace ConfigApp {

class List : public QWidget
{
    Q_OBJECT

public:
    explicit List(QWidget* parent = nullptr);

    QString value() const;
    // Entries are the blank-separated words of the text; emits nothing.
    void setValue(const QString& text);

    // The form's parts.
    QListWidget* items() const { return m_items; }
    QPushButton* upButton() const { return m_upButton; }
    QPushButton* downButton() const { return m_downButton; }

Q_SIGNALS:
    void listChanged();

public Q_SLOTS:
    void onUpButtonClicked();
    void onDownButtonClicked();

private:
    void moveCurrent(int step);

    QListWidget* m_items = nullptr;
    QPushButton* m_upButton = nullptr;
    QPushButton* m_downButton = nullptr;
};

} // namespace ConfigApp
