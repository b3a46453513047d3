#pragma once
// The standard dialogs the editor opens: a colour chooser, a save-file
// chooser and its message boxes. The editor reaches them through this
// interface so that another answer (a test's, for one) can stand in for the
// user.
#include <QColor>
#include <QString>

namespace ConfigApp {

class EditorDialogs
{
public:
    virtual ~EditorDialogs() = default;

    // The colour the user confirmed, or an invalid colour when cancelled.
    virtual QColor chooseColor(const QColor& initial, const QString& title) = 0;

    // The file name the user chose (it need not exist yet), or an empty text
    // when cancelled.
    virtual QString chooseSaveFileName(const QString& title, const QString& start, const QString& filter) = 0;

    // A modal message box with the editor's window icon; returns once it is
    // closed.
    virtual void showMessage(const QString& text) = 0;

    // A modal box with the window icon, the text, the informative text and
    // the buttons Restore Defaults (the default) and Cancel: whether Restore
    // Defaults was chosen.
    virtual bool confirmRestore(const QString& text, const QString& informativeText) = 0;
};

} // namespace ConfigApp
