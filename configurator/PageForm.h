#pragma once
// Lays out the editors of one settings page in a vertical column inside its
// container widget: section headings, explanations, check boxes, labelled
// editors and radio buttons, each named as its configuration key with "."
// written as "_". The column scrolls when it is taller than the page area.
// A labelled editor sits in a row with its label; hiding the row hides both.
#include <QString>

class CustomSpinBox;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace ConfigApp {

class ColorPicker;
class FilePicker;
class LinkedList;

class PageForm
{
public:
    // Builds the scrolling column inside the empty container.
    explicit PageForm(QWidget* container);

    QLabel* heading(const QString& text);
    QLabel* explanation(const QString& text);
    QCheckBox* checkBox(const QString& name, const QString& text, bool checked = false);
    CustomSpinBox* spinBox(const QString& name, const QString& label, int minimum, int maximum);
    QComboBox* comboBox(const QString& name, const QString& label);
    QLineEdit* lineEdit(const QString& name, const QString& label);
    FilePicker* filePicker(const QString& name, const QString& label);
    ColorPicker* colorPicker(const QString& name);
    LinkedList* linkedList(const QString& name);
    QRadioButton* radioButton(QWidget* row, const QString& name, const QString& text);
    QPushButton* pushButton(QWidget* row, const QString& name, const QString& text);
    // A row of its own for widgets placed side by side, with an optional
    // label in front.
    QWidget* row(const QString& label = QString());
    // Puts the widget at the end of the row.
    static void addToRow(QWidget* row, QWidget* widget);
    // Ends the row: the space left stays after its last widget.
    static void endRow(QWidget* row);

    // The row that holds a labelled editor (its parent).
    static QWidget* rowOf(QWidget* editor);

    // The scrolled widget that holds every editor of the page.
    QWidget* content() const { return m_content; }

    // Ends the column: the space left stays below the last editor.
    void finish();

private:
    QWidget* labelledRow(const QString& label, QWidget* editor);
    void add(QWidget* widget);

    QWidget* m_content = nullptr;
    QBoxLayout* m_column = nullptr;
};

} // namespace ConfigApp
