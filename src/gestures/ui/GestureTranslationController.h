#pragma once
// Fills the settings page's gesture list from the user's gesture-to-action
// mapping, one row per gesture, and carries out what the user does in it:
// the editing steps of a row go to an action recorder for that gesture;
// Save and erase store through the recorder, then gestureMappingUpdated()
// is emitted and the list is rebuilt from the stored mapping. Cancel stores
// nothing and leaves the list as it is. The window that hosts the list
// creates one controller when the touch user interface is in use and relays
// gestureMappingUpdated(). GUI thread only.
//
//   auto* list = new GestureTranslationController(host);
//   connect(list, &GestureTranslationController::gestureMappingUpdated, ...);
#include "gestures/config/GestureActionEntry.h"
#include "gestures/ui/GestureTranslationData.h"

#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;

namespace Utilities {
class Win32KeyboardProcess;
}

namespace Receiver {

class ActionReader;
class ActionRecorder;
class IGestureSettingsHost;

class GestureTranslationController : public QObject
{
    Q_OBJECT
public:
    // host: the window whose list widget is filled (never owned; it must
    // outlive the controller). keyboard: the on-screen keyboard launcher of
    // the editing windows; null is the program's one.
    explicit GestureTranslationController(IGestureSettingsHost* host,
                                          Utilities::Win32KeyboardProcess* keyboard = nullptr);
    ~GestureTranslationController() override;

    // The list items inserted for the current rows, in row order.
    const QList<QListWidgetItem*>& listItems() const { return m_listItems; }

Q_SIGNALS:
    void gestureMappingUpdated();

public Q_SLOTS:
    void onEditAction(std::string gestureType, int numberOfFingers);
    void onClearAction(std::string gestureType, int numberOfFingers, std::string actionName);
    void onClearFromEditingWindow();
    void onCancelAction();
    void onSaveAction();
    void onKeyUpdated(int code, bool pressed);
    void onStickyChanged(bool sticky);

private:
    // Title and icon name of a gesture.
    typedef std::pair<std::string, std::string> Description;
    // Gesture type and number of fingers.
    typedef std::pair<std::string, int> GestureKey;

    void fillGestureDescriptions();
    void addGestureDescription(const std::string& title, const std::string& iconName, int numberOfFingers,
                               const std::string& gestureType);
    Description findGestureDescription(const std::string& gestureType, int numberOfFingers);
    void reloadTranslations();
    void populateList();
    void clearList();
    void addItem(const GestureActionEntry& entry, int rowIndex);
    GestureTranslationData makeItemData(const GestureActionEntry& entry, int rowIndex);
    void refreshList();

    IGestureSettingsHost* m_host;
    QListWidget* m_list;
    Utilities::Win32KeyboardProcess* m_keyboard;
    std::map<GestureKey, Description> m_descriptions;
    QList<QListWidgetItem*> m_listItems;
    std::shared_ptr<ActionReader> m_reader;
    std::shared_ptr<ActionRecorder> m_recorder;
    std::vector<GestureActionEntry> m_entries;
};

} // namespace Receiver
