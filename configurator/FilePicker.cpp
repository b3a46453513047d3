/*
 * Joins a line edit and a button into one path editor whose value is simply the text of the line
 * edit. A click asks the dialogs object for a name and puts it into the line edit. Typed, set and
 * chosen names thus all reach fileChanged() through textChanged, except a choice equal to the
 * present text, which is signalled directly.
 */
#include "configurator/FilePicker.h"

#include "configurator/StandardEditorDialogs.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace ConfigApp {

FilePicker::FilePicker(QWidget* parent)
    : QWidget(parent), m_filter(QStringLiteral("All Files (*)")),
      m_dialogs(std::make_shared<StandardEditorDialogs>())
{
    // Must come before the connections, which need the widgets it creates.
    setupForm();
    connect(m_search, &QPushButton::clicked, this, &FilePicker::onSearchClicked);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &FilePicker::onTextChanged);
}

void FilePicker::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("FilePicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_search = new QPushButton(QStringLiteral("..."), this);
    m_search->setObjectName(QStringLiteral("search"));
    row->addWidget(m_lineEdit);
    row->addWidget(m_search);
}

void FilePicker::setDialogs(std::shared_ptr<EditorDialogs> dialogs)
{
    // Null brings back the standard dialogs, so m_dialogs is never null.
    m_dialogs = dialogs ? std::move(dialogs) : std::make_shared<StandardEditorDialogs>();
}

QString FilePicker::value() const
{
    return m_lineEdit->text();
}

void FilePicker::setValue(const QString& text)
{
    m_lineEdit->setText(text);
}

void FilePicker::onSearchClicked()
{
    const QString chosen =
        m_dialogs->chooseSaveFileName(QStringLiteral("Choose File"), m_lineEdit->text(), m_filter);
    // A cancelled dialog leaves the text as it is and signals nothing.
    if (chosen.isEmpty())
        return;
    // Converted before the comparison, since the line edit receives names in this form.
    const QString shown = QDir::toNativeSeparators(chosen);
    if (shown == m_lineEdit->text()) {
        // The same name again changes no text, yet the choice is reported.
        Q_EMIT fileChanged();
        return;
    }
    m_lineEdit->setText(shown);
}

void FilePicker::onTextChanged(const QString&)
{
    Q_EMIT fileChanged();
}

} // namespace ConfigApp

#include "moc_FilePicker.cpp"
