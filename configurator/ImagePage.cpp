#include "configurator/ImagePage.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace ConfigApp {

ImagePage::ImagePage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter) {}

void ImagePage::setComboBoxValue(const QString& objectName, const QString& value)
{
    const QString shown = adjustComboBoxValue(objectName, value);
    if (shown == value) {
        ISettingsPage::setComboBoxValue(objectName, value);
        return;
    }
    // The item stands in for the stored value: showing it is no change.
    QComboBox* box = findComboBox(objectName);
    const QSignalBlocker blocker(box);
    ISettingsPage::setComboBoxValue(objectName, shown);
}

QString ImagePage::adjustComboBoxValue(const QString&, const QString& value)
{
    return value;
}

} // namespace ConfigApp

#include "moc_ImagePage.cpp"
