/*
 * Creates the handlers for the global settings, connects them to the property store and pushes the
 * current settings through them. Construction only builds and registers the handlers;
 * bindPropertyHandlers then connects the change signals from one table and finishes with
 * applySettings, which runs the handlers once in a fixed order. From then on a changed property
 * reaches its handler through Qt's signal, until unbindPropertyHandlers cuts the connections. A
 * setting's lock is a second, boolean property whose key ends in ".IsMutable", where true means
 * that the user may change the setting. A new setting therefore needs a handler in the
 * constructor, a row in the table and a call in one of the apply methods.
 */
#include "director/DirectorPropertyHandlers.h"

#include "app/PropertyAccessors.h"
#include "core/QProperty.h"
#include "director/IDisplayViewWindow.h"
#include "director/UIDirector.h"
#include "director/handlers/AudioIsEnabledHandler.h"
#include "director/handlers/AudioIsFollowsFocusEnabledHandler.h"
#include "director/handlers/AudioIsInStereoHandler.h"
#include "director/handlers/AudioIsMutableHandler.h"
#include "director/handlers/AudioQualityHandler.h"
#include "director/handlers/AuthenticatorIdHandler.h"
#include "director/handlers/BordersHandler.h"
#include "director/handlers/BrowserNameHandler.h"
#include "director/handlers/ClipboardFilterStringHandler.h"
#include "director/handlers/ClipboardIsEnabledHandler.h"
#include "director/handlers/ClipboardIsMutableHandler.h"
#include "director/handlers/ExperienceIsMutableHandler.h"
#include "director/handlers/ExperienceMinImageQualityHandler.h"
#include "director/handlers/ExperienceMinUpdateRateHandler.h"
#include "director/handlers/ExperienceModeHandler.h"
#include "director/handlers/HotkeysGameModeHandler.h"
#include "director/handlers/HotkeysIsKeyRepeatEnabledHandler.h"
#include "director/handlers/HotkeysIsMutableHandler.h"
#include "director/handlers/HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.h"
#include "director/handlers/HotkeysIsSendFirstKeyInSequenceEnabledHandler.h"
#include "director/handlers/HotkeysSetupModeHandler.h"
#include "director/handlers/HotkeysSetupModeSequenceHandler.h"
#include "director/handlers/ImageCodecIsBoostEnabledHandler.h"
#include "director/handlers/ImageCodecIsMutableHandler.h"
#include "director/handlers/ImageCodecQualityHandler.h"
#include "director/handlers/IsAlwaysPromptCredentialsEnabledHandler.h"
#include "director/handlers/IsGlobalImageUpdateEnabledHandler.h"
#include "director/handlers/IsKvTarvoHandler.h"
#include "director/handlers/IsMatchReceiverPhysicalDisplaysEnabledHandler.h"
#include "director/handlers/IsMatchReceiverResolutionEnabledHandler.h"
#include "director/handlers/IsReduceBandwidthHandler.h"
#include "director/handlers/LogFilenameHandler.h"
#include "director/handlers/LogIsFileLoggerEnabledHandler.h"
#include "director/handlers/LogIsMutableHandler.h"
#include "director/handlers/LogLevelHandler.h"
#include "director/handlers/LogMaxFileSizeHandler.h"
#include "director/handlers/MaxImageUpdateRequestsHandler.h"
#include "director/handlers/MenubarHandler.h"
#include "director/handlers/NetworkDisconnectWarningGuiHandler.h"
#include "director/handlers/NetworkProxyAddressHandler.h"
#include "director/handlers/NetworkProxyEnabledHandler.h"
#include "director/handlers/NetworkProxyPortHandler.h"
#include "director/handlers/NetworkTimeoutDialogHandler.h"
#include "director/handlers/NetworkTimeoutErrorHandler.h"
#include "director/handlers/NetworkTimeoutIsMutableHandler.h"
#include "director/handlers/NetworkTimeoutWarningHandler.h"
#include "director/handlers/ParentProcessIdHandler.h"
#include "director/handlers/SnapHandler.h"
#include "director/handlers/StatsIsColorizerEnabledHandler.h"
#include "director/handlers/StatsIsMutableHandler.h"
#include "director/handlers/UsbActiveSessionHandler.h"
#include "director/handlers/UsbIsEnabledHandler.h"
#include "director/handlers/UsbIsMutableHandler.h"

#include <QTimer>

namespace Receiver {

// Registers a handler under its class name and hands it back, so that the constructor can store it
// in the member of its exact type. Both lambdas are compiled for every H, so a handler for a group
// lock needs slotPropertyHandler as well as enableUi, even if it is bound for its lock alone.
// Registering a second handler under the same name would replace the first entry.
template <typename H>
std::shared_ptr<H> DirectorPropertyHandlers::add(std::shared_ptr<H> handler, const char* name)
{
    // The lambdas capture this plain pointer, so the entry does not own the handler: the typed
    // member keeps it alive.
    H* h = handler.get();
    // The property is looked up when the entry is applied, not here, so registering a handler does
    // not touch the store. The lookup result is dereferenced at once: the key passed later must
    // name an existing property.
    m_entries[name] = Entry{h, [h](const std::string& key) { h->slotPropertyHandler(*getQProperty(key)); },
                            [h](bool on) { h->enableUi(on); }};
    return handler;
}

// Builds the handlers and fills m_entries, without connecting a signal or applying a setting. The
// name in each call is the text by which handler(), applyValue and enableUi find the object, so it
// must stay equal to what the callers pass; a misspelt one compiles and the lookup then simply
// finds nothing.
DirectorPropertyHandlers::DirectorPropertyHandlers(UIDirector& director) : m_director(director)
{
    m_isAlwaysPromptCredentialsEnabledHandler =
        add(std::make_shared<IsAlwaysPromptCredentialsEnabledHandler>(&director),
            "IsAlwaysPromptCredentialsEnabledHandler");
    m_isGlobalImageUpdateEnabledHandler = add(std::make_shared<IsGlobalImageUpdateEnabledHandler>(&director),
                                              "IsGlobalImageUpdateEnabledHandler");
    m_isMatchReceiverResolutionEnabledHandler =
        add(std::make_shared<IsMatchReceiverResolutionEnabledHandler>(&director),
            "IsMatchReceiverResolutionEnabledHandler");
    m_isMatchReceiverPhysicalDisplaysEnabledHandler =
        add(std::make_shared<IsMatchReceiverPhysicalDisplaysEnabledHandler>(&director),
            "IsMatchReceiverPhysicalDisplaysEnabledHandler");
    m_browserNameHandler = add(std::make_shared<BrowserNameHandler>(&director), "BrowserNameHandler");
    m_maxImageUpdateRequestsHandler =
        add(std::make_shared<MaxImageUpdateRequestsHandler>(&director), "MaxImageUpdateRequestsHandler");
    m_parentProcessIdHandler =
        add(std::make_shared<ParentProcessIdHandler>(&director), "ParentProcessIdHandler");
    m_authenticatorIdHandler =
        add(std::make_shared<AuthenticatorIdHandler>(&director), "AuthenticatorIdHandler");
    // The class names do not always follow the property keys: this handler is bound to
    // "Network.Timeout.IsGuiEnabled". The table in bindPropertyHandlers is where a name and its
    // key meet.
    m_networkDisconnectWarningGuiHandler =
        add(std::make_shared<NetworkDisconnectWarningGuiHandler>(&director),
            "NetworkDisconnectWarningGuiHandler");
    m_experienceIsMutableHandler =
        add(std::make_shared<ExperienceIsMutableHandler>(&director), "ExperienceIsMutableHandler");
    m_experienceModeHandler =
        add(std::make_shared<ExperienceModeHandler>(&director), "ExperienceModeHandler");
    m_experienceMinImageQualityHandler = add(std::make_shared<ExperienceMinImageQualityHandler>(&director),
                                             "ExperienceMinImageQualityHandler");
    m_experienceMinUpdateRateHandler =
        add(std::make_shared<ExperienceMinUpdateRateHandler>(&director), "ExperienceMinUpdateRateHandler");
    m_imageCodecIsMutableHandler =
        add(std::make_shared<ImageCodecIsMutableHandler>(&director), "ImageCodecIsMutableHandler");
    m_imageCodecQualityHandler =
        add(std::make_shared<ImageCodecQualityHandler>(&director), "ImageCodecQualityHandler");
    m_imageCodecIsBoostEnabledHandler =
        add(std::make_shared<ImageCodecIsBoostEnabledHandler>(&director), "ImageCodecIsBoostEnabledHandler");
    // Bound to "ImageCodec.IsH264Enabled", and applied with the other image codec settings.
    m_isReduceBandwidthHandler =
        add(std::make_shared<IsReduceBandwidthHandler>(&director), "IsReduceBandwidthHandler");
    m_isKvTarvoHandler = add(std::make_shared<IsKvTarvoHandler>(&director), "IsKvTarvoHandler");
    m_audioIsMutableHandler =
        add(std::make_shared<AudioIsMutableHandler>(&director), "AudioIsMutableHandler");
    m_audioIsEnabledHandler =
        add(std::make_shared<AudioIsEnabledHandler>(&director), "AudioIsEnabledHandler");
    m_audioIsInStereoHandler =
        add(std::make_shared<AudioIsInStereoHandler>(&director), "AudioIsInStereoHandler");
    m_audioIsFollowsFocusEnabledHandler = add(std::make_shared<AudioIsFollowsFocusEnabledHandler>(&director),
                                              "AudioIsFollowsFocusEnabledHandler");
    m_audioQualityHandler = add(std::make_shared<AudioQualityHandler>(&director), "AudioQualityHandler");
    m_usbIsMutableHandler = add(std::make_shared<UsbIsMutableHandler>(&director), "UsbIsMutableHandler");
    m_usbIsEnabledHandler = add(std::make_shared<UsbIsEnabledHandler>(&director), "UsbIsEnabledHandler");
    m_usbActiveSessionHandler =
        add(std::make_shared<UsbActiveSessionHandler>(&director), "UsbActiveSessionHandler");
    m_networkTimeoutIsMutableHandler =
        add(std::make_shared<NetworkTimeoutIsMutableHandler>(&director), "NetworkTimeoutIsMutableHandler");
    m_networkTimeoutErrorHandler =
        add(std::make_shared<NetworkTimeoutErrorHandler>(&director), "NetworkTimeoutErrorHandler");
    m_networkTimeoutWarningHandler =
        add(std::make_shared<NetworkTimeoutWarningHandler>(&director), "NetworkTimeoutWarningHandler");
    m_networkTimeoutDialogHandler =
        add(std::make_shared<NetworkTimeoutDialogHandler>(&director), "NetworkTimeoutDialogHandler");
    m_networkProxyEnabledHandler =
        add(std::make_shared<NetworkProxyEnabledHandler>(&director), "NetworkProxyEnabledHandler");
    m_networkProxyAddressHandler =
        add(std::make_shared<NetworkProxyAddressHandler>(&director), "NetworkProxyAddressHandler");
    m_networkProxyPortHandler =
        add(std::make_shared<NetworkProxyPortHandler>(&director), "NetworkProxyPortHandler");
    m_hotkeysIsMutableHandler =
        add(std::make_shared<HotkeysIsMutableHandler>(&director), "HotkeysIsMutableHandler");
    m_hotkeysSetupModeHandler =
        add(std::make_shared<HotkeysSetupModeHandler>(&director), "HotkeysSetupModeHandler");
    m_hotkeysGameModeHandler =
        add(std::make_shared<HotkeysGameModeHandler>(&director), "HotkeysGameModeHandler");
    m_hotkeysIsKeyRepeatEnabledHandler = add(std::make_shared<HotkeysIsKeyRepeatEnabledHandler>(&director),
                                             "HotkeysIsKeyRepeatEnabledHandler");
    m_hotkeysIsSendFirstKeyInSequenceEnabledHandler =
        add(std::make_shared<HotkeysIsSendFirstKeyInSequenceEnabledHandler>(&director),
            "HotkeysIsSendFirstKeyInSequenceEnabledHandler");
    m_hotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler =
        add(std::make_shared<HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler>(&director),
            "HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler");
    m_hotkeysSetupModeSequenceHandler =
        add(std::make_shared<HotkeysSetupModeSequenceHandler>(&director), "HotkeysSetupModeSequenceHandler");
    m_clipboardIsMutableHandler =
        add(std::make_shared<ClipboardIsMutableHandler>(&director), "ClipboardIsMutableHandler");
    m_clipboardIsEnabledHandler =
        add(std::make_shared<ClipboardIsEnabledHandler>(&director), "ClipboardIsEnabledHandler");
    m_clipboardFilterStringHandler =
        add(std::make_shared<ClipboardFilterStringHandler>(&director), "ClipboardFilterStringHandler");
    m_logIsMutableHandler = add(std::make_shared<LogIsMutableHandler>(&director), "LogIsMutableHandler");
    m_logIsFileLoggerEnabledHandler =
        add(std::make_shared<LogIsFileLoggerEnabledHandler>(&director), "LogIsFileLoggerEnabledHandler");
    m_logFilenameHandler = add(std::make_shared<LogFilenameHandler>(&director), "LogFilenameHandler");
    m_logMaxFileSizeHandler =
        add(std::make_shared<LogMaxFileSizeHandler>(&director), "LogMaxFileSizeHandler");
    m_logLevelHandler = add(std::make_shared<LogLevelHandler>(&director), "LogLevelHandler");
    m_statsIsMutableHandler =
        add(std::make_shared<StatsIsMutableHandler>(&director), "StatsIsMutableHandler");
    m_statsIsColorizerEnabledHandler =
        add(std::make_shared<StatsIsColorizerEnabledHandler>(&director), "StatsIsColorizerEnabledHandler");
    m_menubarHandler = add(std::make_shared<MenubarHandler>(&director), "MenubarHandler");
    m_bordersHandler = add(std::make_shared<BordersHandler>(&director), "BordersHandler");
    m_snapHandler = add(std::make_shared<SnapHandler>(&director), "SnapHandler");
}

// Does not unbind. Destroying a QMetaObject::Connection leaves the connection in place; Qt removes
// a handler's connections when that handler is destroyed, but those whose receiver is the director
// last until unbindPropertyHandlers or until the sender or the director goes.
DirectorPropertyHandlers::~DirectorPropertyHandlers() = default;

// Uses find rather than the map's operator[], which would insert an empty entry for an unknown
// name and make size() grow.
QObject* DirectorPropertyHandlers::handler(const std::string& name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second.object;
}

// Runs the named handler with the property's current value, just as a change signal would, whether
// or not the handlers are bound. An unknown handler name does nothing, and the key is then not
// looked up either. The key is passed on as given: nothing ties it to the one the handler is bound
// to.
void DirectorPropertyHandlers::applyValue(const char* handler, const char* key)
{
    auto it = m_entries.find(handler);
    if (it != m_entries.end())
        it->second.apply(key);
}

// Takes the state from the caller and does not read the lock property, so a later change of that
// lock, while bound, can set it again. An unknown name does nothing.
void DirectorPropertyHandlers::enableUi(const char* handler, bool enabled)
{
    auto it = m_entries.find(handler);
    if (it != m_entries.end())
        it->second.enable(enabled);
}

namespace {

// These are signatures as text, which Qt matches at run time. The parameter type must be spelt
// with its namespace as in the class declarations; a mismatch still compiles, and connect then
// prints a warning and returns an invalid connection.
const char* const kModifiedSignal = SIGNAL(signalModified(const Utilities::QProperty&));
const char* const kValueSlot = SLOT(slotPropertyHandler(const Utilities::QProperty&));
// The slot for a lock property. It differs from the value slot so that one handler can listen to
// both its setting and its lock without having to tell the two apart.
const char* const kLockSlot = SLOT(slotIsMutablePropertyHandler(const Utilities::QProperty&));

// For example, "Audio.Quality" gives "Audio.Quality.IsMutable". The callers pass c_str() of the
// returned temporary, which lives until the end of the calling statement, so a callee must not
// keep the pointer.
std::string lockKeyOf(const char* key)
{
    return std::string(key) + ".IsMutable";
}

} // namespace

// Calls the handler's slot directly instead of emitting the property's signal, so it works before
// binding and reaches this one handler alone. These templates are defined here and not in the
// header, so they can be instantiated in this file only, where the handler classes are complete.
template <typename H> void DirectorPropertyHandlers::value(const std::shared_ptr<H>& handler, const char* key)
{
    handler->slotPropertyHandler(*getQProperty(key));
}

// The lock's bool goes to enableUi unchanged: "Audio.Quality.IsMutable" being true enables the
// controls and false disables them. The caller gives the full lock key here; no suffix is added.
template <typename H>
void DirectorPropertyHandlers::lock(const std::shared_ptr<H>& handler, const char* lockKey)
{
    handler->enableUi(getBoolProperty(lockKey));
}

// The value goes first and the lock second, so the enabled state set from the lock comes after
// whatever the handler does to its controls while applying the value.
template <typename H>
void DirectorPropertyHandlers::valueAndLock(const std::shared_ptr<H>& handler, const char* key)
{
    value(handler, key);
    lock(handler, lockKeyOf(key).c_str());
}

// Stores the result even if connect fails, so the list can hold invalid connections;
// boundConnectionCount leaves those out. The connection is direct when the property and the
// receiver live in the thread that emits, which means the slot then runs before the change signal
// returns.
void DirectorPropertyHandlers::bindProperty(const char* key, QObject* receiver, const char* slot)
{
    m_connections.push_back(QObject::connect(getQProperty(key), kModifiedSignal, receiver, slot));
}

// Connects the whole table, then applies the current settings once. If every connect succeeds,
// this makes 93 connections: 2 for each of the 38 settings with a lock, 1 for each of the 6
// without, 1 for each of the 9 group locks, and 2 whose receiver is the director.
void DirectorPropertyHandlers::bindPropertyHandlers()
{
    // A second call while bound does nothing and does not apply the settings again. Without this
    // test each change signal would reach its handler twice.
    if (!m_connections.empty())
        return;
    // A setting and, when it has one, its lock; a group lock; a setting
    // without a lock.
    enum Kind { ValueAndLock, Lock, Value };
    // One line of the binding table. The handler is held as a plain QObject, which is enough
    // because the slots are found by their text signatures.
    struct Row
    {
        const char* key;
        QObject* handler;
        // Decides how the key is read: for Lock the key is itself the lock property, for
        // ValueAndLock a second key is derived from it.
        Kind kind;
    };
    // One row for each of the 53 handlers. The row order sets the order of connecting, not the
    // order in which settings are applied; applySettings has its own. The keys are written again
    // there, so a renamed key has to be changed in both places. A row with the wrong kind leaves a
    // lock unconnected, or asks for a ".IsMutable" property that the setting may not have.
    const Row rows[] = {
        {"MaxImageUpdateRequests", m_maxImageUpdateRequestsHandler.get(), Value},
        {"ParentProcessId", m_parentProcessIdHandler.get(), Value},
        {"IsAlwaysPromptCredentialsEnabled", m_isAlwaysPromptCredentialsEnabledHandler.get(), ValueAndLock},
        {"IsGlobalImageUpdateEnabled", m_isGlobalImageUpdateEnabledHandler.get(), ValueAndLock},
        {"IsMatchReceiverResolutionEnabled", m_isMatchReceiverResolutionEnabledHandler.get(), ValueAndLock},
        {"IsMatchReceiverPhysicalDisplaysEnabled", m_isMatchReceiverPhysicalDisplaysEnabledHandler.get(),
         ValueAndLock},
        {"Experience.IsMutable", m_experienceIsMutableHandler.get(), Lock},
        {"Experience.Mode", m_experienceModeHandler.get(), ValueAndLock},
        {"Experience.MinImageQuality", m_experienceMinImageQualityHandler.get(), ValueAndLock},
        {"Experience.MinUpdateRate", m_experienceMinUpdateRateHandler.get(), ValueAndLock},
        {"Browser.Name", m_browserNameHandler.get(), ValueAndLock},
        {"Audio.IsMutable", m_audioIsMutableHandler.get(), Lock},
        {"Audio.IsEnabled", m_audioIsEnabledHandler.get(), ValueAndLock},
        {"Audio.IsInStereo", m_audioIsInStereoHandler.get(), ValueAndLock},
        {"Audio.IsFollowsFocusEnabled", m_audioIsFollowsFocusEnabledHandler.get(), ValueAndLock},
        {"Audio.Quality", m_audioQualityHandler.get(), ValueAndLock},
        {"Usb.IsMutable", m_usbIsMutableHandler.get(), Lock},
        {"Usb.IsEnabled", m_usbIsEnabledHandler.get(), ValueAndLock},
        {"Usb.ActiveSession", m_usbActiveSessionHandler.get(), ValueAndLock},
        {"Network.Timeout.IsMutable", m_networkTimeoutIsMutableHandler.get(), Lock},
        {"Network.Timeout.IsGuiEnabled", m_networkDisconnectWarningGuiHandler.get(), Value},
        {"Network.Timeout.Error", m_networkTimeoutErrorHandler.get(), ValueAndLock},
        {"Network.Timeout.Warning", m_networkTimeoutWarningHandler.get(), ValueAndLock},
        {"Network.Timeout.Dialog", m_networkTimeoutDialogHandler.get(), ValueAndLock},
        {"Network.ProxyEnabled", m_networkProxyEnabledHandler.get(), ValueAndLock},
        {"Network.ProxyAddress", m_networkProxyAddressHandler.get(), ValueAndLock},
        {"Network.ProxyPort", m_networkProxyPortHandler.get(), ValueAndLock},
        {"Hotkeys.IsMutable", m_hotkeysIsMutableHandler.get(), Lock},
        {"Hotkeys.IsSetupModeEnabled", m_hotkeysSetupModeHandler.get(), Value},
        {"Hotkeys.IsGameModeEnabled", m_hotkeysGameModeHandler.get(), Value},
        {"Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled",
         m_hotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.get(), ValueAndLock},
        {"Hotkeys.IsSendFirstKeyInSequenceEnabled", m_hotkeysIsSendFirstKeyInSequenceEnabledHandler.get(),
         ValueAndLock},
        {"Hotkeys.IsKeyRepeatEnabled", m_hotkeysIsKeyRepeatEnabledHandler.get(), ValueAndLock},
        {"Hotkeys.SetupModeSequence", m_hotkeysSetupModeSequenceHandler.get(), ValueAndLock},
        {"Clipboard.IsMutable", m_clipboardIsMutableHandler.get(), Lock},
        {"Clipboard.IsEnabled", m_clipboardIsEnabledHandler.get(), ValueAndLock},
        {"Clipboard.FilterString", m_clipboardFilterStringHandler.get(), ValueAndLock},
        {"Log.IsMutable", m_logIsMutableHandler.get(), Lock},
        {"Log.IsFileLoggerEnabled", m_logIsFileLoggerEnabledHandler.get(), ValueAndLock},
        {"Log.Filename", m_logFilenameHandler.get(), ValueAndLock},
        {"Log.MaxFileSize", m_logMaxFileSizeHandler.get(), ValueAndLock},
        {"Log.Level", m_logLevelHandler.get(), ValueAndLock},
        {"Stats.IsMutable", m_statsIsMutableHandler.get(), Lock},
        {"Stats.IsColorizerEnabled", m_statsIsColorizerEnabledHandler.get(), ValueAndLock},
        {"IsMenubarEnabled", m_menubarHandler.get(), Value},
        {"IsBordersEnabled", m_bordersHandler.get(), ValueAndLock},
        {"IsSnapEnabled", m_snapHandler.get(), ValueAndLock},
        {"ImageCodec.IsMutable", m_imageCodecIsMutableHandler.get(), Lock},
        {"ImageCodec.Quality", m_imageCodecQualityHandler.get(), ValueAndLock},
        {"ImageCodec.IsBoostEnabled", m_imageCodecIsBoostEnabledHandler.get(), ValueAndLock},
        {"ImageCodec.IsH264Enabled", m_isReduceBandwidthHandler.get(), ValueAndLock},
        {"Network.KvTarvo.Enabled", m_isKvTarvoHandler.get(), ValueAndLock},
        {"AuthenticatorId", m_authenticatorIdHandler.get(), ValueAndLock},
    };

    // This property has no handler object: the director receives its changes itself. The settings
    // applied at the end do not include it, so binding alone does not run this slot.
    bindProperty("ConnectionWarningColor", &m_director,
                 SLOT(slotConnectionWarningColorProp(const Utilities::QProperty&)));
    for (const Row& row : rows) {
        if (row.kind == Lock) {
            // A row such as "Audio.IsMutable" already names the lock, so it gets one connection
            // and no suffix; the value slot is not connected.
            bindProperty(row.key, row.handler, kLockSlot);
            continue;
        }
        bindProperty(row.key, row.handler, kValueSlot);
        // For "Audio.Quality" this adds a connection from "Audio.Quality.IsMutable" to the same
        // handler.
        if (row.kind == ValueAndLock)
            bindProperty(lockKeyOf(row.key).c_str(), row.handler, kLockSlot);
        // The credentials timer is connected along with the parent process setting. One row has
        // this handler, so the timer is connected once. The connection joins the same list, so
        // that unbinding also stops the timeout from reaching the director.
        if (row.handler == m_parentProcessIdHandler.get())
            m_connections.push_back(QObject::connect(m_director.credentialsTimer(), SIGNAL(timeout()),
                                                     &m_director, SLOT(slotDisableGlobalUsernamePassword())));
    }
    // Runs after the connections are made, so a change signal that is emitted while the settings
    // are being applied already reaches the bound handlers.
    applySettings();
}

// Leaves the handlers and their entries in place, so bindPropertyHandlers can be called again
// later. Calling this while nothing is bound does nothing.
void DirectorPropertyHandlers::unbindPropertyHandlers()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    // Needed as well as the disconnecting: bindPropertyHandlers takes a list that is not empty to
    // mean that it is still bound.
    m_connections.clear();
}

// A Connection converts to false if connect failed or if the connection has since been broken, for
// example because its receiver was destroyed. The count can therefore be lower than the length of
// the list.
std::size_t DirectorPropertyHandlers::boundConnectionCount() const
{
    std::size_t count = 0;
    for (const QMetaObject::Connection& connection : m_connections)
        count += connection ? 1 : 0;
    return count;
}

// Reads the store and calls the handlers directly, so it can also be used without binding. Group
// locks go before the settings of their group, whose own locks follow one by one and so have the
// last word on their controls. The menu bar, border, snap, setup mode and game mode handlers are
// bound but are not run here; applyDisplayViewWindowSettings gives the first three settings to a
// window.
void DirectorPropertyHandlers::applySettings()
{
    valueAndLock(m_isAlwaysPromptCredentialsEnabledHandler, "IsAlwaysPromptCredentialsEnabled");
    valueAndLock(m_isGlobalImageUpdateEnabledHandler, "IsGlobalImageUpdateEnabled");
    valueAndLock(m_isMatchReceiverResolutionEnabledHandler, "IsMatchReceiverResolutionEnabled");
    // This lock goes first: its value's user interface depends on it.
    lock(m_isMatchReceiverPhysicalDisplaysEnabledHandler, "IsMatchReceiverPhysicalDisplaysEnabled.IsMutable");
    // Called apart from its lock because valueAndLock would apply the two in the opposite order.
    value(m_isMatchReceiverPhysicalDisplaysEnabledHandler, "IsMatchReceiverPhysicalDisplaysEnabled");

    // The group lock is applied here, while the Experience values wait until the image codec
    // settings have been applied.
    lock(m_experienceIsMutableHandler, "Experience.IsMutable");
    valueAndLock(m_browserNameHandler, "Browser.Name");

    lock(m_imageCodecIsMutableHandler, "ImageCodec.IsMutable");
    valueAndLock(m_imageCodecQualityHandler, "ImageCodec.Quality");
    valueAndLock(m_imageCodecIsBoostEnabledHandler, "ImageCodec.IsBoostEnabled");
    valueAndLock(m_isReduceBandwidthHandler, "ImageCodec.IsH264Enabled");
    valueAndLock(m_isKvTarvoHandler, "Network.KvTarvo.Enabled");

    valueAndLock(m_experienceMinImageQualityHandler, "Experience.MinImageQuality");
    valueAndLock(m_experienceMinUpdateRateHandler, "Experience.MinUpdateRate");
    // Comes after the two minimum settings, so the mode's handler runs when both of them have
    // already been applied.
    valueAndLock(m_experienceModeHandler, "Experience.Mode");

    lock(m_audioIsMutableHandler, "Audio.IsMutable");
    valueAndLock(m_audioIsEnabledHandler, "Audio.IsEnabled");
    valueAndLock(m_audioIsInStereoHandler, "Audio.IsInStereo");
    valueAndLock(m_audioIsFollowsFocusEnabledHandler, "Audio.IsFollowsFocusEnabled");
    valueAndLock(m_audioQualityHandler, "Audio.Quality");

    // The group lock and the members' locks are separate properties: "Usb.IsMutable" goes to its
    // own handler, and "Usb.IsEnabled.IsMutable" to the handler of that setting.
    lock(m_usbIsMutableHandler, "Usb.IsMutable");
    valueAndLock(m_usbIsEnabledHandler, "Usb.IsEnabled");
    valueAndLock(m_usbActiveSessionHandler, "Usb.ActiveSession");

    lock(m_networkTimeoutIsMutableHandler, "Network.Timeout.IsMutable");
    lock(m_networkDisconnectWarningGuiHandler, "Network.Timeout.IsGuiEnabled");
    valueAndLock(m_networkTimeoutErrorHandler, "Network.Timeout.Error");
    valueAndLock(m_networkTimeoutWarningHandler, "Network.Timeout.Warning");
    valueAndLock(m_networkTimeoutDialogHandler, "Network.Timeout.Dialog");
    valueAndLock(m_networkProxyEnabledHandler, "Network.ProxyEnabled");
    valueAndLock(m_networkProxyPortHandler, "Network.ProxyPort");
    valueAndLock(m_networkProxyAddressHandler, "Network.ProxyAddress");

    applyHotkeySettings();
    applyClipboardSettings();
    applyLogSettings();
    applyStatsSettings();

    // These two have no lock property, matching their Value rows in the table.
    value(m_maxImageUpdateRequestsHandler, "MaxImageUpdateRequests");
    value(m_parentProcessIdHandler, "ParentProcessId");
    valueAndLock(m_authenticatorIdHandler, "AuthenticatorId");
}

// Public and free of state of its own, so this group can be applied again without running the
// rest. The setup mode and game mode switches are left out and reach their handlers through the
// change signal.
void DirectorPropertyHandlers::applyHotkeySettings()
{
    lock(m_hotkeysIsMutableHandler, "Hotkeys.IsMutable");
    valueAndLock(m_hotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler,
                 "Hotkeys.IsSendCtrlAltEndAsCtrlAltDeleteEnabled");
    valueAndLock(m_hotkeysIsSendFirstKeyInSequenceEnabledHandler, "Hotkeys.IsSendFirstKeyInSequenceEnabled");
    valueAndLock(m_hotkeysIsKeyRepeatEnabledHandler, "Hotkeys.IsKeyRepeatEnabled");
    valueAndLock(m_hotkeysSetupModeSequenceHandler, "Hotkeys.SetupModeSequence");
}

// The group lock goes first; the two settings then apply their own locks after their values.
void DirectorPropertyHandlers::applyClipboardSettings()
{
    lock(m_clipboardIsMutableHandler, "Clipboard.IsMutable");
    valueAndLock(m_clipboardIsEnabledHandler, "Clipboard.IsEnabled");
    valueAndLock(m_clipboardFilterStringHandler, "Clipboard.FilterString");
}

// Whether the file logger is enabled is applied before the file name, the size limit and the
// level, so those handlers run after the logger's switch.
void DirectorPropertyHandlers::applyLogSettings()
{
    lock(m_logIsMutableHandler, "Log.IsMutable");
    valueAndLock(m_logIsFileLoggerEnabledHandler, "Log.IsFileLoggerEnabled");
    valueAndLock(m_logFilenameHandler, "Log.Filename");
    valueAndLock(m_logMaxFileSizeHandler, "Log.MaxFileSize");
    valueAndLock(m_logLevelHandler, "Log.Level");
}

// The group has one setting, which still has a lock of its own beside the group's.
void DirectorPropertyHandlers::applyStatsSettings()
{
    lock(m_statsIsMutableHandler, "Stats.IsMutable");
    valueAndLock(m_statsIsColorizerEnabledHandler, "Stats.IsColorizerEnabled");
}

// Brings one window up to date with the stored settings, without running handlers that could act
// on more than this window. A null window is ignored.
void DirectorPropertyHandlers::applyDisplayViewWindowSettings(IDisplayViewWindow* window)
{
    if (!window)
        return;
    // Straight from the store: the handlers are not involved here.
    window->setBorders(getBoolProperty("IsBordersEnabled"));
    // The border setting's lock decides whether the window's button for it can be used; the border
    // state itself was set from the value above.
    window->setBordersButtonEnabled(getBoolProperty("IsBordersEnabled.IsMutable"));
    window->setSnapEnabled(getBoolProperty("IsSnapEnabled"));
    window->setMenubarEnabled(getBoolProperty("IsMenubarEnabled"));
    // Follows the lock of the whole image codec group, not "ImageCodec.Quality.IsMutable".
    window->setQualitySliderEnabled(getBoolProperty("ImageCodec.IsMutable"));
    // Comes last, so the window has its borders, snapping and menu bar set before its animations
    // start.
    window->startAnimations();
}

} // namespace Receiver
