#pragma once
// The process-wide clipboard manager: routes format lists, render requests,
// data and format filters between the clipboard ends. It remembers the owner
// of the current contents (the end that announced the last format list) and
// the one pending render request: the requesting end and the end asked to
// render (the render target). Data is passed on only when it comes from the
// render target.
//
// Two locks: the class-wide mutex guards the instance, the remote ends, the
// owner and the pending request; the instance mutex guards the local end,
// the local-end factory and the events flag. The class-wide mutex is always
// taken first. Ends' operations are called under these locks; ends that the
// manager drops are released after they are unlocked.
//
//   ClipboardManager::instance()->addRemoteClipboard(session, 1);
//   ClipboardManager::instance()->enableClipboardEvents(true);
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IClipboard.h"
#include "core/CSlot.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Utilities {
class SystemSoftwareInfo;
}

namespace KvrClipboard {

class ClipboardDataSlot;

class ClipboardManager
{
public:
    // Local clipboard types.
    enum LocalType { LocalAutomatic = 0, LocalDesktop = 1, LocalExternal = 2 };

    // The name every clipboard proxy end answers.
    static const char* const kClipboardProxyName;

    // The manager, made on first use; it lives until the program ends.
    static ClipboardManager* instance();
    // Destroys the manager, if any (tests: the next instance() is new).
    static void destroyInstance();
    static void removeRemoteClipboardOfInstance(const std::string& name);

    // The source of the operating-system facts that the next manager built
    // asks whether proxy use is available (version 6.0 or later). Null
    // restores the system's. Returns the source it replaces.
    typedef std::function<std::unique_ptr<Utilities::SystemSoftwareInfo>()> SoftwareInfoSource;
    static SoftwareInfoSource setSoftwareInfoSource(SoftwareInfoSource source);

    // A remote end over the device session, after the local end is made sure.
    void addRemoteClipboard(const ClipboardDeviceSessionIntfPtr& session, int localType);
    void enableClipboardEvents(bool enable);
    // The filter to every end whose name is not sourceName ("none": every end).
    void broadcastFilter(const std::string& filter, const std::string& sourceName);
    void initLocalClipboard(int localType);
    // Chooses the local-end factory once; later calls change nothing.
    void initLocalClipboardFactory(int localType);
    void ensureLocalClipboard();
    void setRemoteClipboardProxyString(const std::string& proxy);
    std::string getLocalClipboardProxyString();
    void addRemoteClipboardProxy(const std::string& proxy);
    bool isProxyUseAvailable() const { return m_proxyUseAvailable; }

    // Reached through the ends' and the device sessions' signals.
    void slotRender(const std::string& format, IClipboard* requester);
    void slotUpdate(const std::vector<std::string>& formats, IClipboard* source);
    // Data from one end; passed on only when that end is the render target.
    void slotSetData(const ClipboardData& data, IClipboard* source);
    void removeRemoteClipboard(const std::string& name);
    void releaseOwnership(const std::string& name);
    void slotEnableEvents();
    void slotDisableEvents();
    void slotCreateLocalClipboard();

    // The slots that the ends and the device sessions connect to.
    KvrUtils::CSlotBase<const std::string&, IClipboard*>* renderSlot() { return &m_renderSlot; }
    KvrUtils::CSlotBase<const std::vector<std::string>&, IClipboard*>* updateSlot() { return &m_updateSlot; }
    KvrUtils::CSlotBase<const std::string&>* removeRemoteClipboardSlot()
    {
        return &m_removeRemoteClipboardSlot;
    }
    KvrUtils::CSlotBase<const std::string&>* releaseOwnershipSlot() { return &m_releaseOwnershipSlot; }
    KvrUtils::CSlotBase<const std::string&, const std::string&>* broadcastFilterSlot()
    {
        return &m_broadcastFilterSlot;
    }
    KvrUtils::CSlotBase<>* enableEventsSlot() { return &m_enableEventsSlot; }
    KvrUtils::CSlotBase<>* disableEventsSlot() { return &m_disableEventsSlot; }
    KvrUtils::CSlotBase<>* createLocalClipboardSlot() { return &m_createLocalClipboardSlot; }
    // The slot of the end's signalSetData, which tells the manager the
    // source of the data: made on first use, one for each end, kept until
    // the manager drops the end.
    KvrUtils::CSlotBase<const ClipboardData&>* setDataSlotOf(IClipboard* end);

    // The end factories: each builds its end through its maker
    // (ClipboardEndMakers) and connects the end's signals to the manager.
    // An empty maker raises IceUtil::NullHandleException.
    static IClipboardPtr createWinLocalCpb(ClipboardManager* manager);
    static IClipboardPtr createClipboardProxy(ClipboardManager* manager);
    static IClipboardPtr createRemoteCpb(ClipboardManager* manager,
                                         const ClipboardDeviceSessionIntfPtr& session);
    static IClipboardPtr createRemoteClipboardProxy(ClipboardManager* manager);

private:
    typedef IClipboardPtr (*LocalFactory)(ClipboardManager* manager);

    ClipboardManager();
    ~ClipboardManager();
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    static IClipboardPtr connectEnd(ClipboardManager* manager, const IClipboardPtr& end, bool withFilter);
    // Whether the manager holds the end; class-wide mutex held.
    bool holdsEnd(IClipboard* end);
    // Forgets the pending request; class-wide mutex held.
    void clearRequest();
    // Takes the end's data slot out, to be destroyed after unlocking.
    std::unique_ptr<ClipboardDataSlot> takeSetDataSlot(IClipboard* end);

    static std::atomic<ClipboardManager*> s_instance;
    static std::mutex s_mutex;

    KvrUtils::CSlot<ClipboardManager, const std::string&, IClipboard*> m_renderSlot;
    KvrUtils::CSlot<ClipboardManager, const std::vector<std::string>&, IClipboard*> m_updateSlot;
    KvrUtils::CSlot<ClipboardManager, const std::string&> m_removeRemoteClipboardSlot;
    KvrUtils::CSlot<ClipboardManager, const std::string&> m_releaseOwnershipSlot;
    KvrUtils::CSlot<ClipboardManager, const std::string&, const std::string&> m_broadcastFilterSlot;
    KvrUtils::CSlot<ClipboardManager> m_enableEventsSlot;
    KvrUtils::CSlot<ClipboardManager> m_disableEventsSlot;
    KvrUtils::CSlot<ClipboardManager> m_createLocalClipboardSlot;

    // Class-wide mutex.
    std::vector<IClipboardPtr> m_remoteEnds;
    IClipboard* m_owner = nullptr;
    IClipboard* m_requester = nullptr;
    IClipboard* m_renderTarget = nullptr;

    // Instance mutex.
    std::mutex m_mutex;
    IClipboardPtr m_localEnd;
    bool m_eventsEnabled = false;
    LocalFactory m_localFactory = nullptr;

    const bool m_proxyUseAvailable;

    // The ends' data slots, under their own mutex, taken last.
    std::mutex m_dataSlotsMutex;
    std::map<IClipboard*, std::unique_ptr<ClipboardDataSlot>> m_dataSlots;
};

} // namespace KvrClipboard
