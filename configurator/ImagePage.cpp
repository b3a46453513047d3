#include "configurator/ImagePage.h"

namespace ConfigApp {

ImagePage::ImagePage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter) {}

void ImagePage::setComboBoxValue(const QString& objectName, const QString& value)
{
    ISettingsPage::setComboBoxValue(objectName, adjustComboBoxValue(objectName, value));
}

QString ImagePage::adjustComboBoxValue(const QString&, const QString& value)
{
    return value;
}

} // namespace ConfigApp
