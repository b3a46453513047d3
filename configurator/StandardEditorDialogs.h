#pragma once
// The toolkit's modal colour, save-file and message dialogs, opened without
// parent; message boxes carry the editor's window icon.
#include "configurator/EditorDialogs.h"

namespace ConfigApp {

class StandardEditorDialogs : public EditorDialogs
{
public:
    // The editor's window icon, a resource path.
    static const char* const kWindowIcon;

    QColor chooseColor(const QColor& initial, const QString& title) override;
    QString chooseSaveFileName(const QString& title, const QString& start, const QString& filter) override;
    void showMessage(const QString& text) override;
    bool confirmRestore(const QString& text, const QString& informativeText) override;
};

} // namespace ConfigApp
