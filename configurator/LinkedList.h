#pragma once
// Edits a subset of a fixed list of named entries, stored as a bar-separated
// list of codes: "|" and each selected entry's code followed by "|"
// ("|1|7|HTML Format|"); no entry gives the empty text. Two lists side by
// side, the available entries and the selected ones, with ">" and "<" to move
// the current entry across. An entry the page does not know is shown with its
// own text and keeps that text as its code, so it survives a save.
//
// The available entries are listed in the order of their codes (CodeOrder),
// whatever order the page's table comes in.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace ConfigApp {

class LinkedList : public QWidget
{
    Q_OBJECT

public:
    explicit LinkedList(QWidget* parent = nullptr);

    // code -> display name; called by the page before any value is set.
    void setAvailableItems(const QHash<QString, QString>& codeNames);

    QString value() const;
    // Shows the entries of the text as selected; emits nothing.
    void setValue(const QString& text);

    // The names shown as selected by the last setValue.
    QStringList selectedNames() const { return m_selectedNames; }

    // The form's parts.
    QListWidget* availableFilters() const { return m_availableFilters; }
    QListWidget* selectedFilters() const { return m_selectedFilters; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }

Q_SIGNALS:
    void listChanged();

public Q_SLOTS:
    void onAddButtonClicked();
    void onRemoveButtonClicked();

private:
    void setupForm();
    void updateButtons();
    QString codeOf(const QString& name) const;
    // Moves the current entry of from to to unless to holds that text already.
    void moveCurrent(QListWidget* from, QListWidget* to);

    QHash<QString, QString> m_codeNames;
    QStringList m_codes;    // the codes of m_codeNames, in order
    QStringList m_allNames; // their display names, in the same order
    QStringList m_selectedNames;

    QLabel* m_leftTitle = nullptr;
    QLabel* m_rightTitle = nullptr;
    QListWidget* m_availableFilters = nullptr;
    QListWidget* m_selectedFilters = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
};

} // namespace ConfigApp
