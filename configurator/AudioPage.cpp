/*
 * Builds the audio editors in the container through one PageForm, each under the key of its
 * setting, then ties the box that enables remote audio to the slot that switches the dependent
 * editors on or off. The slot keeps no pointers: it finds those editors again by key, so the
 * constructor and the slot have to use the same constants. The editors must exist before the slot
 * first runs.
 */
#include "configurator/AudioPage.h"

#include "configurator/PageForm.h"

#include <QCheckBox>
#include <QComboBox>

namespace ConfigApp {

namespace {

const QString kAudioIsEnabled = QStringLiteral("Qxreceiver_Audio_IsEnabled");
const QString kAudioIsInStereo = QStringLiteral("Qxreceiver_Audio_IsInStereo");
const QString kAudioQuality = QStringLiteral("Qxreceiver_Audio_Quality");
const QString kAudioFollowsFocus = QStringLiteral("Qxreceiver_Audio_IsFollowsFocusEnabled");

} // namespace

AudioPage::AudioPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Audio"));
    form.checkBox(QStringLiteral("Qxreceiver_Audio_IsMutable"),
                  QStringLiteral("Allow user to modify audio settings"));
    QCheckBox* isEnabled =
        form.checkBox(kAudioIsEnabled, QStringLiteral("Enable Remote Audio by default"), true);
    form.checkBox(kAudioIsInStereo, QStringLiteral("Enable stereo audio by default"));
    QComboBox* quality = form.comboBox(kAudioQuality, QStringLiteral("Audio Quality:"));

    form.heading(QStringLiteral("Audio Stream"));
    form.explanation(
        QStringLiteral("Enable audio from only the Remote Display Window that currently has the keyboard "
                       "focus. \nWhen disabled, combines the audio from all active connections into a "
                       "single stream."));
    form.checkBox(kAudioFollowsFocus, QStringLiteral("Only play audio from current Remote Display Window"));
    form.finish();

    // The map is keyed by the quality's number, and QMap iterates in ascending key order, from low
    // to high.
    fillComboBox(quality, QMap<int, QString>{{0, QStringLiteral("Low (11 KHz)")},
                                             {1, QStringLiteral("Medium (22 KHz default)")},
                                             {2, QStringLiteral("High (44 KHz CD Quality)")}});
    // Connected to toggled rather than clicked, so a state set from code that flips the box
    // updates the dependent editors too.
    connect(isEnabled, &QCheckBox::toggled, this, &AudioPage::audioIsEnabledToggled);
}

void AudioPage::audioIsEnabledToggled(bool on)
{
    findCheckBox(kAudioIsInStereo)->setEnabled(on);
    findComboBox(kAudioQuality)->setEnabled(on);
    findCheckBox(kAudioFollowsFocus)->setEnabled(on);
}

} // namespace ConfigApp

#include "moc_AudioPage.cpp"
