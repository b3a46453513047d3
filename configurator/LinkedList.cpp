/*
 * Lets the user move entries between a list of available names and a list of selected ones, and
 * converts the selection to and from a text of codes set between bars. setAvailableItems supplies
 * the code names and must come before setValue, which rebuilds both lists from them. The buttons
 * move one entry and emit listChanged, after which value() reads the result from the selected
 * list.
 */
#include "configurator/LinkedList.h"

#include "configurator/CodeOrder.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ConfigApp {

namespace {

const QChar kBar = QLatin1Char('|');

bool holdsText(const QListWidget* list, const QString& text)
{
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text)
            return true;
    }
    return false;
}

} // namespace

LinkedList::LinkedList(QWidget* parent) : QWidget(parent)
{
    setupForm();
    connect(m_addButton, &QPushButton::clicked, this, &LinkedList::onAddButtonClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &LinkedList::onRemoveButtonClicked);
    updateButtons();
}

void LinkedList::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LinkedList"));
    // Selected entries stand out whether or not their list has the focus.
    setStyleSheet(QStringLiteral("QListWidget::item:selected, QListWidget::item:selected:!active"
                                 " { color: white; background-color: #0091CE; }"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_leftTitle = new QLabel(QStringLiteral("Available filters:"), this);
    m_leftTitle->setObjectName(QStringLiteral("leftTitle"));
    m_rightTitle = new QLabel(QStringLiteral("Selected filters:"), this);
    m_rightTitle->setObjectName(QStringLiteral("rightTitle"));

    // moveCurrent copies one entry's text but deletes all selected ones, so it depends on single
    // selection.
    const auto makeList = [this](const QString& name) {
        auto* list = new QListWidget(this);
        list->setObjectName(name);
        list->setFixedHeight(120);
        list->setMaximumWidth(180);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        return list;
    };
    m_availableFilters = makeList(QStringLiteral("availableFilters"));
    m_selectedFilters = makeList(QStringLiteral("selectedFilters"));

    auto* buttons = new QVBoxLayout;
    m_addButton = new QPushButton(QStringLiteral(">"), this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new QPushButton(QStringLiteral("<"), this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    buttons->addStretch();
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();

    grid->addWidget(m_leftTitle, 0, 0);
    grid->addWidget(m_availableFilters, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_rightTitle, 0, 2);
    grid->addWidget(m_selectedFilters, 1, 2);
    // The empty third row takes up spare height, which keeps the titles and lists together at the
    // top.
    grid->setRowStretch(2, 1);
}

// m_codes and m_allNames run in parallel, with a code and its name at the same index, as codeOf
// needs. The visible lists do not change until the next setValue.
void LinkedList::setAvailableItems(const QHash<QString, QString>& codeNames)
{
    m_codeNames = codeNames;
    m_codes = CodeOrder::sorted(codeNames.keys());
    m_allNames.clear();
    for (const QString& code : std::as_const(m_codes))
        m_allNames.append(codeNames.value(code));
}

// Emits no listChanged, so showing a stored value is not reported as a change. With codes 1 = One,
// 2 = Two and 3 = Three, "|2|9|" selects "Two" and "9" and leaves "One" and "Three" available;
// value() then gives "|2|9|" again.
void LinkedList::setValue(const QString& text)
{
    m_availableFilters->clear();
    m_selectedFilters->clear();
    m_availableFilters->addItems(m_allNames);

    m_selectedNames.clear();
    const QStringList parts = text.split(kBar, Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty())
            continue;
        const auto known = m_codeNames.constFind(trimmed);
        // An unknown code is kept as its own text, so it is not lost when the value is written
        // back.
        m_selectedNames.append(known != m_codeNames.constEnd() ? known.value() : part);
    }
    m_selectedFilters->addItems(m_selectedNames);

    // Runs from the last row up, because removing a row shifts those below it. takeItem hands the
    // item over to the caller, hence the delete.
    for (int row = m_availableFilters->count() - 1; row >= 0; --row) {
        if (m_selectedNames.contains(m_availableFilters->item(row)->text()))
            delete m_availableFilters->takeItem(row);
    }
    updateButtons();
}

// Names should be distinct, as the first match decides the code.
QString LinkedList::codeOf(const QString& name) const
{
    const int index = m_allNames.indexOf(name);
    return index >= 0 ? m_codes.at(index) : name;
}

// Reads the list widget rather than m_selectedNames, which the buttons do not update. An empty
// selection gives a null string, not a lone bar.
QString LinkedList::value() const
{
    if (m_selectedFilters->count() == 0)
        return QString();
    QString text(kBar);
    for (int row = 0; row < m_selectedFilters->count(); ++row)
        text += codeOf(m_selectedFilters->item(row)->text()) + kBar;
    return text;
}

void LinkedList::moveCurrent(QListWidget* from, QListWidget* to)
{
    if (from->selectedItems().isEmpty() || !from->currentItem())
        return;
    // Copied before the item is deleted below. The entry lands at the end of the target list;
    // sorted order returns to the available list with the next setValue.
    const QString text = from->currentItem()->text();
    if (holdsText(to, text))
        return;
    to->addItem(text);
    qDeleteAll(from->selectedItems());
}

void LinkedList::onAddButtonClicked()
{
    moveCurrent(m_availableFilters, m_selectedFilters);
    // Emitted even if moveCurrent moved nothing, so receivers may find the value unchanged.
    Q_EMIT listChanged();
    updateButtons();
}

void LinkedList::onRemoveButtonClicked()
{
    moveCurrent(m_selectedFilters, m_availableFilters);
    Q_EMIT listChanged();
    updateButtons();
}

void LinkedList::updateButtons()
{
    m_addButton->setEnabled(true);
    m_removeButton->setEnabled(true);
    if (m_availableFilters->count() == 0) {
        m_addButton->setEnabled(false);
        m_removeButton->setEnabled(true);
    }
    if (m_selectedFilters->count() == 0) {
        m_removeButton->setEnabled(false);
        m_addButton->setEnabled(true);
    }
}

} // namespace ConfigApp

#include "moc_LinkedList.cpp"
