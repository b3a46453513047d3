#include "clipboard/ClipboardEndMakers.h"

#include <mutex>
#include <utility>

namespace KvrClipboard {

namespace {

// Ready before any dynamic initialisation: std::mutex is constant-initialised.
std::mutex s_endMakersMutex;

ClipboardEndMakers::EndMaker& localClipboardMaker()
{
    static ClipboardEndMakers::EndMaker maker;
    return maker;
}

ClipboardEndMakers::EndMaker& clipboardProxyMaker()
{
    static ClipboardEndMakers::EndMaker maker;
    return maker;
}

ClipboardEndMakers::SessionEndMaker& remoteClipboardMaker()
{
    static ClipboardEndMakers::SessionEndMaker maker;
    return maker;
}

ClipboardEndMakers::EndMaker& remoteClipboardProxyMaker()
{
    static ClipboardEndMakers::EndMaker maker;
    return maker;
}

template <class Maker> Maker replaceEndMaker(Maker& slot, Maker maker)
{
    std::lock_guard<std::mutex> lock(s_endMakersMutex);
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
    return replaceEndMaker(localClipboardMaker(), std::move(maker));
}

ClipboardEndMakers::EndMaker ClipboardEndMakers::setClipboardProxyMaker(EndMaker maker)
{
    return replaceEndMaker(clipboardProxyMaker(), std::move(maker));
}

ClipboardEndMakers::SessionEndMaker ClipboardEndMakers::setRemoteClipboardMaker(SessionEndMaker maker)
{
    return replaceEndMaker(remoteClipboardMaker(), std::move(maker));
}

ClipboardEndMakers::EndMaker ClipboardEndMakers::setRemoteClipboardProxyMaker(EndMaker maker)
{
    return replaceEndMaker(remoteClipboardProxyMaker(), std::move(maker));
}

IClipboardPtr ClipboardEndMakers::makeLocalClipboard(ClipboardManager* manager)
{
    EndMaker maker = currentEndMaker(localClipboardMaker());
    return maker ? maker(manager) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeClipboardProxy(ClipboardManager* manager)
{
    EndMaker maker = currentEndMaker(clipboardProxyMaker());
    return maker ? maker(manager) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeRemoteClipboard(ClipboardManager* manager,
                                                      const ClipboardDeviceSessionIntfPtr& session)
{
    SessionEndMaker maker = currentEndMaker(remoteClipboardMaker());
    return maker ? maker(manager, session) : IClipboardPtr();
}

IClipboardPtr ClipboardEndMakers::makeRemoteClipboardProxy(ClipboardManager* manager)
{
    EndMaker maker = currentEndMaker(remoteClipboardProxyMaker());
    return maker ? maker(manager) : IClipboardPtr();
}

} // namespace KvrClipboard
