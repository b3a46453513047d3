/*
 * Describes the automation interfaces as data, from which a type library can be written and calls
 * between processes marshalled. makeAutomationLibrary sets the library's own attributes first and
 * its list of types second, and description hands out one shared copy. The tables repeat what
 * CoQxreceiverTypeInfo.h declares, and nothing here compares the two, so a change to an
 * identifier, a method's place or a parameter type has to be made in both.
 */
#include "automation/CoQxreceiverTypeLibrary.h"

namespace Receiver {

namespace {

using Description = Platform::ComTypeLibDescription;
using Method = Description::Method;
using Parameter = Description::Parameter;

// A method carries no number here, so its place in the list ties it to the C++ declaration.
// IUnknown's three methods take slots 0 to 2, which puts Connect in slot 3 and
// CreateVirtualDisplay, the ninth of its interface, in slot 11. Inserting or moving an entry
// shifts those after it.
Description makeAutomationLibrary()
{
    const auto In = Description::Direction::In;
    const auto Out = Description::Direction::OutRetval;
    // Marks an interface as using automation types only, which is what lets the system's type
    // library marshaller carry its calls.
    const uint16_t automation = TYPEFLAG_FOLEAUTOMATION;
    // The import is stdole, the standard OLE library with the base types. The empty list at the
    // end is the type list, filled by the next statement.
    Description library{"CoQxreceiverTypeInfo",
                        "{EA68A36C-66BA-48A0-AA44-D8DC9479F972}",
                        1,
                        0,
                        0,
                        SYS_WIN32,
                        "Qxreceiver automation",
                        {{"stdole", "{00020430-0000-0000-C000-000000000046}", 2, 0}},
                        {}};
    // Types stand before their users: ICoQxreceiverVirtualDisplay and ICoQxreceiverSessionEvents
    // come before ICoQxreceiverSession, whose methods name them, and the class is last because it
    // names ICoQxreceiverApp. The class alone has the can-create flag, so clients create that one
    // and get the other objects through its methods.
    library.typeInfos = {
        {TKIND_INTERFACE, "ICoQxreceiverAppEvents", "{07E3336C-7EC6-4903-B729-8C887966CC50}", nullptr, automation,
         {Method{"OnExit", {}}}, {}, {}},
        {TKIND_INTERFACE, "ICoQxreceiverControlPanel", "{0B6B68A5-F513-4404-839B-D7B5F385859D}", nullptr,
         automation,
         {Method{"Show", {}}, Method{"Hide", {}}, Method{"ShowErrorDialogs", {}}, Method{"HideErrorDialogs", {}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoQxreceiverVirtualDisplay", "{E581A625-48F3-4E72-9B96-DC65728A5DF1}", nullptr,
         automation,
         {Method{"GetResolution", {Parameter{Out, "long*", "width"}, Parameter{Out, "long*", "height"}}},
          Method{"SetResolution", {Parameter{In, "long", "width"}, Parameter{In, "long", "height"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoQxreceiverSessionEvents", "{BE56BE31-F5EF-48FB-9F0C-7BBB7054ABFF}", nullptr,
         automation,
         {Method{"OnConnecting", {}},
          Method{"OnConnectFailed", {Parameter{In, "ConnectFailedReason", "reason"}}},
          Method{"OnConnected", {}},
          Method{"OnAuthenticating", {}},
          Method{"OnAuthenticated", {}},
          Method{"OnAuthorizing", {}},
          Method{"OnAuthorized", {}},
          Method{"OnDisconnect", {Parameter{In, "SessionDisconnectReason", "reason"}}},
          Method{"OnConnectionOk", {}},
          Method{"OnConnectionWarning", {}},
          Method{"OnPromptUsernamePassword",
                 {Parameter{Out, "long*", "ok"}, Parameter{Out, "BSTR*", "userName"},
                  Parameter{Out, "BSTR*", "password"}}},
          Method{"OnPromptPamResponse",
                 {Parameter{In, "PamPromptStyle", "style"}, Parameter{In, "BSTR", "message"},
                  Parameter{Out, "BSTR*", "response"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoQxreceiverSession", "{C485253B-8842-4D2B-A577-271EA026E835}", nullptr, automation,
         {Method{"Connect", {Parameter{In, "BSTR", "host"}, Parameter{In, "long", "port"}}},
          Method{"Disconnect", {}},
          Method{"AddEventHandler", {Parameter{In, "ICoQxreceiverSessionEvents*", "handler"}}},
          Method{"RemoveEventHandler", {}},
          Method{"IsEventHandlerInstalled", {Parameter{Out, "long*", "installed"}}},
          Method{"ShowAuthenticationDialogs", {}},
          Method{"HideAuthenticationDialogs", {}},
          Method{"IsConnected", {Parameter{Out, "long*", "connected"}}},
          Method{"CreateVirtualDisplay", {Parameter{Out, "ICoQxreceiverVirtualDisplay**", "display"}}}},
         {}, {}},
        {TKIND_INTERFACE, "ICoQxreceiverApp", "{0796BD9F-8F8E-4F91-A980-58503E2F33DA}", nullptr, automation,
         {Method{"GetVersion", {Parameter{Out, "BSTR*", "version"}}},
          Method{"Start", {}},
          Method{"Stop", {}},
          Method{"GetProperty", {Parameter{In, "BSTR", "key"}, Parameter{Out, "BSTR*", "value"}}},
          Method{"SetProperty", {Parameter{In, "BSTR", "key"}, Parameter{In, "BSTR", "value"}}},
          Method{"LoadProperties", {Parameter{In, "BSTR", "fileName"}}},
          Method{"SaveProperties", {Parameter{In, "BSTR", "fileName"}}},
          Method{"CreateReceiverSession", {Parameter{Out, "ICoQxreceiverSession**", "session"}}},
          Method{"AddEventHandler", {Parameter{In, "ICoQxreceiverAppEvents*", "handler"}}},
          Method{"RemoveEventHandler", {}},
          Method{"IsEventHandlerInstalled", {Parameter{Out, "long*", "installed"}}},
          Method{"CreateControlPanel", {Parameter{Out, "ICoQxreceiverControlPanel**", "controlPanel"}}},
          Method{"DisableSplash", {}}},
         {}, {}},
        {TKIND_COCLASS, "Qxreceiver", "{BBABA498-902E-4685-845E-6D669215FDB3}", nullptr, TYPEFLAG_FCANCREATE, {},
         {}, {{"ICoQxreceiverApp", true}}},
    };
    return library;
}

} // namespace

const Platform::ComTypeLibDescription& CoQxreceiverTypeLibrary::description()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this initialisation happen once even when several threads call
    // together.
    static const Description library = makeAutomationLibrary();
    return library;
}

} // namespace Receiver
