/*
 * Builds the table of the receiver's settings, one row for each short name with its type, its
 * default and a lock companion flag. Defaults are written as text whatever the type, and nothing
 * here checks that the text fits the type. The table is made anew on each call and returned by
 * value, so a caller may change its copy freely. One default, the log file name, is computed from
 * the user's home folder during that call; the others are fixed.
 */
#include "app/SettingDefinition.h"

#include "core/Property.h"

#include <QDir>

namespace Receiver {
namespace {

// The unnamed namespace keeps these very short names local to this source file, so they cannot
// clash with others at link time. They stand in the second column of the table.
const int B = Utilities::Property::TYPE_BOOL;
const int I = Utilities::Property::TYPE_INT;
const int S = Utilities::Property::TYPE_STRING;
const int SL = Utilities::Property::TYPE_STRING_LIST;
const int IL = Utilities::Property::TYPE_INT_LIST;

// The three literals join into one string. A bar stands before and after every entry, also at both
// ends, so each entry can be found as a whole: "|1|" matches the first entry but not 13, 16 or 17.
// Keep the closing bar when adding an entry.
const char* const kClipboardFilterDefault = "|1|7|8|13|16|17|Ole Private Data|Object Descriptor|"
                                            "Link Source Descriptor|HTML Format|Rich Text Format|"
                                            "XML Spreadsheet|";

} // namespace

// Puts a fixed path below the home folder: with the home folder /home/ann the result is
// "/home/ann/kvremote/qxreceiver/qx.log". The conversion goes through UTF-8, so a home folder with
// non-ASCII letters does not depend on the locale. Only the name is made; no folder or file is
// created.
std::string makeDefaultLogFileName()
{
    return QDir::homePath().toUtf8().toStdString() + "/kvremote/qxreceiver/qx.log";
}

// Columns are matched by position: {"Network.Port", I, "42966", true} is an integer setting with
// the default text "42966" and the lock flag set. Boolean rows use "0" or "1", integer lists
// separate their numbers with a blank as in "800 500", and an empty default occurs only in string
// and string list rows. The type can differ between similar names: Network.Port is an integer, but
// Network.ProxyPort is a string and so can start empty. The rows whose names end in Mutable all
// have the flag false.
std::vector<SettingDefinition> getSettingDefinitions()
{
    // short name, type, default, lock companion
    return {
        {"IsDisconnectWarningEnabled", B, "0", false},
        {"IsMenubarEnabled", B, "1", false},
        {"IsBordersEnabled", B, "1", true},
        {"IsSnapEnabled", B, "1", true},
        {"Directory", S, "directory.txt", true},
        {"RecentSenders", SL, "", true},
        {"RecentWindowPositions", IL, "10 10", true},
        {"RecentWindowSize", IL, "800 500", true},
        {"ConnectionWarningColor", S, "0x0", true},
        {"MaxImageUpdateRequests", I, "4", true},
        {"ParentProcessId", I, "0", true},
        {"IsMouseSyncEnabled", B, "1", true},
        {"MaxSenderListSize", I, "5", true},
        {"IsAlwaysPromptCredentialsEnabled", B, "0", true},
        {"IsGlobalImageUpdateMutable", B, "1", false},
        {"IsGlobalImageUpdateEnabled", B, "1", true},
        {"IsMatchReceiverResolutionEnabled", B, "0", true},
        {"IsMatchReceiverPhysicalDisplaysEnabled", B, "0", true},
        {"IsMatchReceiverResolutionOverrideEnabled", B, "0", true},
        {"IsInputMethodForPasswordFieldEnabled", B, "0", true},
        {"AuthenticatorId", S, "Default", true},
        {"IsMuvraMonitorEnabled", B, "0", false},
        {"ForceDesktopUI", B, "0", false},
        {"Browser.IsMutable", B, "1", false},
        {"Browser.Name", S, "", true},
        {"Experience.IsMutable", B, "1", false},
        {"Experience.Mode", S, "FixedImageQuality", true},
        {"Experience.MinImageQuality", I, "20", true},
        {"Experience.MinUpdateRate", I, "30", true},
        {"ImageCodec.IsMutable", B, "1", false},
        {"ImageCodec.Quality", I, "65", true},
        {"ImageCodec.IsBoostEnabled", B, "1", true},
        {"ImageCodec.IsH264Enabled", B, "0", true},
        {"ImageCodec.UseGPU", B, "1", true},
        {"ImageCodec.DecodePipeline.Threads", I, "0", true},
        {"Renderer.OpenGL.IsEnabled", B, "0", true},
        {"Decoder.ThreadPoolSize", I, "0", false},
        {"Audio.IsMutable", B, "1", false},
        {"Audio.IsEnabled", B, "1", true},
        {"Audio.IsInStereo", B, "1", true},
        {"Audio.IsFollowsFocusEnabled", B, "0", true},
        {"Audio.Quality", I, "1", true},
        {"Audio.Linux.DeviceName", S, "default", false},
        {"Usb.IsMutable", B, "1", false},
        {"Usb.IsEnabled", B, "1", true},
        {"Usb.ActiveSession", I, "0", true},
        {"Network.Timeout.IsMutable", B, "1", false},
        {"Network.Timeout.IsGuiEnabled", B, "1", false},
        {"Network.Timeout.Error", I, "30000", true},
        {"Network.Timeout.Warning", I, "2000", true},
        {"Network.Timeout.Dialog", I, "15000", true},
        {"Network.Router.IsEnabled", B, "0", true},
        {"Network.Router.Name", S, "", true},
        {"Network.Port", I, "42966", true},
        {"Network.KvTarvo.Enabled", B, "1", true},
        {"Network.ProxyEnabled", B, "0", true},
        {"Network.ProxyAddress", S, "", true},
        {"Network.ProxyPort", S, "", true},
        {"Security.Linux.AdminGroup", S, "sudo", false},
        {"Network.KvTarvo.KeloUdpTargetLossRate", I, "4", true},
        {"Network.KvTarvo.KeloUdpMode", I, "1", true},
        {"Network.KvTarvo.KeloUdpCongestionControlAlgorithm", I, "1", true},
        {"Hotkeys.IsMutable", B, "1", false},
        {"Hotkeys.IsSetupModeEnabled", B, "1", false},
        {"Hotkeys.IsGameModeEnabled", B, "1", false},
        {"Hotkeys.SetupModeSequence", S, "Shift Down, Space Down, Space Up", true},
        {"Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled", B, "1", true},
        {"Hotkeys.IsSendFirstKeyInSequenceEnabled", B, "0", true},
        {"Hotkeys.IsKeyRepeatEnabled", B, "0", true},
        {"Hotkeys.IsCtrlAltDeletePassThroughEnabled", B, "0", true},
        {"Clipboard.IsMutable", B, "1", false},
        {"Clipboard.IsEnabled", B, "1", true},
        {"Clipboard.FilterString", S, kClipboardFilterDefault, true},
        {"Log.IsMutable", B, "1", false},
        {"Log.IsFileLoggerEnabled", B, "1", true},
        {"Log.Level", S, "INFO", true},
        {"Log.Filename", S, makeDefaultLogFileName(), true},
        {"Log.MaxFileSize", I, "1024", true},
        {"Stats.IsMutable", B, "1", false},
        {"Stats.IsColorizerEnabled", B, "0", true},
        {"Stats.IsUpdateVisualizerEnabled", B, "0", true},
        {"Plugins.IsEnabled", B, "1", true},
        {"Plugins.Directory", S, "plugins", true},
        {"Plugins.StartupTimeout", I, "10000", true},
        {"Gestures.Configuration.ConfigFilePath", S, "Vexholm/Qxview Software", false},
        {"Gestures.VirtualMouse.IsTutorialEnabled", B, "1", false},
        {"Pen.EventRate", I, "0", false},
        {"Pen.ForcedRemoting", B, "1", false},
        {"Pen.IsDisabled", B, "0", false},
        {"Session.NumSessions", I, "10", true},
        {"Compatibility.IsReparentWorkaroundEnabled", B, "0", false},
    };
}

} // namespace Receiver
