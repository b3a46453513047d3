#pragma once
// The COM form of the plug-in interfaces, as C++ declarations: the library
// CoQxreceiverPluginsTypeInfo (its description is
// CoQxreceiverPluginsTypeLibrary). The receiver implements ICoPluginManager
// (class CoPluginManager), ICoReceiverSessionManager, ICoReceiverSession,
// ICoVirtualChannel and ICoDisplayWindow; a plug-in implements ICoPlugin and
// the four listener interfaces. Plug-in libraries include this header and
// link the layer (libqxcom.so).
//
// Every interface derives from IUnknown; its methods follow IUnknown's three
// in the order below and return HRESULT. The last parameter of a method that
// has an out parameter is its result. Truth values are chars, 1 or 0. Lists
// of strings travel as a VARIANT holding a one-dimensional array of VARIANTs
// holding BSTRs; messages as SAFEARRAYs of VT_UI1. The records are plain
// structs of this process: nothing here crosses a process or a file.
#include "platform/ComGuid.h"
#include "platform/ComResult.h"
#include "platform/ComSafeArray.h"
#include "platform/ComString.h"
#include "platform/ComUnknown.h"
#include "platform/ComVariant.h"

// Records.
struct ICoPluginInfo
{
    BSTR id;
    BSTR version;
    BSTR name;
    BSTR description;
    BSTR vendor;
};

struct ICoWindowRect
{
    LONG x;
    LONG y;
    LONG width;
    LONG height;
};

struct ICoWindowScaleFactors
{
    float scaleX;
    float scaleY;
};

// Identities of the library and of the class the receiver registers.
constexpr GUID LIBID_CoQxreceiverPluginsTypeInfo = Platform::guidLiteral("{46167F5F-1AFB-4DFE-9310-165C0273232E}");
constexpr CLSID CLSID_CoPluginManager = Platform::guidLiteral("{CAB0071F-015F-41DD-9B02-EF36375E909A}");

// Interfaces, in library order, each with its identifier (IID_<name>, or
// Platform::iidOf<name>()).
struct ICoPlugin : public IUnknown
{
    virtual HRESULT shutDown() = 0;
};
QX_COM_INTERFACE_ID(ICoPlugin, "{47583FF3-6BFB-42C5-830E-44F697AD0245}");
constexpr IID IID_ICoPlugin = Platform::iidOf<ICoPlugin>();

struct ICoPluginManager : public IUnknown
{
    virtual HRESULT createInterface(BSTR sessionKey, BSTR typeId, IUnknown** intf) = 0;
    virtual HRESULT getSupportedInterfaces(VARIANT* interfaces) = 0;
    virtual HRESULT registerPlugin(ICoPlugin* plugin, ICoPluginInfo* pluginInfo, BSTR password,
                                   BSTR* sessionKey) = 0;
};
QX_COM_INTERFACE_ID(ICoPluginManager, "{7A40D9AF-D032-4B8F-9659-99A14F91FA93}");
constexpr IID IID_ICoPluginManager = Platform::iidOf<ICoPluginManager>();

struct ICoReceiverSessionManagerListener : public IUnknown
{
    virtual HRESULT onSessionCreated(BSTR id) = 0;
    virtual HRESULT onSessionDestroyed(BSTR id) = 0;
};
QX_COM_INTERFACE_ID(ICoReceiverSessionManagerListener, "{367BACD5-1BAF-4047-BAD2-5AFA1B87D2B9}");
constexpr IID IID_ICoReceiverSessionManagerListener = Platform::iidOf<ICoReceiverSessionManagerListener>();

struct ICoVirtualChannelListener : public IUnknown
{
    virtual HRESULT onReadyToSend() = 0;
    virtual HRESULT onMsgAsync(SAFEARRAY* msg) = 0;
    virtual HRESULT onMsgSync(SAFEARRAY* msg, SAFEARRAY** response) = 0;
};
QX_COM_INTERFACE_ID(ICoVirtualChannelListener, "{3F7819BD-1749-4F24-9DA4-116C9B920363}");
constexpr IID IID_ICoVirtualChannelListener = Platform::iidOf<ICoVirtualChannelListener>();

struct ICoVirtualChannel : public IUnknown
{
    virtual HRESULT addListener(ICoVirtualChannelListener* listener) = 0;
    virtual HRESULT getId(BSTR* id) = 0;
    virtual HRESULT getType(BSTR* type) = 0;
    virtual HRESULT isReadyToSend(char* isReady) = 0;
    virtual HRESULT sendMsgAsync(SAFEARRAY* msg) = 0;
    virtual HRESULT sendMsgSync(SAFEARRAY* msg, SAFEARRAY** response) = 0;
};
QX_COM_INTERFACE_ID(ICoVirtualChannel, "{04685AD3-CC03-4153-BC82-97417568C82B}");
constexpr IID IID_ICoVirtualChannel = Platform::iidOf<ICoVirtualChannel>();

struct ICoReceiverSessionListener : public IUnknown
{
    virtual HRESULT onConnected() = 0;
    virtual HRESULT onDisconnected() = 0;
    virtual HRESULT onVirtualChannelCreated(BSTR id, BSTR type) = 0;
    virtual HRESULT onVirtualChannelDestroyed(BSTR id) = 0;
};
QX_COM_INTERFACE_ID(ICoReceiverSessionListener, "{8DAA108E-1980-483A-B8DE-E69C1970D0C2}");
constexpr IID IID_ICoReceiverSessionListener = Platform::iidOf<ICoReceiverSessionListener>();

struct ICoDisplayWindowListener : public IUnknown
{
    virtual HRESULT onShow() = 0;
    virtual HRESULT onHide() = 0;
    virtual HRESULT onResize() = 0;
    virtual HRESULT onMove() = 0;
    virtual HRESULT onRescale() = 0;
};
QX_COM_INTERFACE_ID(ICoDisplayWindowListener, "{57CEFB30-596C-4199-A6BB-4727AA208A1A}");
constexpr IID IID_ICoDisplayWindowListener = Platform::iidOf<ICoDisplayWindowListener>();

struct ICoDisplayWindow : public IUnknown
{
    virtual HRESULT addListener(ICoDisplayWindowListener* listener) = 0;
    virtual HRESULT getWindowId(LONG* hwnd) = 0;
    virtual HRESULT isVisible(char* visible) = 0;
    virtual HRESULT getGeometry(ICoWindowRect* rect) = 0;
    virtual HRESULT getScaleFactors(ICoWindowScaleFactors* scale) = 0;
};
QX_COM_INTERFACE_ID(ICoDisplayWindow, "{9F743A60-1C04-4CE9-B142-EA1264EA686C}");
constexpr IID IID_ICoDisplayWindow = Platform::iidOf<ICoDisplayWindow>();

struct ICoReceiverSession : public IUnknown
{
    virtual HRESULT addListener(ICoReceiverSessionListener* listener) = 0;
    virtual HRESULT getSessionId(BSTR* id) = 0;
    virtual HRESULT getVirtualChannelIds(VARIANT* sessionIds) = 0;
    virtual HRESULT createVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel) = 0;
    virtual HRESULT getVirtualChannel(BSTR id, ICoVirtualChannel** virtualChannel) = 0;
    virtual HRESULT isConnected(char* connected) = 0;
    virtual HRESULT getDisplayWindow(ICoDisplayWindow** window) = 0;
};
QX_COM_INTERFACE_ID(ICoReceiverSession, "{E8D4730B-07D3-4801-9F20-78E78000994B}");
constexpr IID IID_ICoReceiverSession = Platform::iidOf<ICoReceiverSession>();

struct ICoReceiverSessionManager : public IUnknown
{
    virtual HRESULT addListener(ICoReceiverSessionManagerListener* listener) = 0;
    virtual HRESULT getAvailableSessionIds(VARIANT* sessionIds) = 0;
    virtual HRESULT getSession(BSTR id, ICoReceiverSession** session) = 0;
};
QX_COM_INTERFACE_ID(ICoReceiverSessionManager, "{33D6B555-5DC3-4176-B239-D7787EC33E4A}");
constexpr IID IID_ICoReceiverSessionManager = Platform::iidOf<ICoReceiverSessionManager>();
