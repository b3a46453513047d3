#pragma once
// The toolkit's modal colour and save-file dialogs, opened without parent.
#include "configurator/EditorDialogs.h"

namespace ConfigApp {

class StandardEditorDialogs : public EditorDialogs
{
public:
    QColor chooseColor(const QColor& initial, const QString& title) override;
    QString chooseSaveFileName(const QString& title, const QString& start, const QString& filter) override;
};

} // namespace ConfigApp
