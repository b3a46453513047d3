#pragma once
// The base of the image settings page: a choice list's value may be adjusted
// by the page before the item carrying it is selected. An item selected for
// an adjusted value is not reported as a change: the stored value stays.
#include "configurator/ISettingsPage.h"

namespace ConfigApp {

class ImagePage : public ISettingsPage
{
    Q_OBJECT

public:
    ImagePage(QWidget* container, const QString& keyFilter);

protected:
    void setComboBoxValue(const QString& objectName, const QString& value) override;
    // The value to select for the stored one; the same in the base.
    virtual QString adjustComboBoxValue(const QString& objectName, const QString& value);
};

} // namespace ConfigApp
