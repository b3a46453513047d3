#include "configurator/StandardEditorDialogs.h"

#include <QColorDialog>
#include <QFileDialog>

namespace ConfigApp {

QColor StandardEditorDialogs::chooseColor(const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, nullptr, title);
}

QString StandardEditorDialogs::chooseSaveFileName(const QString& title, const QString& start,
                                                  const QString& filter)
{
    return QFileDialog::getSaveFileName(nullptr, title, start, filter);
}

} // namespace ConfigApp
