#include "director/DirectorPropertyHandlers.h"

#include "app/PropertyAccessors.h"
#include "core/QProperty.h"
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

namespace Receiver {

template <typename H>
std::shared_ptr<H> DirectorPropertyHandlers::add(std::shared_ptr<H> handler, const char* name)
{
    H* h = handler.get();
    m_entries[name] = Entry{h, [h](const std::string& key) { h->slotPropertyHandler(*getQProperty(key)); },
                            [h](bool on) { h->enableUi(on); }};
    return handler;
}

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

DirectorPropertyHandlers::~DirectorPropertyHandlers() = default;

QObject* DirectorPropertyHandlers::handler(const std::string& name) const
{
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second.object;
}

void DirectorPropertyHandlers::applyValue(const char* handler, const char* key)
{
    auto it = m_entries.find(handler);
    if (it != m_entries.end())
        it->second.apply(key);
}

void DirectorPropertyHandlers::enableUi(const char* handler, bool enabled)
{
    auto it = m_entries.find(handler);
    if (it != m_entries.end())
        it->second.enable(enabled);
}

void DirectorPropertyHandlers::bindPropertyHandlers() {}

void DirectorPropertyHandlers::unbindPropertyHandlers() {}

void DirectorPropertyHandlers::applyDisplayViewWindowSettings(IDisplayViewWindow*) {}

} // namespace Receiver
