#pragma once
// The constructors of the four kinds of clipboard end, one maker for each of
// the clipboard manager's end factories: the local desktop clipboard, the
// loopback clipboard proxy, the remote clipboard over a clipboard device
// session, and the remote clipboard proxy. A maker only builds the end; the
// factory connects its signals to the manager.
//
// Each maker builds its real end until it is replaced; the factory of a maker
// emptied with a null function meets no end and raises
// IceUtil::NullHandleException. Tests install ends of their own. Makers are called on the threads of the
// manager's callers, outside the manager's locks.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IClipboard.h"

#include <functional>

namespace KvrClipboard {

class ClipboardManager;

class ClipboardEndMakers
{
public:
    typedef std::function<IClipboardPtr(ClipboardManager* manager)> EndMaker;
    typedef std::function<IClipboardPtr(ClipboardManager* manager,
                                        const ClipboardDeviceSessionIntfPtr& session)>
        SessionEndMaker;

    // Each setter returns the maker it replaces; an empty function empties it.
    static EndMaker setLocalClipboardMaker(EndMaker maker);
    static EndMaker setClipboardProxyMaker(EndMaker maker);
    static SessionEndMaker setRemoteClipboardMaker(SessionEndMaker maker);
    static EndMaker setRemoteClipboardProxyMaker(EndMaker maker);

    // The makers installed at start: a loopback clipboard proxy, a remote
    // clipboard proxy (not yet connected).
    static EndMaker defaultClipboardProxyMaker();
    static EndMaker defaultRemoteClipboardProxyMaker();

    // The end the maker builds, or a null handle when the maker is empty.
    static IClipboardPtr makeLocalClipboard(ClipboardManager* manager);
    static IClipboardPtr makeClipboardProxy(ClipboardManager* manager);
    static IClipboardPtr makeRemoteClipboard(ClipboardManager* manager,
                                             const ClipboardDeviceSessionIntfPtr& session);
    static IClipboardPtr makeRemoteClipboardProxy(ClipboardManager* manager);
};

} // namespace KvrClipboard
