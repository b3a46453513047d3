/*
 * Puts the editor's questions to the user through Qt's modal dialogs. Each call blocks in a nested
 * event loop until the user answers, so other events of the application are handled meanwhile.
 */
#include "configurator/StandardEditorDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>

namespace ConfigApp {

const char* const StandardEditorDialogs::kWindowIcon = ":/icon/qxs-png";

QColor StandardEditorDialogs::chooseColor(const QColor& initial, const QString& title)
{
    // Cancelling returns an invalid QColor, so callers test isValid() before using it.
    return QColorDialog::getColor(initial, nullptr, title);
}

QString StandardEditorDialogs::chooseSaveFileName(const QString& title, const QString& start,
                                                  const QString& filter)
{
    // Cancelling returns an empty string.
    return QFileDialog::getSaveFileName(nullptr, title, start, filter);
}

void StandardEditorDialogs::showMessage(const QString& text)
{
    QMessageBox box;
    box.setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    box.setText(text);
    box.exec();
}

bool StandardEditorDialogs::confirmRestore(const QString& text, const QString& informativeText)
{
    QMessageBox box;
    box.setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    box.setText(text);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::RestoreDefaults | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::RestoreDefaults);
    // Escape or closing the box counts as Cancel and gives false; Enter accepts the default
    // button, which is the restore.
    return box.exec() == QMessageBox::RestoreDefaults;
}

} // namespace ConfigApp
