/*
 * Keeps one process-wide table of four maker functions and builds clipboard ends from it. The
 * setters swap an entry under a mutex and hand back the old one; the make functions copy an entry
 * under the same mutex and run the copy after unlocking. A replacement therefore affects later
 * builds only, while a build that has already copied its maker finishes with the old one.
 */
#include "clipboard/ClipboardEndMakers.h"

#include "clipboard/RemoteCpb.h"
#include "clipboard/WinLocalCpb.h"

#include <mutex>
#include <utility>

namespace KvrClipboard {

namespace {

// Ready before any dynamic initialisation: std::mutex is constant-initialised.
std::mutex s_endMakersMutex;

// The local desktop's clipboard: the end over the clipboard hook library.
IClipboardPtr makeDefaultLocalClipboard(ClipboardManager*)
{
    // The manager parameter only fits the EndMaker signature; this end is built without it.
    return new WinLocalCpb();
}

// The Sender's clipboard over its clipboard device session.
ClipboardEndMakers::SessionEndMaker defaultRemoteClipboardMaker()
{
    // Captures nothing, so the table keeps no session or manager alive.
    return [](ClipboardManager* manager, const ClipboardDeviceSessionIntfPtr& session) {
        return RemoteCpb::make(manager, session);
    };
}

struct EndMakerTable
{
    ClipboardEndMakers::EndMaker localClipboard = &makeDefaultLocalClipboard;
    ClipboardEndMakers::EndMaker clipboardProxy;
    ClipboardEndMakers::SessionEndMaker remoteClipboard = defaultRemoteClipboardMaker();
    ClipboardEndMakers::EndMaker remoteClipboardProxy;
};

// Built on first use, so a setter called during another file's static initialisation already finds
// the defaults in place and is not overwritten later.
EndMakerTable& endMakers()
{
    static EndMakerTable table;
    return table;
}

template <class Maker> Maker replaceEndMaker(Maker& slot, Maker maker)
{
    std::lock_guard<std::mutex> lock(s_endMakersMutex);
    // After the swap maker holds the old function: installing B over A leaves B in the slot and
    // returns A, which can be passed back to restore it. The old function's captured state is thus
    // not destroyed under the lock.
    std::swap(slot, maker);
    return maker;
}

// A copy, so that the end is built outside the makers' lock.
template <class Maker> Maker currentEndMaker(const Maker& slot)
{
    std::lock_guard<std::mutex> lock(s_endMakersMutex);
    return slot;
}

} // namespace

ClipboardEndMakers::EndMaker ClipboardEndMakers::setLocalClipboardMaker(EndMaker maker)
{
    return replaceEndMaker(endMakers().localClipboard, std::move(maker));
}

ClipboardEndMakers::EndMaker ClipboardEndMakers::setClipboardProxyMaker(EndMaker maker)
{
    return replaceEndMaker(endMakers().clipboardProxy, std::move(maker));
}

ClipboardEndMakers::SessionEndMaker ClipboardEndMakers::setRemoteClipboardMaker(SessionEndMaker maker)
{
    return replaceEndMaker(endMakers().remoteClipboard, std::move(maker));
}

ClipboardEndMakers::EndMaker ClipboardEndMakers::setRemoteClipboardProxyMaker(EndMaker maker)
{
    return replaceEndMaker(endMakers().remoteClipboardProxy, std::move(maker));
}

IClipboardPtr ClipboardEndMakers::makeLocalClipboard(ClipboardManager* manager)
{
    // The copy keeps the maker's captures alive while it runs, even if another thread replaces the
    // entry. A maker may also call a setter without deadlocking on the non-recursive mutex.
    EndMaker maker = currentEndMaker(endMakers().localClipboard);
    return maker ? maker(manager) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeClipboardProxy(ClipboardManager* manager)
{
    EndMaker maker = currentEndMaker(endMakers().clipboardProxy);
    return maker ? maker(manager) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeRemoteClipboard(ClipboardManager* manager,
                                                      const ClipboardDeviceSessionIntfPtr& session)
{
    SessionEndMaker maker = currentEndMaker(endMakers().remoteClipboard);
    return maker ? maker(manager, session) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeRemoteClipboardProxy(ClipboardManager* manager)
{
    EndMaker maker = currentEndMaker(endMakers().remoteClipboardProxy);
    return maker ? maker(manager) : IClipboardPtr();
}

} // namespace KvrClipboard
