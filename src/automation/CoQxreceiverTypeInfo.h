#pragma once
// The component form of the receiver's automation interfaces, as C++
// declarations: the library CoQxreceiverTypeInfo (its description is
// CoQxreceiverTypeLibrary; the build writes it as the text file
// "CoQxreceiverTypeInfo.tlb" beside the program). The receiver implements
// ICoQxreceiverApp (class Qxreceiver), ICoQxreceiverControlPanel,
// ICoQxreceiverSession and ICoQxreceiverVirtualDisplay; a client implements
// the two event interfaces.
//
// Every interface derives from IUnknown; its methods follow IUnknown's three
// in the order below and return HRESULT. Texts are BSTRs (a null BSTR is the
// empty text); a BSTR result belongs to the caller. Truth values are longs,
// 1 or 0.
#include "platform/ComGuid.h"
#include "platform/ComResult.h"
#include "platform/ComString.h"
#include "platform/ComUnknown.h"

// Identities of the library, the server class and its application id (the
// application id keeps its mixed case in the registry).
constexpr GUID LIBID_CoQxreceiverTypeInfo = Platform::guidLiteral("{EA68A36C-66BA-48A0-AA44-D8DC9479F972}");
constexpr CLSID CLSID_CoQxreceiverApp = Platform::guidLiteral("{BBABA498-902E-4685-845E-6D669215FDB3}");
constexpr const char* kCoQxreceiverAppIdText = "{4557A5DD-303C-4fac-A794-A6DA36E7BE7C}";

// Why a connection attempt failed (OnConnectFailed).
enum ConnectFailedReason : int32_t {
    ConnectFailedUnableToConnect = 0,
    ConnectFailedNotAuthenticated = 1,
    ConnectFailedNotAuthorized = 3,
    ConnectFailedVantorConsoleEnabled = 5,
    ConnectFailedDnsLookup = 6,
    ConnectFailedConnectTimeout = 7,
};
// Why a session was disconnected (OnDisconnect): 0 to 5.
enum SessionDisconnectReason : int32_t {};
// The style of a PAM prompt (OnPromptPamResponse): 0 to 3.
enum PamPromptStyle : int32_t {};

struct ICoQxreceiverAppEvents : public IUnknown
{
    virtual HRESULT OnExit() = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverAppEvents, "{07E3336C-7EC6-4903-B729-8C887966CC50}");
constexpr IID IID_ICoQxreceiverAppEvents = Platform::iidOf<ICoQxreceiverAppEvents>();

struct ICoQxreceiverControlPanel : public IUnknown
{
    virtual HRESULT Show() = 0;
    virtual HRESULT Hide() = 0;
    virtual HRESULT ShowErrorDialogs() = 0;
    virtual HRESULT HideErrorDialogs() = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverControlPanel, "{0B6B68A5-F513-4404-839B-D7B5F385859D}");
constexpr IID IID_ICoQxreceiverControlPanel = Platform::iidOf<ICoQxreceiverControlPanel>();

struct ICoQxreceiverVirtualDisplay : public IUnknown
{
    virtual HRESULT GetResolution(LONG* width, LONG* height) = 0;
    virtual HRESULT SetResolution(LONG width, LONG height) = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverVirtualDisplay, "{E581A625-48F3-4E72-9B96-DC65728A5DF1}");
constexpr IID IID_ICoQxreceiverVirtualDisplay = Platform::iidOf<ICoQxreceiverVirtualDisplay>();

struct ICoQxreceiverSessionEvents : public IUnknown
{
    virtual HRESULT OnConnecting() = 0;
    virtual HRESULT OnConnectFailed(ConnectFailedReason reason) = 0;
    virtual HRESULT OnConnected() = 0;
    virtual HRESULT OnAuthenticating() = 0;
    virtual HRESULT OnAuthenticated() = 0;
    virtual HRESULT OnAuthorizing() = 0;
    virtual HRESULT OnAuthorized() = 0;
    virtual HRESULT OnDisconnect(SessionDisconnectReason reason) = 0;
    virtual HRESULT OnConnectionOk() = 0;
    virtual HRESULT OnConnectionWarning() = 0;
    virtual HRESULT OnPromptUsernamePassword(LONG* ok, BSTR* userName, BSTR* password) = 0;
    virtual HRESULT OnPromptPamResponse(PamPromptStyle style, BSTR message, BSTR* response) = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverSessionEvents, "{BE56BE31-F5EF-48FB-9F0C-7BBB7054ABFF}");
constexpr IID IID_ICoQxreceiverSessionEvents = Platform::iidOf<ICoQxreceiverSessionEvents>();

struct ICoQxreceiverSession : public IUnknown
{
    virtual HRESULT Connect(BSTR host, LONG port) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT AddEventHandler(ICoQxreceiverSessionEvents* handler) = 0;
    virtual HRESULT RemoveEventHandler() = 0;
    virtual HRESULT IsEventHandlerInstalled(LONG* installed) = 0;
    virtual HRESULT ShowAuthenticationDialogs() = 0;
    virtual HRESULT HideAuthenticationDialogs() = 0;
    virtual HRESULT IsConnected(LONG* connected) = 0;
    virtual HRESULT CreateVirtualDisplay(ICoQxreceiverVirtualDisplay** display) = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverSession, "{C485253B-8842-4D2B-A577-271EA026E835}");
constexpr IID IID_ICoQxreceiverSession = Platform::iidOf<ICoQxreceiverSession>();

struct ICoQxreceiverApp : public IUnknown
{
    virtual HRESULT GetVersion(BSTR* version) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetProperty(BSTR key, BSTR* value) = 0;
    virtual HRESULT SetProperty(BSTR key, BSTR value) = 0;
    virtual HRESULT LoadProperties(BSTR fileName) = 0;
    virtual HRESULT SaveProperties(BSTR fileName) = 0;
    virtual HRESULT CreateReceiverSession(ICoQxreceiverSession** session) = 0;
    virtual HRESULT AddEventHandler(ICoQxreceiverAppEvents* handler) = 0;
    virtual HRESULT RemoveEventHandler() = 0;
    virtual HRESULT IsEventHandlerInstalled(LONG* installed) = 0;
    virtual HRESULT CreateControlPanel(ICoQxreceiverControlPanel** controlPanel) = 0;
    virtual HRESULT DisableSplash() = 0;
};
QX_COM_INTERFACE_ID(ICoQxreceiverApp, "{0796BD9F-8F8E-4F91-A980-58503E2F33DA}");
constexpr IID IID_ICoQxreceiverApp = Platform::iidOf<ICoQxreceiverApp>();
