/*
 * Shows a list of words whose row order is the stored value, and shifts the current row with two
 * buttons. The list widget holds the only copy of the entries: setValue fills it, value reads it
 * back, and both button slots go through moveCurrent, the one place that emits listChanged.
 */
#include "configurator/List.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ConfigApp {

List::List(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("List"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_items = new QListWidget(this);
    m_items->setObjectName(QStringLiteral("items"));
    m_items->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* buttons = new QVBoxLayout;
    m_upButton = new QPushButton(QStringLiteral("Up"), this);
    m_upButton->setObjectName(QStringLiteral("upButton"));
    m_downButton = new QPushButton(QStringLiteral("Down"), this);
    m_downButton->setObjectName(QStringLiteral("downButton"));
    buttons->addWidget(m_upButton);
    buttons->addWidget(m_downButton);
    buttons->addStretch();
    row->addWidget(m_items);
    row->addLayout(buttons);

    connect(m_upButton, &QPushButton::clicked, this, &List::onUpButtonClicked);
    connect(m_downButton, &QPushButton::clicked, this, &List::onDownButtonClicked);
}

QString List::value() const
{
    QString text;
    // The blank follows the last entry too, and an empty list gives the empty text.
    for (int row = 0; row < m_items->count(); ++row)
        text += m_items->item(row)->text() + QLatin1Char(' ');
    return text;
}

void List::setValue(const QString& text)
{
    m_items->clear();
    m_items->addItems(text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

void List::moveCurrent(int step)
{
    // The row is -1 when no entry is current. With three rows, row 2 and step 1 give target 3,
    // which is refused.
    const int row = m_items->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= m_items->count())
        return;
    // The item is taken out before the insertion, so target counts the remaining rows: "a b c"
    // with row 0 and step 1 becomes "b c", then "b a c".
    m_items->insertItem(target, m_items->takeItem(row));
    m_items->setCurrentRow(target);
    Q_EMIT listChanged();
}

void List::onUpButtonClicked()
{
    moveCurrent(-1);
}

void List::onDownButtonClicked()
{
    moveCurrent(1);
}

} // namespace ConfigApp

#include "moc_List.cpp"
