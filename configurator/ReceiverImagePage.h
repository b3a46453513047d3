#pragma once
// The "Image and Display" settings page. Besides its plain editors it couples
// several of them:
// - adaptive image quality is stored as "AdjustImageQuality" (checked) or
//   "FixedImageQuality", and only while it is on are the minimum quality and
//   the target update rate editable;
// - the minimum image quality never exceeds the default quality of the
//   slider: moving the slider below it lowers it (and reports that);
// - advanced video compression enables the choice of graphics card or CPU
//   and disables the decoder's core count, and the other way round;
// - the two encoding buttons share the key of the graphics card: "Use CPU"
//   stores ImageCodec.UseGPU = 0 and nothing under a name of its own;
// - a core count of 0 (as many as there are), or one above the processors
//   present, shows the processors present and is kept as stored.
#include "configurator/ImagePage.h"

namespace ConfigApp {

class ReceiverImagePage : public ImagePage
{
    Q_OBJECT

public:
    // Lays out the page's editors in the empty container.
    ReceiverImagePage(QWidget* container, const QString& keyFilter);

    static const char* const kAdjustImageQuality;
    static const char* const kFixedImageQuality;

    // The processors present: the last item of the core count.
    static int processorCount();

public Q_SLOTS:
    void onPropertyChanged(const QString& objectName) override;
    void onSliderChanged(int value);
    void onH264EnableToggled(bool on);
    void experienceModeToggled(bool on);

protected:
    QString checkBoxValue(const QString& objectName) override;
    void setWidgetValue(const QString& objectName, const QString& value) override;
    void setCheckBoxValue(const QString& objectName, const QString& value) override;
    QString adjustComboBoxValue(const QString& objectName, const QString& value) override;

private:
    void enableExperienceEditors(bool on);
};

} // namespace ConfigApp
