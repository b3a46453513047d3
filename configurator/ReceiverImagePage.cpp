/*
 * Lays out the image settings and keeps the editors that depend on each other in step. Stored
 * values come in through setWidgetValue, setCheckBoxValue and adjustComboBoxValue, which turn them
 * into what the editors can show. Changes go out through onPropertyChanged, checkBoxValue and the
 * propertyUpdated signal. The slots connected in the constructor react to changes made from code
 * as well as by the user, so loading blocks signals where a mere display would otherwise be
 * reported as a change. What needs no special treatment is left to ImagePage.
 */
#include "configurator/ReceiverImagePage.h"

#include "configurator/PageForm.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>

#include <algorithm>

namespace ConfigApp {

namespace {

// Object names of the editors. They serve twice: the slots find the widgets by them, and
// objectNameToKey derives the stored key from them, so renaming one also changes where its value
// is kept.
const QString kImageIsH264Enabled = QStringLiteral("Qxreceiver_ImageCodec_IsH264Enabled");
const QString kImageUseGPU = QStringLiteral("Qxreceiver_ImageCodec_UseGPU");
const QString kImageUseCPU = QStringLiteral("Qxreceiver_ImageCodec_UseCPU");
const QString kImageThreadPoolSize = QStringLiteral("Qxreceiver_Decoder_ThreadPoolSize");
const QString kImageQuality = QStringLiteral("Qxreceiver_ImageCodec_Quality");
const QString kImageExperienceMode = QStringLiteral("Qxreceiver_Experience_Mode");
const QString kImageMinUpdateRate = QStringLiteral("Qxreceiver_Experience_MinUpdateRate");
const QString kImageMinImageQuality = QStringLiteral("Qxreceiver_Experience_MinImageQuality");
// Has no Qxreceiver prefix: it names the label that repeats the slider's number, not a setting.
const QString kImageCurrentQuality = QStringLiteral("currentQuality");

// Used for the slider, its label and the upper limit of the minimum quality, so the three agree
// before a stored value arrives.
const int kImageInitialQuality = 20;

QString imageQualityText(int value)
{
    return QStringLiteral("(%1)").arg(value);
}

} // namespace

const char* const ReceiverImagePage::kAdjustImageQuality = "AdjustImageQuality";
const char* const ReceiverImagePage::kFixedImageQuality = "FixedImageQuality";

ReceiverImagePage::ReceiverImagePage(QWidget* container, const QString& keyFilter)
    : ImagePage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Advanced Video Compression"));
    QCheckBox* h264 = form.checkBox(kImageIsH264Enabled,
                                    QStringLiteral("Enable Advanced Video Compression on Sender"), true);
    form.heading(QStringLiteral("Advanced Video Compression encoding:"));
    QWidget* encoding = form.row();
    QRadioButton* useGPU = form.radioButton(encoding, kImageUseGPU, QStringLiteral("Use graphics card"));
    QRadioButton* useCPU = form.radioButton(encoding, kImageUseCPU, QStringLiteral("Use CPU"));
    PageForm::endRow(encoding);

    form.heading(QStringLiteral("Number of Cores"));
    form.explanation(
        QStringLiteral("Sets the maximum number of CPU cores to utilize for image decoding. Not available "
                       "if\nAdvanced Video Compression is enabled."));
    QComboBox* cores = form.comboBox(kImageThreadPoolSize, QStringLiteral("Maximum number of cores:"));

    form.heading(QStringLiteral("Experience"));
    form.checkBox(QStringLiteral("Qxreceiver_ImageCodec_IsBoostEnabled"),
                  QStringLiteral("Increase text rendering quality"));
    form.checkBox(QStringLiteral("Qxreceiver_ImageCodec_IsMutable"),
                  QStringLiteral("Enable image quality slider"));
    QWidget* qualityRow = form.row(QStringLiteral("Image Quality by default:"));
    PageForm::addToRow(qualityRow, new QLabel(QStringLiteral("0")));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(kImageQuality);
    slider->setRange(0, 100);
    // Set before valueChanged is connected, so it does not reach onSliderChanged, which needs the
    // minimum quality box created further down.
    slider->setValue(kImageInitialQuality);
    slider->setFixedWidth(200);
    PageForm::addToRow(qualityRow, slider);
    PageForm::addToRow(qualityRow, new QLabel(QStringLiteral("100")));
    auto* current = new QLabel(imageQualityText(kImageInitialQuality));
    current->setObjectName(kImageCurrentQuality);
    PageForm::addToRow(qualityRow, current);
    PageForm::endRow(qualityRow);

    form.heading(QStringLiteral("Adaptive image quality"));
    form.explanation(
        QStringLiteral("When enabled, QXS will begin to degrade the image quality down to the minimum "
                       "image\nquality setting anytime the updates-per-second value falls below the "
                       "target update rate."));
    QCheckBox* experience =
        form.checkBox(kImageExperienceMode, QStringLiteral("Enable adaptive image quality by default"), true);
    form.spinBox(kImageMinUpdateRate, QStringLiteral("Target update rate:"), 1, 30);
    // The upper limit is just the starting one; onSliderChanged moves it along with the slider.
    form.spinBox(kImageMinImageQuality, QStringLiteral("Minimum image quality:"), 0, kImageInitialQuality);

    form.heading(QStringLiteral("Image update request"));
    form.explanation(
        QStringLiteral("The number of image updates the QXS Sender may send without hearing back from "
                       "the QXS Receiver.\nA larger value raises the frame rate on high-latency networks "
                       "at the cost of bandwidth."));
    form.spinBox(QStringLiteral("Qxreceiver_MaxImageUpdateRequests"),
                 QStringLiteral("Max number of image update requests:"), 0, 100);

    form.heading(QStringLiteral("Full screen image updates"));
    form.explanation(
        QStringLiteral("Forces the entire screen to update when any part of it changes. This reduces\n"
                       "screen tearing with default QXS compression. "));
    form.checkBox(QStringLiteral("Qxreceiver_IsGlobalImageUpdateEnabled"),
                  QStringLiteral("Force full screen image updates"));

    form.heading(QStringLiteral("Display"));
    form.checkBox(QStringLiteral("Qxreceiver_IsMatchReceiverResolutionEnabled"),
                  QStringLiteral("Enable Match Receiver display resolution by default"));
    form.checkBox(QStringLiteral("Qxreceiver_IsMatchReceiverPhysicalDisplaysEnabled"),
                  QStringLiteral("Enable Match Receiver display layout by default"));
    form.finish();

    // Connected after the whole form is laid out, because the slots look up other editors by name
    // and use most of them without a null check.
    connect(slider, &QSlider::valueChanged, this, &ReceiverImagePage::onSliderChanged);
    connect(h264, &QCheckBox::toggled, this, &ReceiverImagePage::onH264EnableToggled);
    connect(experience, &QCheckBox::toggled, this, &ReceiverImagePage::experienceModeToggled);
    // Gives the pair a definite state when the form leaves both unchecked. An existing choice is
    // not overridden.
    if (!useGPU->isChecked() && !useCPU->isChecked())
        useCPU->setChecked(true);
    // The map is ordered by its integer keys, which keeps the counts in numeric order; text keys
    // would put "10" before "2". With four processors the items are 1, 2, 3 and 4.
    QMap<int, QString> counts;
    for (int count = 1; count <= processorCount(); ++count)
        counts.insert(count, QString::number(count));
    fillComboBox(cores, counts);
    // The dependents start as the form's check box says.
    onH264EnableToggled(h264->isChecked());
}

int ReceiverImagePage::processorCount()
{
    // The floor of 1 keeps the core list from being empty and adjustComboBoxValue from answering
    // with 0 or less.
    return std::max(1, QThread::idealThreadCount());
}

// Choosing "Use CPU" reports "0" under the graphics card's key. When that button is switched off,
// nothing is reported for it; the notice of the graphics card button takes the ordinary way
// through ImagePage.
void ReceiverImagePage::onPropertyChanged(const QString& objectName)
{
    if (objectName == kImageUseCPU) {
        // The CPU button stands for the graphics card's key set to 0.
        if (widgetValue(objectName) == QLatin1String("1"))
            Q_EMIT propertyUpdated(objectNameToKey(kImageUseGPU), QStringLiteral("0"));
        // Returns whether or not something was reported, so that ImagePage does not handle the CPU
        // button under its own name.
        return;
    }
    ImagePage::onPropertyChanged(objectName);
}

// Moving the slider from 20 to 12 while the minimum is 15 lowers the limit to 12 and the minimum
// with it. Moving the slider up again widens the range but does not bring the 15 back.
void ReceiverImagePage::onSliderChanged(int value)
{
    if (auto* label = pageWidget()->findChild<QLabel*>(kImageCurrentQuality))
        label->setText(imageQualityText(value));
    CustomSpinBox* minimum = findSpinBox(kImageMinImageQuality);
    minimum->setMaximum(value);
    if (minimum->value() > value)
        minimum->setValue(value);
}

// Changes just which editors can be used. Their values stay, so the earlier choice is still there
// when the compression is switched back.
void ReceiverImagePage::onH264EnableToggled(bool on)
{
    findRadioButton(kImageUseGPU)->setEnabled(on);
    findRadioButton(kImageUseCPU)->setEnabled(on);
    findComboBox(kImageThreadPoolSize)->setEnabled(!on);
}

// Kept apart from experienceModeToggled so that loading a value can set the editors' state without
// reporting a change.
void ReceiverImagePage::enableExperienceEditors(bool on)
{
    findSpinBox(kImageMinImageQuality)->setEnabled(on);
    findSpinBox(kImageMinUpdateRate)->setEnabled(on);
}

// Runs for real changes of the box; setWidgetValue blocks the signal while it shows a stored
// value. The word itself is sent, not a 0 or 1.
void ReceiverImagePage::experienceModeToggled(bool on)
{
    enableExperienceEditors(on);
    Q_EMIT propertyUpdated(objectNameToKey(kImageExperienceMode),
                           QString::fromLatin1(on ? kAdjustImageQuality : kFixedImageQuality));
}

// Answers with the same two words that experienceModeToggled sends, so reading the box and being
// notified by it give the same value. A box that is not found counts as unchecked.
QString ReceiverImagePage::checkBoxValue(const QString& objectName)
{
    if (objectName == kImageExperienceMode) {
        const QCheckBox* box = findCheckBox(objectName);
        return QString::fromLatin1(box && box->isChecked() ? kAdjustImageQuality : kFixedImageQuality);
    }
    return ImagePage::checkBoxValue(objectName);
}

void ReceiverImagePage::setWidgetValue(const QString& objectName, const QString& value)
{
    if (objectName == kImageExperienceMode) {
        // A value set from code is no change: a stored word other than the
        // two is shown unchecked and kept as it is.
        QCheckBox* box = findCheckBox(objectName);
        // The comparison is exact and case-sensitive; a different spelling shows as off.
        const bool on = value == QLatin1String(kAdjustImageQuality);
        {
            // Without the blocker, toggled would run experienceModeToggled and report one of the
            // two words in place of the stored one. As the slot is skipped, the dependent editors
            // are set by hand after the block.
            const QSignalBlocker blocker(box);
            box->setChecked(on);
        }
        enableExperienceEditors(on);
        return;
    }
    if (objectName == kImageMinImageQuality) {
        // The slider's position at this moment is the limit, so the default quality has to be
        // loaded first. With 60 loaded, a stored minimum of 40 shows as 40; against the initial 20
        // it would show as 20.
        const int quality = findSlider(kImageQuality)->value();
        // Called directly because valueChanged is not emitted when the slider was set to the value
        // it already had, or while its signals were blocked. The limit must be right before the
        // minimum is set.
        onSliderChanged(quality);
        // A stored minimum above the default quality shows as that quality.
        bool isNumber = false;
        const int stored = value.toInt(&isNumber, 10);
        // With a quality of 10, a stored 15 is passed on as "10" and a stored 5 as it is. Text
        // that is not a number also goes to ImagePage unchanged.
        ImagePage::setWidgetValue(objectName,
                                  isNumber && stored > quality ? QString::number(quality) : value);
        return;
    }
    ImagePage::setWidgetValue(objectName, value);
}

void ReceiverImagePage::setCheckBoxValue(const QString& objectName, const QString& value)
{
    ImagePage::setCheckBoxValue(objectName, value);
    if (objectName != kImageIsH264Enabled)
        onH264EnableToggled(findCheckBox(kImageIsH264Enabled)->isChecked());
}

QString ReceiverImagePage::adjustComboBoxValue(const QString& objectName, const QString& value)
{
    // 0 stands for every processor present; a count above that (a file
    // written on a larger machine) shows as every processor and stays.
    if (!objectName.contains(QLatin1String("ThreadPoolSize")))
        return value;
    bool isNumber = false;
    const int count = value.toInt(&isNumber, 10);
    // With eight processors, "0" and "16" both become "8", while "4" stays "4". Negative numbers
    // and text that is not a number are returned unchanged.
    if (isNumber && (count == 0 || count > processorCount()))
        return QString::number(processorCount());
    return value;
}

} // namespace ConfigApp

#include "moc_ReceiverImagePage.cpp"
