#pragma once
// Edits a file path: a line edit with a "..." button that opens the save-file
// dialog (a name that does not exist yet may be chosen). fileChanged() reports
// every change of the line's text: each keystroke, each setValue and each
// name chosen in the dialog.
#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;

namespace ConfigApp {

class EditorDialogs;

class FilePicker : public QWidget
{
    Q_OBJECT

public:
    explicit FilePicker(QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& text);

    // Where the file dialog is opened; the toolkit's own by default.
    void setDialogs(std::shared_ptr<EditorDialogs> dialogs);

    QString filter() const { return m_filter; }

    // The form's parts.
    QLineEdit* lineEdit() const { return m_lineEdit; }
    QPushButton* searchButton() const { return m_search; }

Q_SIGNALS:
    void fileChanged();

public Q_SLOTS:
    void onSearchClicked();
    void onTextChanged(const QString& newFile);

private:
    void setupForm();

    const QString m_filter;
    std::shared_ptr<EditorDialogs> m_dialogs;
    QLineEdit* m_lineEdit = nullptr;
    QPushButton* m_search = nullptr;
};

} // namespace ConfigApp
