/*
 * Keeps the gestures, the actions and the links between them in memory, behind one shared mutex.
 * Links are pairs of names, so finding a gesture's action takes two lookups: gesture name to
 * action name, then action name to record. The lists are filled from the storage during
 * construction and go back to it only through save; edits in between stay in memory. Queries of
 * the lists lock shared and return copies, edits lock exclusively. The lock is not recursive, so a
 * method that needs another locking method calls it while holding no lock.
 */
#include "gestures/config/GestureToActionMappingFacade.h"

#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

namespace Receiver {

namespace {

#ifndef NDEBUG
// The mappings whose lock this thread holds. The lock is not recursive:
// taking it a second time on one thread would hang or break it, so a
// debug build stops at the second attempt instead.
thread_local std::vector<const void*> t_heldMappingLocks;
#endif

// Marks the lock of one mapping as held by this thread for its lifetime.
class MappingLockReentryCheck
{
public:
    explicit MappingLockReentryCheck(const void* owner) : m_owner(owner)
    {
#ifndef NDEBUG
        assert(std::find(t_heldMappingLocks.begin(), t_heldMappingLocks.end(), m_owner) ==
                   t_heldMappingLocks.end() &&
               "GestureToActionMappingFacade: lock re-entered on one thread");
        // A list and not a flag, because one thread may hold the locks of several mappings at
        // once; only the same owner twice is refused.
        t_heldMappingLocks.push_back(m_owner);
#endif
    }
    ~MappingLockReentryCheck()
    {
#ifndef NDEBUG
        t_heldMappingLocks.erase(std::find(t_heldMappingLocks.begin(), t_heldMappingLocks.end(), m_owner));
#endif
    }
    // A copy would remove the owner's mark a second time on destruction.
    MappingLockReentryCheck(const MappingLockReentryCheck&) = delete;
    MappingLockReentryCheck& operator=(const MappingLockReentryCheck&) = delete;

private:
    const void* m_owner;
};

// The lock held shared (std::shared_lock) or exclusively (std::unique_lock);
// the re-entry check comes first, so a second attempt is caught before it
// waits.
template <typename Lock> class MappingHold
{
public:
    MappingHold(std::shared_mutex& lock, const void* owner) : m_check(owner), m_lock(lock) {}

private:
    // Declaration order matters: members are initialised top down and destroyed bottom up, so the
    // check runs before the wait and the mark goes only after the unlock.
    MappingLockReentryCheck m_check;
    Lock m_lock;
};

typedef MappingHold<std::shared_lock<std::shared_mutex>> MappingReadHold;
typedef MappingHold<std::unique_lock<std::shared_mutex>> MappingWriteHold;

// The first record of that name; Records may be a const list.
template <typename Records> auto findByName(Records& records, const std::string& name)
{
    // The iterator points into the caller's list, so it is good only while the lock is held and
    // nothing is inserted or erased. With duplicate names the later records are not reached.
    return std::find_if(records.begin(), records.end(),
                        [&name](const auto& record) { return record.name == name; });
}

} // namespace

GestureToActionMappingFacade::GestureToActionMappingFacade()
{
    QX_LOG_DEBUG("GestureToActionMappingFacade - ctor ");
    m_storage = std::make_shared<GestureToActionStorage>();
    initializeMappings();
    logMappings();
}

// The storage may be null: the lists then start empty, and both reset and save do nothing with it.
GestureToActionMappingFacade::GestureToActionMappingFacade(std::shared_ptr<GestureToActionStorage> storage)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade - ctor ");
    m_storage = std::move(storage);
    initializeMappings();
    logMappings();
}

GestureToActionMappingFacade::~GestureToActionMappingFacade()
{
    QX_LOG_DEBUG("GestureToActionMappingFacade - dtor ");
}

void GestureToActionMappingFacade::createIfAbsent()
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // Checked first because the constructor reads the configuration file before create is even
    // entered.
    if (registry->contains(zindraName()))
        return;
    try {
        create(new GestureToActionMappingFacade);
    } catch (const Zindra::RegistryNotFoundException&) {
        // Another maker came first; its mapping serves.
        if (!registry->contains(zindraName()))
            throw;
    }
}

void GestureToActionMappingFacade::initializeMappings()
{
    // Runs before the object is registered: no one else sees the
    // collections yet, and no lock is taken here.
    const std::shared_ptr<TouchPreference> preference =
        Zindra::ZindraRegistry::instance()->get<TouchPreference>();
    // With touch off or no preference registered the lists stay empty. save writes nothing while
    // there are no gestures, so the user's file is not replaced by an empty one.
    if (!preference || !preference->isTouchEnabled())
        return;
    if (!m_storage)
        return;
    // Only a thrown std::string leads to the defaults; an exception of another type leaves the
    // constructor.
    try {
        m_storage->readConfigFile(m_gestures, m_actions, m_mappings);
    } catch (const std::string&) {
        QX_LOG_DEBUG("GestureToActionMappingFacade::initializeMappings - problem initializing data from the "
                     "XML. Resetting to defaults.");
        m_storage->resetMappingsToDefaults(m_gestures, m_actions, m_mappings);
        return;
    }
    // Takes the lock itself, which works because this method holds none.
    cleanUpOrphanedMappings();
}

void GestureToActionMappingFacade::logMappings() const
{
    MappingReadHold hold(m_lock, this);
    QX_LOG_DEBUG("GestureToActionMappingFacade::logMappings - found " << m_gestures.size() << " gestures, "
                                                                      << m_actions.size() << " actions and "
                                                                      << m_mappings.size() << " mappings.");
    for (const Mappings::value_type& mapping : m_mappings) {
        const auto gesture = findByName(m_gestures, mapping.first);
        if (gesture == m_gestures.end())
            continue;
        const auto action = findByName(m_actions, mapping.second);
        QX_LOG_DEBUG("GestureToActionMappingFacade::logMappings - "
                     << gesture->name << " gesture mapped to "
                     << (action == m_actions.end() ? std::string() : action->name));
    }
}

std::vector<Gesture> GestureToActionMappingFacade::listGestures() const
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::listGestures");
    MappingReadHold hold(m_lock, this);
    // The copy is made before hold is destroyed, so the caller gets a consistent list that later
    // edits do not change.
    return m_gestures;
}

std::vector<Action> GestureToActionMappingFacade::listActions() const
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::listActions");
    MappingReadHold hold(m_lock, this);
    return m_actions;
}

GestureToActionMappingFacade::Mappings GestureToActionMappingFacade::listMappings() const
{
    MappingReadHold hold(m_lock, this);
    return m_mappings;
}

Gesture GestureToActionMappingFacade::getGesture(const std::string& name) const
{
    MappingReadHold hold(m_lock, this);
    const auto gesture = findByName(m_gestures, name);
    return gesture == m_gestures.end() ? Gesture() : *gesture;
}

Gesture GestureToActionMappingFacade::getGestureByType(const std::string& type, int numberOfFingers) const
{
    MappingReadHold hold(m_lock, this);
    const auto gesture = std::find_if(m_gestures.begin(), m_gestures.end(), [&](const Gesture& candidate) {
        return candidate.type == type && candidate.numberOfFingers == numberOfFingers;
    });
    // An empty name marks a miss; ActionRecorder relies on it to keep its composed name.
    return gesture == m_gestures.end() ? Gesture() : *gesture;
}

Action GestureToActionMappingFacade::getAction(const std::string& name) const
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::getAction");
    MappingReadHold hold(m_lock, this);
    const auto action = findByName(m_actions, name);
    return action == m_actions.end() ? Action() : *action;
}

Action GestureToActionMappingFacade::getMappedAction(const std::string& gestureName) const
{
    MappingReadHold hold(m_lock, this);
    // With "3-Finger Tap" mapped to "Action4", the gesture name yields "Action4" and that name
    // yields the record. If either step fails the caller gets the empty action, unlike getAction,
    // which gives a default Action.
    const auto mapping = m_mappings.find(gestureName);
    if (mapping == m_mappings.end())
        return emptyAction();
    const auto action = findByName(m_actions, mapping->second);
    return action == m_actions.end() ? emptyAction() : *action;
}

bool GestureToActionMappingFacade::isActionToggleable(const std::string& name) const
{
    MappingReadHold hold(m_lock, this);
    const auto action = findByName(m_actions, name);
    return action != m_actions.end() && action->isToggleable;
}

std::vector<int> GestureToActionMappingFacade::getPressedKeys(const Action& action)
{
    std::vector<int> keys;
    for (const ActionEvent& event : action.eventSequence) {
        // Down 30, Down 48, Up 48, Up 30 gives {30, 48}. A key that goes down twice is listed
        // twice.
        if (event.state == "Down" && event.key != 0)
            keys.push_back(event.key);
    }
    return keys;
}

void GestureToActionMappingFacade::addAction(const Action& action)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::addAction");
    MappingWriteHold hold(m_lock, this);
    // Duplicates are not checked here: a second record of the same name would be hidden behind the
    // first, which is why ActionRecorder::save tries updateAction beforehand.
    m_actions.push_back(action);
}

bool GestureToActionMappingFacade::updateAction(const Action& action)
{
    MappingWriteHold hold(m_lock, this);
    const auto existing = findByName(m_actions, action.name);
    if (existing == m_actions.end())
        return false;
    existing->eventSequence = action.eventSequence;
    existing->isToggleable = action.isToggleable;
    return true;
}

void GestureToActionMappingFacade::addActionAndMapping(const std::string& gestureName, const Action& action)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::addActionAndMapping");
    MappingWriteHold hold(m_lock, this);
    // An existing action keeps its events and flag; new contents have to go through updateAction.
    if (findByName(m_actions, action.name) == m_actions.end())
        m_actions.push_back(action);
    // addMapping would request the lock this method already holds, hence the Locked variant.
    addMappingLocked(gestureName, action.name);
}

void GestureToActionMappingFacade::addMapping(const std::string& gestureName, const std::string& actionName)
{
    MappingWriteHold hold(m_lock, this);
    addMappingLocked(gestureName, actionName);
}

// The caller must hold the write lock. Both names must exist, or the mapping stays as it was.
void GestureToActionMappingFacade::addMappingLocked(const std::string& gestureName,
                                                    const std::string& actionName)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::addMapping");
    if (findByName(m_actions, actionName) == m_actions.end()) {
        QX_LOG_DEBUG("GestureToActionMappingFacade::addMapping - action does not exist: " << actionName);
        return;
    }
    if (findByName(m_gestures, gestureName) == m_gestures.end()) {
        QX_LOG_DEBUG("GestureToActionMappingFacade::addMapping - gesture does not exist: " << gestureName);
        return;
    }
    // Replaces an earlier mapping of the gesture: a gesture has at most one action, while one
    // action may serve several gestures.
    m_mappings[gestureName] = actionName;
}

void GestureToActionMappingFacade::renameAction(const std::string& oldName, const std::string& newName)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::renameAction");
    MappingWriteHold hold(m_lock, this);
    const auto action = findByName(m_actions, oldName);
    if (action == m_actions.end()) {
        QX_LOG_DEBUG("GestureToActionMappingFacade::renameAction - could not find action: " << oldName);
        return;
    }
    action->name = newName;
}

void GestureToActionMappingFacade::deleteAction(const std::string& name)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::deleteAction");
    // Done before the lock is taken, because this call locks for itself. Readers therefore see the
    // mappings go before the action does.
    deleteMappingsOfAction(name);
    MappingWriteHold hold(m_lock, this);
    const auto action = findByName(m_actions, name);
    if (action != m_actions.end())
        m_actions.erase(action);
}

void GestureToActionMappingFacade::deleteMapping(const std::string& gestureName)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::deleteMapping");
    MappingWriteHold hold(m_lock, this);
    m_mappings.erase(gestureName);
}

void GestureToActionMappingFacade::deleteMappingsOfAction(const std::string& actionName)
{
    QX_LOG_DEBUG("GestureToActionMappingFacade::deleteMapping");
    MappingWriteHold hold(m_lock, this);
    // erase invalidates the iterator it is given and returns the next one, so the loop advances by
    // itself only when nothing was erased.
    for (auto mapping = m_mappings.begin(); mapping != m_mappings.end();) {
        if (mapping->second == actionName)
            mapping = m_mappings.erase(mapping);
        else
            ++mapping;
    }
}

void GestureToActionMappingFacade::cleanUpOrphanedMappings()
{
    // Names are collected under the read lock and removed after it is released, because
    // deleteMappingsOfAction takes the write lock and erasing would upset the loop. Two gestures
    // naming the same missing action put it here twice; the second removal finds nothing.
    std::vector<std::string> orphanedActions;
    {
        MappingReadHold hold(m_lock, this);
        for (const Mappings::value_type& mapping : m_mappings) {
            if (findByName(m_actions, mapping.second) != m_actions.end())
                continue;
            QX_LOG_DEBUG("GestureToActionMappingFacade::cleanUpOrphanedMappings - action "
                         << mapping.second << " does not exist. Removing mappings that reference it");
            orphanedActions.push_back(mapping.second);
        }
    }
    for (const std::string& name : orphanedActions)
        deleteMappingsOfAction(name);
}

void GestureToActionMappingFacade::resetMappingsToDefaults()
{
    QX_LOG_INFO("GestureToActionMappingFacade::resetMappingsToDefaults");
    {
        // The block ends the write hold before cleanUpOrphanedMappings, which locks again.
        MappingWriteHold hold(m_lock, this);
        if (m_storage)
            m_storage->resetMappingsToDefaults(m_gestures, m_actions, m_mappings);
    }
    cleanUpOrphanedMappings();
}

void GestureToActionMappingFacade::save()
{
    // The shared lock lets other readers go on while edits wait, so the file shows one consistent
    // state.
    MappingReadHold hold(m_lock, this);
    if (m_gestures.empty() || !m_storage)
        return;
    m_storage->writeConfigFile(m_gestures, m_actions, m_mappings);
}

} // namespace Receiver
