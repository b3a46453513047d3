#pragma once
// The standard dialogs the editor widgets open: a colour chooser and a
// save-file chooser. The widgets reach them through this interface so that
// another answer (a test's, for one) can stand in for the user.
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
};

} // namespace ConfigApp
