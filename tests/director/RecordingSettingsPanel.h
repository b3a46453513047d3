/*
 * Stands in for the settings pages and turns each call into one line of text, so a test can
 * compare what the handlers did as plain strings. Every operation appends its name to a shared
 * list, with the arguments in brackets if it has any, and the private text overloads format those
 * arguments. The list keeps the order across all operations. Nothing here shows or stores a
 * setting: the two queries return answers the test has chosen. The list grows until the test
 * clears it, so a test clears it after setup and before the step it wants to examine.
 */
#pragma once
// Records every call the property handlers make on the main window's settings
// pages, as "setImageQuality(40)", "enableBoostUi(false)" or
// "setExperienceMode(FixedImageQuality)". The two queries answer what the
// test sets.
#include "director/ISettingsPanel.h"

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace Receiver {

// Implements the panel interface without any widget. A new operation should follow the same
// pattern, name and bracketed arguments, because called() and callsOf() rely on it.
class RecordingSettingsPanel : public ISettingsPanel
{
public:
    // Public because tests compare it whole and clear it themselves; no method here removes an
    // entry. The queries add entries as well, so a comparison of the whole list includes them.
    std::vector<std::string> calls;
    // Returned by isMatchResolutionForced(). It has to be set before the handler asks, as the
    // answer is read at the time of the call.
    bool matchResolutionForcedAnswer = false;
    // Starts as true, unlike the answer above, so a test has to set it to false to get the other
    // case.
    bool adjustImageQualityEnabledAnswer = true;

    // Compares the whole entry including the argument: after setImageQuality(40),
    // "setImageQuality(40)" is found but "setImageQuality" is not. Use callsOf() to search by
    // name.
    bool called(const std::string& call) const
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The calls of one operation, in order ("setImageQuality" gives every
    // "setImageQuality(...)").
    std::vector<std::string> callsOf(const std::string& name) const
    {
        // Copies of the entries, so the result stays valid when the test clears the list
        // afterwards.
        std::vector<std::string> out;
        // The bracket is part of the compared text, so a longer name with the same beginning does
        // not match. An entry shorter than the name simply compares as different. The second test
        // picks up operations without arguments, such as "fillUsbSenderList", which have no
        // bracket.
        for (const std::string& c : calls)
            if (c.compare(0, name.size() + 1, name + "(") == 0 || c == name)
                out.push_back(c);
        return out;
    }

    // The setters do not compare with an earlier value. Two calls with true leave two equal
    // entries, which lets a test notice a value that is shown twice.
    void setAlwaysPromptCredentialsEnabled(bool on) override
    {
        calls.push_back(std::string("setAlwaysPromptCredentialsEnabled(") + text(on) + ")");
    }
    void setMatchReceiverResolutionEnabled(bool on) override
    {
        calls.push_back(std::string("setMatchReceiverResolutionEnabled(") + text(on) + ")");
    }
    void setMatchReceiverPhysicalDisplaysEnabled(bool on) override
    {
        calls.push_back(std::string("setMatchReceiverPhysicalDisplaysEnabled(") + text(on) + ")");
    }
    void setImageQuality(int quality) override
    {
        calls.push_back(std::string("setImageQuality(") + text(quality) + ")");
    }
    void setBoostEnabled(bool on) override
    {
        calls.push_back(std::string("setBoostEnabled(") + text(on) + ")");
    }
    void setReduceBandwidthEnabled(bool on) override
    {
        calls.push_back(std::string("setReduceBandwidthEnabled(") + text(on) + ")");
    }
    void setKvTarvoEnabled(bool on) override
    {
        calls.push_back(std::string("setKvTarvoEnabled(") + text(on) + ")");
    }
    // The text is converted during the call, so no reference to the caller's string is kept. The
    // other text setters do the same.
    void setExperienceMode(const QString& mode) override
    {
        calls.push_back(std::string("setExperienceMode(") + text(mode) + ")");
    }
    void setMinImageQuality(int quality) override
    {
        calls.push_back(std::string("setMinImageQuality(") + text(quality) + ")");
    }
    void setMinUpdateRate(int rate) override
    {
        calls.push_back(std::string("setMinUpdateRate(") + text(rate) + ")");
    }
    // Records the argument exactly as passed. The parameter is called muted although the operation
    // speaks of enabled, so read "setAudioEnabled(true)" as the value handed over and not as proof
    // that sound is on.
    void setAudioEnabled(bool muted) override
    {
        calls.push_back(std::string("setAudioEnabled(") + text(muted) + ")");
    }
    void setAudioInStereo(bool on) override
    {
        calls.push_back(std::string("setAudioInStereo(") + text(on) + ")");
    }
    void setAudioFollowsFocusEnabled(bool on) override
    {
        calls.push_back(std::string("setAudioFollowsFocusEnabled(") + text(on) + ")");
    }
    // The argument is a position and not a percentage like that of setImageQuality, and it is
    // recorded as a plain number.
    void setAudioQuality(int index) override
    {
        calls.push_back(std::string("setAudioQuality(") + text(index) + ")");
    }
    void setUsbEnabled(bool on) override { calls.push_back(std::string("setUsbEnabled(") + text(on) + ")"); }
    void setUsbActiveSession(int index) override
    {
        calls.push_back(std::string("setUsbActiveSession(") + text(index) + ")");
    }
    // Has no argument and is recorded without brackets, the form that callsOf() matches by
    // equality.
    void fillUsbSenderList() override { calls.push_back("fillUsbSenderList"); }
    // The three time-out setters take whole seconds, while the settings hold milliseconds. The
    // handler converts before it calls: a stored 2500 arrives here as 2.
    void setTimeoutError(int seconds) override
    {
        calls.push_back(std::string("setTimeoutError(") + text(seconds) + ")");
    }
    void setTimeoutWarning(int seconds) override
    {
        calls.push_back(std::string("setTimeoutWarning(") + text(seconds) + ")");
    }
    void setTimeoutDialog(int seconds) override
    {
        calls.push_back(std::string("setTimeoutDialog(") + text(seconds) + ")");
    }
    void setProxyEnabled(bool on) override
    {
        calls.push_back(std::string("setProxyEnabled(") + text(on) + ")");
    }
    void setProxyAddress(const QString& address) override
    {
        calls.push_back(std::string("setProxyAddress(") + text(address) + ")");
    }
    // The port arrives as text, so it is recorded as typed and not brought into a number format.
    void setProxyPort(const QString& port) override
    {
        calls.push_back(std::string("setProxyPort(") + text(port) + ")");
    }
    void setSetupModeSequence(const QString& sequence) override
    {
        calls.push_back(std::string("setSetupModeSequence(") + text(sequence) + ")");
    }
    void setSendCtrlAltEndAsCtrlAltDeleteEnabled(bool on) override
    {
        calls.push_back(std::string("setSendCtrlAltEndAsCtrlAltDeleteEnabled(") + text(on) + ")");
    }
    void setSendFirstKeyInSequenceEnabled(bool on) override
    {
        calls.push_back(std::string("setSendFirstKeyInSequenceEnabled(") + text(on) + ")");
    }
    void setKeyRepeatEnabled(bool on) override
    {
        calls.push_back(std::string("setKeyRepeatEnabled(") + text(on) + ")");
    }
    void setClipboardEnabled(bool on) override
    {
        calls.push_back(std::string("setClipboardEnabled(") + text(on) + ")");
    }
    void setFileLoggerEnabled(bool on) override
    {
        calls.push_back(std::string("setFileLoggerEnabled(") + text(on) + ")");
    }
    // An empty name gives "setLogFilename()", which callsOf() still finds by name.
    void setLogFilename(const QString& name) override
    {
        calls.push_back(std::string("setLogFilename(") + text(name) + ")");
    }
    void setLogMaxFileSize(int size) override
    {
        calls.push_back(std::string("setLogMaxFileSize(") + text(size) + ")");
    }
    void setLogLevel(const QString& level) override
    {
        calls.push_back(std::string("setLogLevel(") + text(level) + ")");
    }
    void setColorizerEnabled(bool on) override
    {
        calls.push_back(std::string("setColorizerEnabled(") + text(on) + ")");
    }
    void setBrowserName(const QString& name) override
    {
        calls.push_back(std::string("setBrowserName(") + text(name) + ")");
    }
    // The three figures share one entry, separated by commas without blanks: 1.5, 30 and 2.0 are
    // recorded as "setConnectionStatistics(1.5,30,2)".
    void setConnectionStatistics(double bandwidth, int updates, double compressionRatio) override
    {
        calls.push_back(std::string("setConnectionStatistics(") + text(bandwidth) + "," + text(updates) +
                        "," + text(compressionRatio) + ")");
    }
    // Uses the same comma form, in parameter order: loss, corrected loss, peak loss.
    void setNetworkLossStatistics(int loss, int correctedLoss, int peakLoss) override
    {
        calls.push_back(std::string("setNetworkLossStatistics(") + text(loss) + "," + text(correctedLoss) +
                        "," + text(peakLoss) + ")");
    }
    // From here on the operations switch controls on or off and carry no setting value. They share
    // the list with the setters, so a test can check whether a lock was applied before or after
    // its value.
    void enableAlwaysPromptCredentialsUi(bool on) override
    {
        calls.push_back(std::string("enableAlwaysPromptCredentialsUi(") + text(on) + ")");
    }
    void enableMatchReceiverResolutionUi(bool on) override
    {
        calls.push_back(std::string("enableMatchReceiverResolutionUi(") + text(on) + ")");
    }
    void enableMatchReceiverPhysicalDisplaysUi(bool on) override
    {
        calls.push_back(std::string("enableMatchReceiverPhysicalDisplaysUi(") + text(on) + ")");
    }
    // Stands for a whole group and is recorded on its own. This class does not derive calls for
    // the group's members, so their entries appear only if the handlers make those calls.
    void enableImageCodecSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableImageCodecSettingsUi(") + text(on) + ")");
    }
    void enableBoostUi(bool on) override { calls.push_back(std::string("enableBoostUi(") + text(on) + ")"); }
    void enableImageQualityUi(bool on) override
    {
        calls.push_back(std::string("enableImageQualityUi(") + text(on) + ")");
    }
    void enableExperienceModeUi(bool on) override
    {
        calls.push_back(std::string("enableExperienceModeUi(") + text(on) + ")");
    }
    void enableMinImageQualityUi(bool on) override
    {
        calls.push_back(std::string("enableMinImageQualityUi(") + text(on) + ")");
    }
    void enableMinUpdateRateUi(bool on) override
    {
        calls.push_back(std::string("enableMinUpdateRateUi(") + text(on) + ")");
    }
    void enableAudioSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableAudioSettingsUi(") + text(on) + ")");
    }
    void enableAudioEnabledUi(bool on) override
    {
        calls.push_back(std::string("enableAudioEnabledUi(") + text(on) + ")");
    }
    void enableAudioInStereoUi(bool on) override
    {
        calls.push_back(std::string("enableAudioInStereoUi(") + text(on) + ")");
    }
    void enableAudioQualityUi(bool on) override
    {
        calls.push_back(std::string("enableAudioQualityUi(") + text(on) + ")");
    }
    void enableAudioFollowsFocusUi(bool on) override
    {
        calls.push_back(std::string("enableAudioFollowsFocusUi(") + text(on) + ")");
    }
    void enableUsbSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableUsbSettingsUi(") + text(on) + ")");
    }
    void enableUsbEnabledUi(bool on) override
    {
        calls.push_back(std::string("enableUsbEnabledUi(") + text(on) + ")");
    }
    void enableUsbActiveSessionUi(bool on) override
    {
        calls.push_back(std::string("enableUsbActiveSessionUi(") + text(on) + ")");
    }
    // The group's enabler and those of its three members below are separate entries. With the
    // group lock off a handler may call this one alone.
    void enableTimeoutSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableTimeoutSettingsUi(") + text(on) + ")");
    }
    void enableTimeoutErrorUi(bool on) override
    {
        calls.push_back(std::string("enableTimeoutErrorUi(") + text(on) + ")");
    }
    void enableTimeoutWarningUi(bool on) override
    {
        calls.push_back(std::string("enableTimeoutWarningUi(") + text(on) + ")");
    }
    void enableTimeoutDialogUi(bool on) override
    {
        calls.push_back(std::string("enableTimeoutDialogUi(") + text(on) + ")");
    }
    // Recorded for false as well as true, so a test can tell a group that was switched off from
    // one that was not addressed.
    void enableHotkeySettingsUi(bool on) override
    {
        calls.push_back(std::string("enableHotkeySettingsUi(") + text(on) + ")");
    }
    void enableKeyRepeatUi(bool on) override
    {
        calls.push_back(std::string("enableKeyRepeatUi(") + text(on) + ")");
    }
    void enableSendCtrlAltEndAsCtrlAltDeleteUi(bool on) override
    {
        calls.push_back(std::string("enableSendCtrlAltEndAsCtrlAltDeleteUi(") + text(on) + ")");
    }
    void enableSendFirstKeyInSequenceUi(bool on) override
    {
        calls.push_back(std::string("enableSendFirstKeyInSequenceUi(") + text(on) + ")");
    }
    void enableSetupModeSequenceUi(bool on) override
    {
        calls.push_back(std::string("enableSetupModeSequenceUi(") + text(on) + ")");
    }
    void enableClipboardSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableClipboardSettingsUi(") + text(on) + ")");
    }
    void enableClipboardEnabledUi(bool on) override
    {
        calls.push_back(std::string("enableClipboardEnabledUi(") + text(on) + ")");
    }
    void enableLogSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableLogSettingsUi(") + text(on) + ")");
    }
    void enableFileLoggerUi(bool on) override
    {
        calls.push_back(std::string("enableFileLoggerUi(") + text(on) + ")");
    }
    void enableLogFilenameUi(bool on) override
    {
        calls.push_back(std::string("enableLogFilenameUi(") + text(on) + ")");
    }
    void enableLogLevelUi(bool on) override
    {
        calls.push_back(std::string("enableLogLevelUi(") + text(on) + ")");
    }
    void enableLogMaxFileSizeUi(bool on) override
    {
        calls.push_back(std::string("enableLogMaxFileSizeUi(") + text(on) + ")");
    }
    void enableStatsSettingsUi(bool on) override
    {
        calls.push_back(std::string("enableStatsSettingsUi(") + text(on) + ")");
    }
    void enableColorizerUi(bool on) override
    {
        calls.push_back(std::string("enableColorizerUi(") + text(on) + ")");
    }
    bool isMatchResolutionForced() override
    {
        // The question is recorded, but not the answer. A test can therefore see that a handler
        // asked, and where in the order of calls it did.
        calls.push_back("isMatchResolutionForced");
        return matchResolutionForcedAnswer;
    }
    bool isAdjustImageQualityEnabled() override
    {
        calls.push_back("isAdjustImageQualityEnabled");
        // The answer is the test's own field and does not follow from earlier calls, so
        // setExperienceMode() does not change it.
        return adjustImageQualityEnabledAnswer;
    }
    // Records the request and refreshes nothing, so no further entries follow from it.
    void updateExperienceControls() override { calls.push_back("updateExperienceControls"); }

private:
    // A bool needs its own overload, or it would be promoted to int and recorded as 1 or 0. Beware
    // of passing a string literal: a pointer converts to bool before QString is considered, so it
    // would be recorded as "true".
    static std::string text(bool v) { return v ? "true" : "false"; }
    static std::string text(int v) { return std::to_string(v); }
    // QString::number uses six significant digits and drops trailing zeros: 2.0 becomes "2", and
    // 1234567.0 becomes "1.23457e+06". Expected texts have to be written in that form.
    static std::string text(double v) { return QString::number(v).toStdString(); }
    // Converts to UTF-8, so text outside ASCII has to be expected in that encoding.
    static std::string text(const QString& v) { return v.toStdString(); }
};

} // namespace Receiver
