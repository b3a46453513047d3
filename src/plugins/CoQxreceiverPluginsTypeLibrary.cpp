/*
 * Builds, as plain data, the type-library description of the COM plug-in interfaces and gives out
 * one shared, read-only copy of it. The table holds the interfaces with their methods, the records
 * with their fields and the one creatable class, and refers to types by their names as text. It
 * repeats by hand what CoQxreceiverPluginsTypeInfo.h declares in C++, and nothing here compares
 * the two. A changed GUID, method, parameter or field therefore has to be changed in both places.
 */
#include "plugins/CoQxreceiverPluginsTypeLibrary.h"

namespace KvrPlugin {

namespace {

using Description = Platform::ComTypeLibDescription;
using Method = Description::Method;
using Parameter = Description::Parameter;
using Field = Description::Field;

// Each parameter in the table has one of these two directions; none is both input and output.
const auto In = Description::Direction::In;
// Marks the parameter that is the method's result. It stands last in its parameter list and occurs
// at most once in a method, as the type-library rules for a return value demand.
const auto Out = Description::Direction::OutRetval;

Description makeDescription()
{
    // Declares that an interface keeps to automation-compatible types. Every interface entry below
    // carries it, while the records have no flags and the class has TYPEFLAG_FCANCREATE instead.
    const uint16_t automation = TYPEFLAG_FOLEAUTOMATION;
    // The name and GUID have to equal those of LIBID_CoQxreceiverPluginsTypeInfo in the C++
    // header. The library refers to stdole, the standard automation library, which describes
    // IUnknown, the type that createInterface returns. The types themselves are filled in by the
    // assignment that follows.
    Description library{
        "CoQxreceiverPluginsTypeInfo",
        "{46167F5F-1AFB-4DFE-9310-165C0273232E}",
        1,
        0,
        0,
        SYS_WIN32,
        nullptr,
        {{"stdole", "{00020430-0000-0000-C000-000000000046}", 2, 0}},
        {}};
    // An entry gives kind, name, GUID, help text or null, flags, methods, fields and, for a class,
    // its interfaces; lists that do not apply stay empty. Method order is part of the binary
    // contract, because it fixes the vtable slot: registerPlugin is the third method listed, so
    // after IUnknown's three it takes the sixth slot. Field order fixes the record layout in the
    // same way. A type may be named ahead of its own entry, as registerPlugin does with
    // ICoPluginInfo. The records' GUIDs appear here but not beside the C++ structs.
    library.typeInfos = {
        {TKIND_INTERFACE, "ICoPlugin", "{47583FF3-6BFB-42C5-830E-44F697AD0245}", "ICoPlugin interface",
         automation, {Method{"shutDown", {}}}, {}, {}},
        {TKIND_INTERFACE, "ICoPluginManager", "{7A40D9AF-D032-4B8F-9659-99A14F91FA93}",
         "ICoPluginManager interface", automation,
         {Method{"createInterface",
                 {Parameter{In, "BSTR", "sessionKey"}, Parameter{In, "BSTR", "typeId"},
                  Parameter{Out, "IUnknown**", "intf"}}},
          Method{"getSupportedInterfaces", {Parameter{Out, "VARIANT*", "interfaces"}}},
          Method{"registerPlugin",
                 {Parameter{In, "ICoPlugin*", "plugin"}, Parameter{In, "ICoPluginInfo*", "pluginInfo"},
                  Parameter{In, "BSTR", "password"}, Parameter{Out, "BSTR*", "sessionKey"}}}},
         {}, {}},
        {TKIND_RECORD, "ICoPluginInfo", "{410A0521-0FB1-4AC3-A918-D41B1B40C9E1}", nullptr, 0, {},
         {Field{"BSTR", "id"}, Field{"BSTR", "version"}, Field{"BSTR", "name"}, Field{"BSTR", "description"},
          Field{"BSTR", "vendor"}},
         {}},
        {TKIND_COCLASS, "CoPluginManager", "{CAB0071F-015F-41DD-9B02-EF36375E909A}", nullptr,
         TYPEFLAG_FCANCREATE, {}, {}, {{"ICoPluginManager", true}}},
        {TKIND_INTERFACE, "ICoReceiverSessionManagerListener", "{367BACD5-1BAF-4047-BAD2-5AFA1B87D2B9}", nullptr,
         automation,
         {Method{"onSessionCreated", {Parameter{In, "BSTR", "id"}}},
          Method{"onSessionDestroyed", {Parameter{In, "BSTR", "id"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoVirtualChannelListener", "{3F7819BD-1749-4F24-9DA4-116C9B920363}", nullptr,
         automation,
         {Method{"onReadyToSend", {}},
          Method{"onMsgAsync", {Parameter{In, "SAFEARRAY(unsigned char)", "msg"}}},
          Method{"onMsgSync",
                 {Parameter{In, "SAFEARRAY(unsigned char)", "msg"},
                  Parameter{Out, "SAFEARRAY(unsigned char)*", "response"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoVirtualChannel", "{04685AD3-CC03-4153-BC82-97417568C82B}", nullptr, automation,
         {Method{"addListener", {Parameter{In, "ICoVirtualChannelListener*", "listener"}}},
          Method{"getId", {Parameter{Out, "BSTR*", "id"}}},
          Method{"getType", {Parameter{Out, "BSTR*", "type"}}},
          Method{"isReadyToSend", {Parameter{Out, "char*", "isReady"}}},
          Method{"sendMsgAsync", {Parameter{In, "SAFEARRAY(unsigned char)", "msg"}}},
          Method{"sendMsgSync",
                 {Parameter{In, "SAFEARRAY(unsigned char)", "msg"},
                  Parameter{Out, "SAFEARRAY(unsigned char)*", "response"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoReceiverSessionListener", "{8DAA108E-1980-483A-B8DE-E69C1970D0C2}", nullptr,
         automation,
         {Method{"onConnected", {}}, Method{"onDisconnected", {}},
          Method{"onVirtualChannelCreated", {Parameter{In, "BSTR", "id"}, Parameter{In, "BSTR", "type"}}},
          Method{"onVirtualChannelDestroyed", {Parameter{In, "BSTR", "id"}}}},
         {}, {}},
        {TKIND_RECORD, "ICoWindowRect", "{0FE676CD-F2C6-4FCC-A7D3-988EF7DFE4EE}", nullptr, 0, {},
         {Field{"long", "x"}, Field{"long", "y"}, Field{"long", "width"}, Field{"long", "height"}}, {}},
        {TKIND_RECORD, "ICoWindowScaleFactors", "{2AF184C0-773B-420A-8962-2DB2B66E24B1}", nullptr, 0, {},
         {Field{"float", "scaleX"}, Field{"float", "scaleY"}}, {}},
        {TKIND_INTERFACE, "ICoDisplayWindowListener", "{57CEFB30-596C-4199-A6BB-4727AA208A1A}", nullptr, automation,
         {Method{"onShow", {}}, Method{"onHide", {}}, Method{"onResize", {}}, Method{"onMove", {}},
          Method{"onRescale", {}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoDisplayWindow", "{9F743A60-1C04-4CE9-B142-EA1264EA686C}", nullptr, automation,
         {Method{"addListener", {Parameter{In, "ICoDisplayWindowListener*", "listener"}}},
          Method{"getWindowId", {Parameter{Out, "long*", "hwnd"}}},
          Method{"isVisible", {Parameter{Out, "char*", "visible"}}},
          Method{"getGeometry", {Parameter{Out, "ICoWindowRect*", "rect"}}},
          Method{"getScaleFactors", {Parameter{Out, "ICoWindowScaleFactors*", "scale"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoReceiverSession", "{E8D4730B-07D3-4801-9F20-78E78000994B}", nullptr, automation,
         {Method{"addListener", {Parameter{In, "ICoReceiverSessionListener*", "listener"}}},
          Method{"getSessionId", {Parameter{Out, "BSTR*", "id"}}},
          Method{"getVirtualChannelIds", {Parameter{Out, "VARIANT*", "sessionIds"}}},
          Method{"createVirtualChannel",
                 {Parameter{In, "BSTR", "id"}, Parameter{Out, "ICoVirtualChannel**", "virtualChannel"}}},
          Method{"getVirtualChannel",
                 {Parameter{In, "BSTR", "id"}, Parameter{Out, "ICoVirtualChannel**", "virtualChannel"}}},
          Method{"isConnected", {Parameter{Out, "char*", "connected"}}},
          Method{"getDisplayWindow", {Parameter{Out, "ICoDisplayWindow**", "window"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoReceiverSessionManager", "{33D6B555-5DC3-4176-B239-D7787EC33E4A}", nullptr,
         automation,
         {Method{"addListener", {Parameter{In, "ICoReceiverSessionManagerListener*", "listener"}}},
          Method{"getAvailableSessionIds", {Parameter{Out, "VARIANT*", "sessionIds"}}},
          Method{"getSession", {Parameter{In, "BSTR", "id"}, Parameter{Out, "ICoReceiverSession**", "session"}}}},
         {}, {}},
    };
    return library;
}

} // namespace

const Platform::ComTypeLibDescription& CoQxreceiverPluginsTypeLibrary::description()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The language makes this initialisation thread-safe: threads that arrive together
    // wait for one makeDescription() run. If that run throws, the next call tries again.
    static const Description library = makeDescription();
    return library;
}

} // namespace KvrPlugin
