/*
 * Abstract boundary between the code that reacts to setting changes and the widgets that display
 * them. Values travel into the panel through the setters, while the enablers separately control
 * whether a widget can be edited, so a caller that needs both effects makes both calls.
 * Information comes back only through the two bool queries near the end. The interface holds no
 * state, and its operations are pure virtual, so an implementation, a test double included, must
 * define them all before it can be instantiated.
 */
#pragma once
// The settings pages of the main window as the director's property handlers
// drive them (GUI thread only). Setters show a setting's value; enablers
// decide whether its widgets can be edited. The main window implements it;
// handler tests use a recording double.
#include <QString>

namespace Receiver {

class ISettingsPanel
{
public:
    // Virtual so that an implementation can be destroyed through a pointer to this interface.
    virtual ~ISettingsPanel() = default;

    // Setters
    virtual void setAlwaysPromptCredentialsEnabled(bool on) = 0;
    virtual void setMatchReceiverResolutionEnabled(bool on) = 0;
    virtual void setMatchReceiverPhysicalDisplaysEnabled(bool on) = 0;
    virtual void setImageQuality(int quality) = 0;
    virtual void setBoostEnabled(bool on) = 0;
    virtual void setReduceBandwidthEnabled(bool on) = 0;
    virtual void setKvTarvoEnabled(bool on) = 0;
    virtual void setExperienceMode(const QString& mode) = 0;
    virtual void setMinImageQuality(int quality) = 0;
    virtual void setMinUpdateRate(int rate) = 0;
    // muted: the inverse of "Audio.IsEnabled".
    virtual void setAudioEnabled(bool muted) = 0;
    virtual void setAudioInStereo(bool on) = 0;
    virtual void setAudioFollowsFocusEnabled(bool on) = 0;
    // Takes a position, whereas setImageQuality and setMinImageQuality take the quality itself.
    virtual void setAudioQuality(int index) = 0;
    virtual void setUsbEnabled(bool on) = 0;
    virtual void setUsbActiveSession(int index) = 0;
    // The entries are not passed in, so the implementation has to obtain them itself.
    virtual void fillUsbSenderList() = 0;
    // Whole seconds.
    virtual void setTimeoutError(int seconds) = 0;
    // Seconds as for the error timeout: a caller holding 30000 ms passes 30.
    virtual void setTimeoutWarning(int seconds) = 0;
    virtual void setTimeoutDialog(int seconds) = 0;
    virtual void setProxyEnabled(bool on) = 0;
    virtual void setProxyAddress(const QString& address) = 0;
    // Text, not a number: a caller holding an int converts it first, for example 8080 to "8080".
    virtual void setProxyPort(const QString& port) = 0;
    virtual void setSetupModeSequence(const QString& sequence) = 0;
    virtual void setSendCtrlAltEndAsCtrlAltDeleteEnabled(bool on) = 0;
    virtual void setSendFirstKeyInSequenceEnabled(bool on) = 0;
    virtual void setKeyRepeatEnabled(bool on) = 0;
    virtual void setClipboardEnabled(bool on) = 0;
    virtual void setFileLoggerEnabled(bool on) = 0;
    virtual void setLogFilename(const QString& name) = 0;
    virtual void setLogMaxFileSize(int size) = 0;
    // The level travels as text, unlike the numeric file size above.
    virtual void setLogLevel(const QString& level) = 0;
    virtual void setColorizerEnabled(bool on) = 0;
    // The help program chosen for the browser setting.
    virtual void setBrowserName(const QString& name) = 0;
    virtual void setConnectionStatistics(double bandwidth, int updates, double compressionRatio) = 0;
    // Hundredths of a percent.
    virtual void setNetworkLossStatistics(int loss, int correctedLoss, int peakLoss) = 0;

    // Enablers
    virtual void enableAlwaysPromptCredentialsUi(bool on) = 0;
    // Affects editing only. When isMatchResolutionForced answers true the box is to stay disabled,
    // so that answer takes precedence over the setting's own state.
    virtual void enableMatchReceiverResolutionUi(bool on) = 0;
    virtual void enableMatchReceiverPhysicalDisplaysUi(bool on) = 0;
    // Nothing in this interface ties an enabler for a whole settings group to those for single
    // settings, so a caller should not assume that one call implies the other.
    virtual void enableImageCodecSettingsUi(bool on) = 0;
    virtual void enableBoostUi(bool on) = 0;
    virtual void enableImageQualityUi(bool on) = 0;
    virtual void enableExperienceModeUi(bool on) = 0;
    virtual void enableMinImageQualityUi(bool on) = 0;
    virtual void enableMinUpdateRateUi(bool on) = 0;
    virtual void enableAudioSettingsUi(bool on) = 0;
    // Not inverted, unlike setAudioEnabled: true here means that the widget can be edited.
    virtual void enableAudioEnabledUi(bool on) = 0;
    virtual void enableAudioInStereoUi(bool on) = 0;
    virtual void enableAudioQualityUi(bool on) = 0;
    virtual void enableAudioFollowsFocusUi(bool on) = 0;
    virtual void enableUsbSettingsUi(bool on) = 0;
    virtual void enableUsbEnabledUi(bool on) = 0;
    virtual void enableUsbActiveSessionUi(bool on) = 0;
    virtual void enableTimeoutSettingsUi(bool on) = 0;
    virtual void enableTimeoutErrorUi(bool on) = 0;
    virtual void enableTimeoutWarningUi(bool on) = 0;
    virtual void enableTimeoutDialogUi(bool on) = 0;
    virtual void enableHotkeySettingsUi(bool on) = 0;
    virtual void enableKeyRepeatUi(bool on) = 0;
    virtual void enableSendCtrlAltEndAsCtrlAltDeleteUi(bool on) = 0;
    virtual void enableSendFirstKeyInSequenceUi(bool on) = 0;
    virtual void enableSetupModeSequenceUi(bool on) = 0;
    virtual void enableClipboardSettingsUi(bool on) = 0;
    virtual void enableClipboardEnabledUi(bool on) = 0;
    virtual void enableLogSettingsUi(bool on) = 0;
    virtual void enableFileLoggerUi(bool on) = 0;
    virtual void enableLogFilenameUi(bool on) = 0;
    virtual void enableLogLevelUi(bool on) = 0;
    virtual void enableLogMaxFileSizeUi(bool on) = 0;
    virtual void enableStatsSettingsUi(bool on) = 0;
    virtual void enableColorizerUi(bool on) = 0;

    // Queries
    // On a touch machine without the override the match-resolution boxes
    // stay checked and disabled.
    virtual bool isMatchResolutionForced() = 0;
    virtual bool isAdjustImageQualityEnabled() = 0;
    // Passes no value, so the implementation works from its own state; call it after the setters
    // whose values it should reflect.
    virtual void updateExperienceControls() = 0;
};

} // namespace Receiver
