/*
 * Loads the gesture mapping into list rows and turns the rows' signals into edits of it. Entries
 * pass from m_reader to m_entries, and makeItemData() joins each with a title and icon name from
 * m_descriptions before it becomes a row. Edits pass through m_recorder: edit and erase replace it
 * with one for their gesture, while the key, sticky, cancel and save slots carry no gesture and
 * act on the current recorder. That makes the order of signals matter: a row's edit signal has to
 * come before those of its editing window.
 */
#include "gestures/ui/GestureTranslationController.h"

#include "gestures/config/ActionReader.h"
#include "gestures/config/ActionRecorder.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "gestures/ui/IGestureSettingsHost.h"

#include <QListWidget>
#include <QListWidgetItem>

namespace Receiver {

GestureTranslationController::GestureTranslationController(IGestureSettingsHost* host,
                                                           Utilities::Win32KeyboardProcess* keyboard)
    : QObject(nullptr), m_host(host), m_list(host->gestureListWidget()), m_keyboard(keyboard)
{
    m_reader = std::make_shared<ActionReader>();
    // A placeholder keeps m_recorder non-null, so that a slot running before the first edit still
    // has an object to call.
    m_recorder = std::make_shared<ActionRecorder>("Empty", 0);
    // The descriptions must be in place before the list is filled, because makeItemData() looks
    // them up for each row.
    fillGestureDescriptions();
    populateList();
}

GestureTranslationController::~GestureTranslationController() = default;

void GestureTranslationController::fillGestureDescriptions()
{
    addGestureDescription("1 finger press", "1-press", 1, "Press");
    addGestureDescription("1 finger swipe left", "1-swipe-left", 1, "SwipeLeft");
    addGestureDescription("1 finger swipe right", "1-swipe-right", 1, "SwipeRight");
    addGestureDescription("1 finger swipe down", "1-swipe-down", 1, "SwipeDown");
    addGestureDescription("1 finger swipe up", "1-swipe-up", 1, "SwipeUp");
    addGestureDescription("3 finger tap", "3-tap", 3, "Tap");
    addGestureDescription("3 finger press", "3-press", 3, "Press");
    addGestureDescription("4 finger press", "4-press", 4, "Press");
}

void GestureTranslationController::addGestureDescription(const std::string& title,
                                                         const std::string& iconName, int numberOfFingers,
                                                         const std::string& gestureType)
{
    // A second description for the same type and finger count would replace the first.
    m_descriptions[GestureKey(gestureType, numberOfFingers)] = Description(title, iconName);
}

GestureTranslationController::Description
GestureTranslationController::findGestureDescription(const std::string& gestureType, int numberOfFingers)
{
    // operator[] inserts an empty pair for an unknown key, so a mapped gesture without a
    // description still gets a row, with an empty title and icon name.
    return m_descriptions[GestureKey(gestureType, numberOfFingers)];
}

void GestureTranslationController::reloadTranslations()
{
    m_reader = std::make_shared<ActionReader>();
    m_entries = m_reader->gestureEntries();
}

void GestureTranslationController::populateList()
{
    // This only forgets the pointers. Items already in the widget have to go through clearList()
    // first, as in refreshList(), or they would stay there untracked.
    m_listItems.clear();
    reloadTranslations();
    int rowIndex = 0;
    for (const GestureActionEntry& entry : m_entries)
        addItem(entry, rowIndex++);
}

void GestureTranslationController::clearList()
{
    for (QListWidgetItem* item : m_listItems) {
        // Taking the widget off the item makes Qt dispose of the row with deleteLater(), so a row
        // whose own signal started the rebuild outlives that signal. Deleting the item then also
        // removes it from the list widget.
        m_list->setItemWidget(item, nullptr);
        delete item;
    }
    m_listItems.clear();
}

void GestureTranslationController::addItem(const GestureActionEntry& entry, int rowIndex)
{
    auto* row = new GestureTranslationItem(m_list, makeItemData(entry, rowIndex), m_keyboard);
    connect(row, &GestureTranslationItem::editAction, this, &GestureTranslationController::onEditAction);
    connect(row, &GestureTranslationItem::clearAction, this, &GestureTranslationController::onClearAction);
    connect(row, &GestureTranslationItem::clearFromEditingWindow, this,
            &GestureTranslationController::onClearFromEditingWindow);
    connect(row, &GestureTranslationItem::saveAction, this, &GestureTranslationController::onSaveAction);
    connect(row, &GestureTranslationItem::cancelAction, this, &GestureTranslationController::onCancelAction);
    connect(row, &GestureTranslationItem::stickyChanged, this,
            &GestureTranslationController::onStickyChanged);
    connect(row, &GestureTranslationItem::keyUpdated, this, &GestureTranslationController::onKeyUpdated);

    auto* item = new QListWidgetItem();
    m_listItems.append(item);
    // The item has no text or icon to give it a height, so it takes the size that the row set for
    // itself.
    item->setSizeHint(row->size());
    m_list->insertItem(m_list->count(), item);
    // The item must already be in the list for this to work. From here on the list widget owns the
    // row.
    m_list->setItemWidget(item, row);
}

GestureTranslationData GestureTranslationController::makeItemData(const GestureActionEntry& entry,
                                                                  int rowIndex)
{
    GestureTranslationData data;
    data.gestureType = entry.gestureType;
    data.numberOfFingers = entry.numberOfFingers;
    data.isSticky = entry.isToggleable != 0;
    data.keyCodes = entry.pressedKeys;
    data.actionName = entry.actionName;
    const Description description = findGestureDescription(entry.gestureType, entry.numberOfFingers);
    data.title = description.first;
    data.iconName = description.second;
    data.rowIndex = rowIndex;
    return data;
}

void GestureTranslationController::refreshList()
{
    // Directly connected listeners run before the rows are replaced, so listItems() still holds
    // the old items for them.
    Q_EMIT gestureMappingUpdated();
    clearList();
    populateList();
}

void GestureTranslationController::onEditAction(std::string gestureType, int numberOfFingers)
{
    // This recorder stays current for the key, sticky, cancel and save slots until the next edit
    // or erase replaces it.
    m_recorder = std::make_shared<ActionRecorder>(gestureType, numberOfFingers);
    m_recorder->beginEdit();
}

void GestureTranslationController::onClearAction(std::string gestureType, int numberOfFingers,
                                                 std::string actionName)
{
    m_recorder = std::make_shared<ActionRecorder>(gestureType, numberOfFingers);
    m_recorder->clearAction(actionName);
    refreshList();
}

void GestureTranslationController::onClearFromEditingWindow()
{
    // The list is not refreshed here, so the row keeps showing its keys until a save.
    m_recorder->clearKeyEvents();
}

void GestureTranslationController::onCancelAction()
{
    m_recorder->cancelEdit();
}

void GestureTranslationController::onSaveAction()
{
    // Saving has to come first, because refreshList() reads the mapping again to build the new
    // rows.
    m_recorder->save();
    refreshList();
}

void GestureTranslationController::onKeyUpdated(int code, bool pressed)
{
    m_recorder->addKeyEvent(code, pressed);
}

void GestureTranslationController::onStickyChanged(bool sticky)
{
    m_recorder->setSticky(sticky);
}

} // namespace Receiver

#include "moc_GestureTranslationController.cpp"
