#pragma once
// One row of the settings page's gesture list: the gesture's icon and title,
// the key names of its action (or "Not in use"), a Sticky tag for a
// toggleable action, and the edit and erase buttons. Key names that do not
// fit are left out and a "..." label, whose tool tip names every key, shows
// instead. Edit reports the gesture and opens the editing window in a modal
// frame titled "Set custom action"; the editing window's signals are relayed
// as the row's own. Erase reports the gesture and its action. The row stores
// nothing: the list's controller does. GUI thread only.
#include "gestures/ui/GestureTranslationData.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class KvMainWindow;
class QLabel;
class QListWidget;
class QPushButton;

namespace Utilities {
class Win32KeyboardProcess;
}

namespace Receiver {

class EditingGestureWindow;

class GestureTranslationItem : public QWidget
{
    Q_OBJECT
public:
    // Made without a parent: the list widget takes the row over when it
    // becomes an item's widget. keyboard: the on-screen keyboard launcher
    // for the editing window; null is the program's one.
    GestureTranslationItem(QListWidget* list, GestureTranslationData data,
                           Utilities::Win32KeyboardProcess* keyboard = nullptr);
    ~GestureTranslationItem() override;

    // The labels made in the key container (names and "+"), in order.
    const QList<QLabel*>& keyLabels() const { return m_keyLabels; }
    // The frame of the editing window this row opened last, while it exists.
    KvMainWindow* editingFrame() const;

Q_SIGNALS:
    void editAction(std::string gestureType, int numberOfFingers);
    void clearAction(std::string gestureType, int numberOfFingers, std::string actionName);
    void cancelAction();
    void clearFromEditingWindow();
    void saveAction();
    void keyUpdated(int code, bool pressed);
    void stickyChanged(bool sticky);

private Q_SLOTS:
    void onEditClicked();
    void onClearClicked();

private:
    void buildForm();
    void setTranslation(const GestureTranslationData& data);
    void initAppearance();
    void updateIcon();
    void showKeystrokes();
    void addKeyName(const QString& name);
    QLabel* addKeyLabel(const QString& text);
    QPoint nextLabelPosition() const;
    bool lastLabelOverflows() const;
    void appendToToolTip(const QString& name);
    void showNotInUse();
    void openEditingWindow();
    void connectEditingWindow(EditingGestureWindow* window);
    void showEditingWindow(KvMainWindow* frame, EditingGestureWindow* window);

    QListWidget* m_list;
    Utilities::Win32KeyboardProcess* m_keyboard;

    // The form.
    QWidget* m_itemBackground = nullptr;
    QLabel* m_gestureIcon = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_keystrokeContainer = nullptr;
    QLabel* m_stickyTL = nullptr;
    QLabel* m_emptyTL = nullptr;
    QLabel* m_moreTL = nullptr;
    QPushButton* m_editPB = nullptr;
    QPushButton* m_erasePB = nullptr;

    // The row's gesture and action.
    QString m_gestureType;
    int m_numberOfFingers = 0;
    bool m_isSticky = false;
    std::vector<int> m_keyCodes;
    QString m_actionName;
    QString m_iconName;
    QString m_titleText;
    int m_rowIndex = 0;

    QList<QLabel*> m_keyLabels;
    int m_nextX = 0;
    QString m_toolTipText;
    bool m_fits = true;
    QPointer<KvMainWindow> m_frame;
};

} // namespace Receiver
