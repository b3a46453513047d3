/*
 * Declares the owner of the objects that carry global settings from the property store to the user
 * interface. A handler can be reached in two ways: by class name, through a map of type-erased
 * entries, or through a getter of its exact type. Binding connects the store's change signals and
 * applies the current values; unbinding cuts those connections, while the handlers stay alive and
 * can still be run by name. Both ways lead to the same objects, which are created once in the
 * constructor and not replaced.
 */
#pragma once
// The UI director's property handlers: one per global setting or setting
// lock, created with the director and living as long as it. The director
// binds them when it is activated and unbinds them when it is deactivated;
// it reaches a handler by its class name ("ImageCodecQualityHandler").
// GUI thread only.
#include "director/IDirectorHandlers.h"

#include <QMetaObject>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Declaring the classes by name is enough here: the header stores and returns pointers, and a
// shared_ptr takes its deleter where the object is created, so it can hold an incomplete type.
// Code that calls a handler, or converts it to QObject*, has to include that handler's own header.
class QObject;

namespace Receiver {

class UIDirector;
class IsAlwaysPromptCredentialsEnabledHandler;
class IsGlobalImageUpdateEnabledHandler;
class IsMatchReceiverResolutionEnabledHandler;
class IsMatchReceiverPhysicalDisplaysEnabledHandler;
class BrowserNameHandler;
class MaxImageUpdateRequestsHandler;
class ParentProcessIdHandler;
class AuthenticatorIdHandler;
class NetworkDisconnectWarningGuiHandler;
class ExperienceIsMutableHandler;
class ExperienceModeHandler;
class ExperienceMinImageQualityHandler;
class ExperienceMinUpdateRateHandler;
class ImageCodecIsMutableHandler;
class ImageCodecQualityHandler;
class ImageCodecIsBoostEnabledHandler;
class IsReduceBandwidthHandler;
class IsKvTarvoHandler;
class AudioIsMutableHandler;
class AudioIsEnabledHandler;
class AudioIsInStereoHandler;
class AudioIsFollowsFocusEnabledHandler;
class AudioQualityHandler;
class UsbIsMutableHandler;
class UsbIsEnabledHandler;
class UsbActiveSessionHandler;
class NetworkTimeoutIsMutableHandler;
class NetworkTimeoutErrorHandler;
class NetworkTimeoutWarningHandler;
class NetworkTimeoutDialogHandler;
class NetworkProxyEnabledHandler;
class NetworkProxyAddressHandler;
class NetworkProxyPortHandler;
class HotkeysIsMutableHandler;
class HotkeysSetupModeHandler;
class HotkeysGameModeHandler;
class HotkeysIsKeyRepeatEnabledHandler;
class HotkeysIsSendFirstKeyInSequenceEnabledHandler;
class HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler;
class HotkeysSetupModeSequenceHandler;
class ClipboardIsMutableHandler;
class ClipboardIsEnabledHandler;
class ClipboardFilterStringHandler;
class LogIsMutableHandler;
class LogIsFileLoggerEnabledHandler;
class LogFilenameHandler;
class LogMaxFileSizeHandler;
class LogLevelHandler;
class StatsIsMutableHandler;
class StatsIsColorizerEnabledHandler;
class MenubarHandler;
class BordersHandler;
class SnapHandler;

// The overrides are what the director uses through IDirectorHandlers; the other public members
// give direct access to the groups, the connection count and the handlers themselves.
class DirectorPropertyHandlers : public IDirectorHandlers
{
public:
    // The director is kept by reference and passed to the handlers as a pointer, so it must
    // outlive this object. Nothing is bound yet when the constructor returns.
    explicit DirectorPropertyHandlers(UIDirector& director);
    ~DirectorPropertyHandlers() override;

    // Both arguments are needed because the handler does not supply its key: for example
    // "ImageCodecQualityHandler" goes with "ImageCodec.Quality". The key must name an existing
    // property; an unknown handler name is ignored.
    void applyValue(const char* handler, const char* key) override;
    // True enables the handler's controls. The stored lock is neither read nor changed.
    void enableUi(const char* handler, bool enabled) override;
    // Also applies the settings once, so no separate call to applySettings is needed afterwards.
    // Repeated calls have no effect until unbindPropertyHandlers has run.
    void bindPropertyHandlers() override;
    // After this call a changed setting no longer reaches the handlers by itself; applyValue and
    // applySettings still work.
    void unbindPropertyHandlers() override;
    // Copies stored values into the given window and starts its animations; null is ignored. It
    // does not depend on the handlers being bound.
    void applyDisplayViewWindowSettings(IDisplayViewWindow* window) override;

    // Applies every bound setting's value and lock once, in a fixed order.
    void applySettings();
    // Each of these four applies one group, its group lock first. applySettings calls them in this
    // order, and they can also be called alone to refresh a single group.
    void applyHotkeySettings();
    void applyClipboardSettings();
    void applyLogSettings();
    void applyStatsSettings();
    // The connections bindPropertyHandlers made and unbindPropertyHandlers
    // has not removed yet.
    std::size_t boundConnectionCount() const;

    // The handler of that class name; null for an unknown name.
    QObject* handler(const std::string& name) const;
    // Counts the registered handlers, 53 after construction. It does not change with binding or
    // with lookups of unknown names.
    std::size_t size() const { return m_entries.size(); }

    // The getters return plain pointers that this object goes on owning: a caller must not delete
    // them or keep them beyond its lifetime. They are not null once the constructor has finished.
    IsAlwaysPromptCredentialsEnabledHandler* getIsAlwaysPromptCredentialsEnabledHandler() const
    {
        return m_isAlwaysPromptCredentialsEnabledHandler.get();
    }
    IsGlobalImageUpdateEnabledHandler* getIsGlobalImageUpdateEnabledHandler() const
    {
        return m_isGlobalImageUpdateEnabledHandler.get();
    }
    IsMatchReceiverResolutionEnabledHandler* getIsMatchReceiverResolutionEnabledHandler() const
    {
        return m_isMatchReceiverResolutionEnabledHandler.get();
    }
    // The one handler with a lock of its own for which applySettings applies the lock before the
    // value.
    IsMatchReceiverPhysicalDisplaysEnabledHandler* getIsMatchReceiverPhysicalDisplaysEnabledHandler() const
    {
        return m_isMatchReceiverPhysicalDisplaysEnabledHandler.get();
    }
    BrowserNameHandler* getBrowserNameHandler() const { return m_browserNameHandler.get(); }
    MaxImageUpdateRequestsHandler* getMaxImageUpdateRequestsHandler() const
    {
        return m_maxImageUpdateRequestsHandler.get();
    }
    // Binding this handler's property also connects the director's credentials timer.
    ParentProcessIdHandler* getParentProcessIdHandler() const { return m_parentProcessIdHandler.get(); }
    AuthenticatorIdHandler* getAuthenticatorIdHandler() const { return m_authenticatorIdHandler.get(); }
    // Works with "Network.Timeout.IsGuiEnabled", which has no separate lock property.
    NetworkDisconnectWarningGuiHandler* getNetworkDisconnectWarningGuiHandler() const
    {
        return m_networkDisconnectWarningGuiHandler.get();
    }
    // A handler for a group lock: its property, "Experience.IsMutable", is the lock itself and no
    // value is bound to it. The other getters for a whole group's IsMutable handler follow the
    // same pattern.
    ExperienceIsMutableHandler* getExperienceIsMutableHandler() const
    {
        return m_experienceIsMutableHandler.get();
    }
    ExperienceModeHandler* getExperienceModeHandler() const { return m_experienceModeHandler.get(); }
    ExperienceMinImageQualityHandler* getExperienceMinImageQualityHandler() const
    {
        return m_experienceMinImageQualityHandler.get();
    }
    ExperienceMinUpdateRateHandler* getExperienceMinUpdateRateHandler() const
    {
        return m_experienceMinUpdateRateHandler.get();
    }
    ImageCodecIsMutableHandler* getImageCodecIsMutableHandler() const
    {
        return m_imageCodecIsMutableHandler.get();
    }
    ImageCodecQualityHandler* getImageCodecQualityHandler() const { return m_imageCodecQualityHandler.get(); }
    ImageCodecIsBoostEnabledHandler* getImageCodecIsBoostEnabledHandler() const
    {
        return m_imageCodecIsBoostEnabledHandler.get();
    }
    // The key for this one is "ImageCodec.IsH264Enabled", so a search for the class name alone
    // does not lead to the setting.
    IsReduceBandwidthHandler* getIsReduceBandwidthHandler() const { return m_isReduceBandwidthHandler.get(); }
    // Its key starts with "Network." but it is applied together with the image codec settings.
    IsKvTarvoHandler* getIsKvTarvoHandler() const { return m_isKvTarvoHandler.get(); }
    AudioIsMutableHandler* getAudioIsMutableHandler() const { return m_audioIsMutableHandler.get(); }
    AudioIsEnabledHandler* getAudioIsEnabledHandler() const { return m_audioIsEnabledHandler.get(); }
    AudioIsInStereoHandler* getAudioIsInStereoHandler() const { return m_audioIsInStereoHandler.get(); }
    AudioIsFollowsFocusEnabledHandler* getAudioIsFollowsFocusEnabledHandler() const
    {
        return m_audioIsFollowsFocusEnabledHandler.get();
    }
    AudioQualityHandler* getAudioQualityHandler() const { return m_audioQualityHandler.get(); }
    UsbIsMutableHandler* getUsbIsMutableHandler() const { return m_usbIsMutableHandler.get(); }
    UsbIsEnabledHandler* getUsbIsEnabledHandler() const { return m_usbIsEnabledHandler.get(); }
    UsbActiveSessionHandler* getUsbActiveSessionHandler() const { return m_usbActiveSessionHandler.get(); }
    NetworkTimeoutIsMutableHandler* getNetworkTimeoutIsMutableHandler() const
    {
        return m_networkTimeoutIsMutableHandler.get();
    }
    NetworkTimeoutErrorHandler* getNetworkTimeoutErrorHandler() const
    {
        return m_networkTimeoutErrorHandler.get();
    }
    NetworkTimeoutWarningHandler* getNetworkTimeoutWarningHandler() const
    {
        return m_networkTimeoutWarningHandler.get();
    }
    NetworkTimeoutDialogHandler* getNetworkTimeoutDialogHandler() const
    {
        return m_networkTimeoutDialogHandler.get();
    }
    NetworkProxyEnabledHandler* getNetworkProxyEnabledHandler() const
    {
        return m_networkProxyEnabledHandler.get();
    }
    NetworkProxyAddressHandler* getNetworkProxyAddressHandler() const
    {
        return m_networkProxyAddressHandler.get();
    }
    NetworkProxyPortHandler* getNetworkProxyPortHandler() const { return m_networkProxyPortHandler.get(); }
    HotkeysIsMutableHandler* getHotkeysIsMutableHandler() const { return m_hotkeysIsMutableHandler.get(); }
    // Bound to "Hotkeys.IsSetupModeEnabled", without a lock. Neither applySettings nor
    // applyHotkeySettings runs it, so binding alone leaves its state as it is; the same holds for
    // the game mode handler.
    HotkeysSetupModeHandler* getHotkeysSetupModeHandler() const { return m_hotkeysSetupModeHandler.get(); }
    HotkeysGameModeHandler* getHotkeysGameModeHandler() const { return m_hotkeysGameModeHandler.get(); }
    HotkeysIsKeyRepeatEnabledHandler* getHotkeysIsKeyRepeatEnabledHandler() const
    {
        return m_hotkeysIsKeyRepeatEnabledHandler.get();
    }
    HotkeysIsSendFirstKeyInSequenceEnabledHandler* getHotkeysIsSendFirstKeyInSequenceEnabledHandler() const
    {
        return m_hotkeysIsSendFirstKeyInSequenceEnabledHandler.get();
    }
    HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler*
    getHotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler() const
    {
        return m_hotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler.get();
    }
    // Unlike the setup mode switch, the key sequence has a lock and is applied with the hotkey
    // group.
    HotkeysSetupModeSequenceHandler* getHotkeysSetupModeSequenceHandler() const
    {
        return m_hotkeysSetupModeSequenceHandler.get();
    }
    ClipboardIsMutableHandler* getClipboardIsMutableHandler() const
    {
        return m_clipboardIsMutableHandler.get();
    }
    ClipboardIsEnabledHandler* getClipboardIsEnabledHandler() const
    {
        return m_clipboardIsEnabledHandler.get();
    }
    ClipboardFilterStringHandler* getClipboardFilterStringHandler() const
    {
        return m_clipboardFilterStringHandler.get();
    }
    LogIsMutableHandler* getLogIsMutableHandler() const { return m_logIsMutableHandler.get(); }
    LogIsFileLoggerEnabledHandler* getLogIsFileLoggerEnabledHandler() const
    {
        return m_logIsFileLoggerEnabledHandler.get();
    }
    LogFilenameHandler* getLogFilenameHandler() const { return m_logFilenameHandler.get(); }
    LogMaxFileSizeHandler* getLogMaxFileSizeHandler() const { return m_logMaxFileSizeHandler.get(); }
    LogLevelHandler* getLogLevelHandler() const { return m_logLevelHandler.get(); }
    StatsIsMutableHandler* getStatsIsMutableHandler() const { return m_statsIsMutableHandler.get(); }
    StatsIsColorizerEnabledHandler* getStatsIsColorizerEnabledHandler() const
    {
        return m_statsIsColorizerEnabledHandler.get();
    }
    // The menu bar setting has no lock; the border and snap settings that follow each have one.
    // Binding does not run these three handlers, it only connects them.
    MenubarHandler* getMenubarHandler() const { return m_menubarHandler.get(); }
    BordersHandler* getBordersHandler() const { return m_bordersHandler.get(); }
    SnapHandler* getSnapHandler() const { return m_snapHandler.get(); }

private:
    // Lets handlers of 53 unrelated types share one map: the exact type is hidden inside the two
    // functions, which are made in add() while it is still known.
    struct Entry
    {
        // Not owned. It points to the same object as the typed member and is what handler()
        // returns.
        QObject* object;
        // Looks up the property with this key and passes it to the handler's slotPropertyHandler.
        std::function<void(const std::string& key)> apply;
        // Passes the flag to the handler's enableUi.
        std::function<void(bool)> enable;
    };

    // Defined in the source file, like the templates below, so it can be used from there only. The
    // name is copied into the map.
    template <typename H> std::shared_ptr<H> add(std::shared_ptr<H> handler, const char* name);
    // Applying a value: update state 2, updateDomain, updateUi, state 0.
    template <typename H> static void value(const std::shared_ptr<H>& handler, const char* key);
    // Applying a lock: enableUi with the lock read as bool.
    template <typename H> static void lock(const std::shared_ptr<H>& handler, const char* lockKey);
    // The lock key is the setting's key with ".IsMutable" added, so this suits settings that have
    // such a property; value() alone serves the ones without.
    template <typename H> static void valueAndLock(const std::shared_ptr<H>& handler, const char* key);
    // The slot is text made by Qt's SLOT macro, and a wrong one shows up when connecting, not when
    // compiling. The key is used during the call and not kept.
    void bindProperty(const char* key, QObject* receiver, const char* slot);

    // Used after construction too: binding makes the director the receiver of two connections and
    // asks it for its credentials timer.
    UIDirector& m_director;
    // Filled by the constructor and afterwards only searched. Being declared before the handlers,
    // it is destroyed after them, so its pointers are stale by then and must not be followed
    // during destruction.
    std::map<std::string, Entry> m_entries;
    // Empty means unbound: bindPropertyHandlers tests this, so code that adds a connection here
    // outside of binding would keep it from running. The order is that of connecting.
    std::vector<QMetaObject::Connection> m_connections;
    // The owning pointers, one for each entry in the map. The constructor sets each of them; one
    // left out would stay null and crash where binding or applying uses it.
    std::shared_ptr<IsAlwaysPromptCredentialsEnabledHandler> m_isAlwaysPromptCredentialsEnabledHandler;
    std::shared_ptr<IsGlobalImageUpdateEnabledHandler> m_isGlobalImageUpdateEnabledHandler;
    std::shared_ptr<IsMatchReceiverResolutionEnabledHandler> m_isMatchReceiverResolutionEnabledHandler;
    std::shared_ptr<IsMatchReceiverPhysicalDisplaysEnabledHandler>
        m_isMatchReceiverPhysicalDisplaysEnabledHandler;
    std::shared_ptr<BrowserNameHandler> m_browserNameHandler;
    std::shared_ptr<MaxImageUpdateRequestsHandler> m_maxImageUpdateRequestsHandler;
    std::shared_ptr<ParentProcessIdHandler> m_parentProcessIdHandler;
    std::shared_ptr<AuthenticatorIdHandler> m_authenticatorIdHandler;
    // Applied through enableUi with the bool of its own key, between the timeout group's lock and
    // the three timeout values.
    std::shared_ptr<NetworkDisconnectWarningGuiHandler> m_networkDisconnectWarningGuiHandler;
    std::shared_ptr<ExperienceIsMutableHandler> m_experienceIsMutableHandler;
    std::shared_ptr<ExperienceModeHandler> m_experienceModeHandler;
    std::shared_ptr<ExperienceMinImageQualityHandler> m_experienceMinImageQualityHandler;
    std::shared_ptr<ExperienceMinUpdateRateHandler> m_experienceMinUpdateRateHandler;
    std::shared_ptr<ImageCodecIsMutableHandler> m_imageCodecIsMutableHandler;
    std::shared_ptr<ImageCodecQualityHandler> m_imageCodecQualityHandler;
    std::shared_ptr<ImageCodecIsBoostEnabledHandler> m_imageCodecIsBoostEnabledHandler;
    // Has a value and a lock like its neighbours in the image codec group, and follows that
    // group's lock when applied.
    std::shared_ptr<IsReduceBandwidthHandler> m_isReduceBandwidthHandler;
    std::shared_ptr<IsKvTarvoHandler> m_isKvTarvoHandler;
    std::shared_ptr<AudioIsMutableHandler> m_audioIsMutableHandler;
    std::shared_ptr<AudioIsEnabledHandler> m_audioIsEnabledHandler;
    std::shared_ptr<AudioIsInStereoHandler> m_audioIsInStereoHandler;
    std::shared_ptr<AudioIsFollowsFocusEnabledHandler> m_audioIsFollowsFocusEnabledHandler;
    std::shared_ptr<AudioQualityHandler> m_audioQualityHandler;
    std::shared_ptr<UsbIsMutableHandler> m_usbIsMutableHandler;
    std::shared_ptr<UsbIsEnabledHandler> m_usbIsEnabledHandler;
    std::shared_ptr<UsbActiveSessionHandler> m_usbActiveSessionHandler;
    std::shared_ptr<NetworkTimeoutIsMutableHandler> m_networkTimeoutIsMutableHandler;
    std::shared_ptr<NetworkTimeoutErrorHandler> m_networkTimeoutErrorHandler;
    std::shared_ptr<NetworkTimeoutWarningHandler> m_networkTimeoutWarningHandler;
    std::shared_ptr<NetworkTimeoutDialogHandler> m_networkTimeoutDialogHandler;
    std::shared_ptr<NetworkProxyEnabledHandler> m_networkProxyEnabledHandler;
    std::shared_ptr<NetworkProxyAddressHandler> m_networkProxyAddressHandler;
    std::shared_ptr<NetworkProxyPortHandler> m_networkProxyPortHandler;
    // Holds the lock of the hotkey group; the handlers below that have locks of their own are
    // enabled separately.
    std::shared_ptr<HotkeysIsMutableHandler> m_hotkeysIsMutableHandler;
    std::shared_ptr<HotkeysSetupModeHandler> m_hotkeysSetupModeHandler;
    std::shared_ptr<HotkeysGameModeHandler> m_hotkeysGameModeHandler;
    std::shared_ptr<HotkeysIsKeyRepeatEnabledHandler> m_hotkeysIsKeyRepeatEnabledHandler;
    std::shared_ptr<HotkeysIsSendFirstKeyInSequenceEnabledHandler>
        m_hotkeysIsSendFirstKeyInSequenceEnabledHandler;
    std::shared_ptr<HotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler>
        m_hotkeysIsSendCtrlAltEndAsCtrlAltDeleteEnabledHandler;
    std::shared_ptr<HotkeysSetupModeSequenceHandler> m_hotkeysSetupModeSequenceHandler;
    std::shared_ptr<ClipboardIsMutableHandler> m_clipboardIsMutableHandler;
    std::shared_ptr<ClipboardIsEnabledHandler> m_clipboardIsEnabledHandler;
    std::shared_ptr<ClipboardFilterStringHandler> m_clipboardFilterStringHandler;
    std::shared_ptr<LogIsMutableHandler> m_logIsMutableHandler;
    std::shared_ptr<LogIsFileLoggerEnabledHandler> m_logIsFileLoggerEnabledHandler;
    std::shared_ptr<LogFilenameHandler> m_logFilenameHandler;
    std::shared_ptr<LogMaxFileSizeHandler> m_logMaxFileSizeHandler;
    std::shared_ptr<LogLevelHandler> m_logLevelHandler;
    std::shared_ptr<StatsIsMutableHandler> m_statsIsMutableHandler;
    std::shared_ptr<StatsIsColorizerEnabledHandler> m_statsIsColorizerEnabledHandler;
    std::shared_ptr<MenubarHandler> m_menubarHandler;
    std::shared_ptr<BordersHandler> m_bordersHandler;
    // Declared last and so destroyed first; the handlers go in the reverse of this order, before
    // the connection list and the map.
    std::shared_ptr<SnapHandler> m_snapHandler;
};

} // namespace Receiver
