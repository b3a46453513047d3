/*
 * Builds a settings page as one scrolling column and returns each editor so that the page can
 * configure it. The constructor makes the column that the other methods append to, so widgets
 * appear in the order of the calls, and finish comes last. Labelled editors are created without a
 * parent and get one when they are placed in their row. The widget tree owns everything, so a
 * PageForm can be a short-lived local.
 */
#include "configurator/PageForm.h"

#include "configurator/ColorPicker.h"
#include "configurator/FilePicker.h"
#include "configurator/LinkedList.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ConfigApp {

namespace {

// The spin box lays out its parts by hand at this size.
const QSize kPageSpinBoxSize(135, 30);

} // namespace

PageForm::PageForm(QWidget* container)
{
    // Installs the layout on the container, which can hold only one; this is why it must come in
    // empty.
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(container);
    scroll->setObjectName(QStringLiteral("pageScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the viewport; the vertical bar appears when its minimum
    // height no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("pageContent"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(12, 10, 12, 10);
    m_column->setSpacing(6);
    // Hands the parentless content to the scroll area, which owns it from here on. The layout is
    // already set, as the scroll area needs it for sizing.
    scroll->setWidget(m_content);
}

void PageForm::add(QWidget* widget)
{
    m_column->addWidget(widget);
}

QLabel* PageForm::heading(const QString& text)
{
    auto* label = new QLabel(text, m_content);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    add(label);
    return label;
}

QLabel* PageForm::explanation(const QString& text)
{
    auto* label = new QLabel(text, m_content);
    label->setWordWrap(false);
    add(label);
    return label;
}

QCheckBox* PageForm::checkBox(const QString& name, const QString& text, bool checked)
{
    auto* box = new QCheckBox(text, m_content);
    box->setObjectName(name);
    // Set before the caller can connect to the box, so the starting state reaches no slot of the
    // page.
    box->setChecked(checked);
    add(box);
    return box;
}

QWidget* PageForm::row(const QString& label)
{
    auto* line = new QWidget(m_content);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a label no empty QLabel is added, so the first widget starts at the left edge.
    if (!label.isEmpty())
        layout->addWidget(new QLabel(label, line));
    add(line);
    return line;
}

void PageForm::addToRow(QWidget* row, QWidget* widget)
{
    widget->setParent(row);
    // The cast holds only for widgets made by row(), whose layout is a QHBoxLayout.
    static_cast<QBoxLayout*>(row->layout())->addWidget(widget);
}

void PageForm::endRow(QWidget* row)
{
    // A widget added after this would land to the right of the stretch, away from the others.
    static_cast<QBoxLayout*>(row->layout())->addStretch();
}

QWidget* PageForm::labelledRow(const QString& label, QWidget* editor)
{
    QWidget* line = row(label);
    addToRow(line, editor);
    endRow(line);
    return line;
}

QWidget* PageForm::rowOf(QWidget* editor)
{
    // Only meaningful for an editor placed in a row. A check box from checkBox() has the page
    // content as its parent, so hiding that would hide the whole page.
    return editor->parentWidget();
}

namespace {

// A new editor of that class, named and at least that wide.
template <class T> T* namedEditor(const QString& name, int minimumWidth)
{
    auto* editor = new T;
    editor->setObjectName(name);
    // Zero leaves the class's own minimum width; spinBox passes it because it fixes the size
    // itself.
    if (minimumWidth > 0)
        editor->setMinimumWidth(minimumWidth);
    return editor;
}

} // namespace

CustomSpinBox* PageForm::spinBox(const QString& name, const QString& label, int minimum, int maximum)
{
    auto* box = namedEditor<CustomSpinBox>(name, 0);
    box->setFixedSize(kPageSpinBoxSize);
    // The range is set before the value: with 200 to 10240 the box starts at 200.
    box->setMinimum(minimum);
    box->setMaximum(maximum);
    // A stored value out of the range leaves the box as it was: it starts in
    // the range.
    box->setValue(minimum);
    labelledRow(label, box);
    return box;
}

QComboBox* PageForm::comboBox(const QString& name, const QString& label)
{
    auto* box = namedEditor<QComboBox>(name, 160);
    labelledRow(label, box);
    return box;
}

QLineEdit* PageForm::lineEdit(const QString& name, const QString& label)
{
    auto* edit = namedEditor<QLineEdit>(name, 200);
    labelledRow(label, edit);
    return edit;
}

FilePicker* PageForm::filePicker(const QString& name, const QString& label)
{
    auto* picker = namedEditor<FilePicker>(name, 320);
    labelledRow(label, picker);
    return picker;
}

ColorPicker* PageForm::colorPicker(const QString& name)
{
    auto* picker = new ColorPicker(m_content);
    picker->setObjectName(name);
    add(picker);
    return picker;
}

LinkedList* PageForm::linkedList(const QString& name)
{
    auto* list = new LinkedList(m_content);
    list->setObjectName(name);
    add(list);
    return list;
}

QRadioButton* PageForm::radioButton(QWidget* row, const QString& name, const QString& text)
{
    // Radio buttons with the same parent exclude each other, so the buttons added to one row form
    // one group.
    auto* button = new QRadioButton(text);
    button->setObjectName(name);
    addToRow(row, button);
    return button;
}

QPushButton* PageForm::pushButton(QWidget* row, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    addToRow(row, button);
    return button;
}

void PageForm::finish()
{
    m_column->addStretch();
}

} // namespace ConfigApp
