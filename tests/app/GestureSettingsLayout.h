#pragma once
// The receiver program's gesture settings laid out in the test process, for
// the end-to-end tests: the main window open on its Gestures page with the
// rows the gesture list shows for the given actions, and the editing window
// in its frame, as the program lays them out, none of them shown on the
// screen. They give click positions in the program's windows and the
// pictures the program's windows must show. Their on-screen keyboard
// launcher finds no program, so they start none.
#include "MainWindowLayout.h"

#include "gestures/ui/EditingGestureWindow.h"
#include "gestures/ui/GestureTranslationData.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "ui/KvMainWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QString>

#include <string>
#include <vector>

namespace QxAppTest {

// One gesture of the default mapping file, with the title and icon of its
// row in the settings page, in the file's order.
struct GestureRow
{
    std::string type;
    int fingers;
    std::string title;
    std::string icon;
};

inline const std::vector<GestureRow>& defaultGestureRows()
{
    static const std::vector<GestureRow> rows = {
        {"Press", 1, "1 finger press", "1-press"},
        {"SwipeLeft", 1, "1 finger swipe left", "1-swipe-left"},
        {"SwipeRight", 1, "1 finger swipe right", "1-swipe-right"},
        {"SwipeDown", 1, "1 finger swipe down", "1-swipe-down"},
        {"SwipeUp", 1, "1 finger swipe up", "1-swipe-up"},
        {"Tap", 3, "3 finger tap", "3-tap"},
        {"Press", 3, "3 finger press", "3-press"},
        {"Press", 4, "4 finger press", "4-press"},
    };
    return rows;
}

// The row of the three-finger tap.
constexpr int kThreeFingerTapRow = 5;

// An on-screen keyboard launcher that finds no keyboard program.
inline Utilities::Win32KeyboardProcess& noOnScreenKeyboard()
{
    static Utilities::Win32KeyboardProcess launcher("qx-test-no-on-screen-keyboard");
    return launcher;
}

// A grab of the place of a widget laid out in a window, as the screen shows
// it in 32-bit colour.
inline QImage grabOf(QWidget& window, const QRect& place)
{
    return window.grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the screen shows of the place in the X window.
inline QImage screenGrabOf(WId window, const QRect& place)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(window, place.x(), place.y(), place.width(), place.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The main window open on its Gestures page, whose list shows one row per
// default gesture; keys gives the key codes of each row's action (a row
// without keys reads "Not in use").
class LaidOutGesturePage
{
public:
    explicit LaidOutGesturePage(const std::vector<std::vector<int>>& keys)
    {
        QMetaObject::invokeMethod(laidOut.form, "optionsClicked");
        menuEntry = laidOut.form->optionsWindow()->findChild<QPushButton*>(QStringLiteral("settingsButton7"));
        list = laidOut.form->optionsWindow()->findChild<QListWidget*>(QStringLiteral("gestureList"));
        // ok() tells the test when the page is missing.
        if (menuEntry && list)
            showRows(keys);
    }

    // Opens the Gestures page and lays out one row per default gesture.
    void showRows(const std::vector<std::vector<int>>& keys)
    {
        // The touch user interface shows the Gestures entry.
        menuEntry->show();
        LaidOutMainWindow::settle();
        menuEntry->click();
        const std::vector<GestureRow>& gestures = defaultGestureRows();
        for (size_t i = 0; i < gestures.size(); ++i) {
            Receiver::GestureTranslationData data;
            data.gestureType = gestures[i].type;
            data.numberOfFingers = gestures[i].fingers;
            data.keyCodes = i < keys.size() ? keys[i] : std::vector<int>();
            data.actionName = data.keyCodes.empty() ? "Empty" : "Action1";
            data.iconName = gestures[i].icon;
            data.title = gestures[i].title;
            data.rowIndex = static_cast<int>(i);
            auto* row = new Receiver::GestureTranslationItem(list, data, &noOnScreenKeyboard());
            auto* item = new QListWidgetItem();
            item->setSizeHint(row->size());
            list->insertItem(list->count(), item);
            list->setItemWidget(item, row);
            rows.push_back(row);
        }
        LaidOutMainWindow::settle();
    }

    bool ok() const { return menuEntry && list && rows.size() == defaultGestureRows().size(); }

    // The place in the main window of a widget of the form.
    QRect placeOf(const QWidget* widget) const { return laidOut.placeOf(widget); }
    template <class Widget> Widget* inRow(int row, const char* name) const
    {
        return rows[static_cast<size_t>(row)]->findChild<Widget*>(QString::fromLatin1(name));
    }
    // The rows as the list shows them, without its frame and scroll bar.
    QRect rowsPlace() const { return placeOf(list->viewport()); }
    QRect keysPlace(int row) const { return placeOf(inRow<QWidget>(row, "keystrokeContainer")); }
    QPoint menuEntryCentre() const { return placeOf(menuEntry).center(); }
    QPoint editButtonCentre(int row) const { return placeOf(inRow<QPushButton>(row, "editPB")).center(); }

    QImage expected(const QRect& place) { return grabOf(laidOut.window, place); }

    LaidOutMainWindow laidOut;
    QPushButton* menuEntry = nullptr;
    QListWidget* list = nullptr;
    std::vector<Receiver::GestureTranslationItem*> rows;
};

// The editing window of a row in its frame, as the row opens it.
class LaidOutEditingWindow
{
public:
    LaidOutEditingWindow(const LaidOutGesturePage& page, int row)
    {
        frame.setAttribute(Qt::WA_DeleteOnClose, false);
        frame.setAttribute(Qt::WA_DontShowOnScreen);
        const auto* icon = page.inRow<QLabel>(row, "gestureIcon");
        window = new Receiver::EditingGestureWindow(
            &frame, icon ? icon->styleSheet() : QString(),
            QString::fromStdString(defaultGestureRows()[static_cast<size_t>(row)].title),
            &noOnScreenKeyboard());
        frame.setTitle(QStringLiteral("Set custom action"));
        frame.setMaximumContentSize(window->size());
        frame.scrollArea->setWidget(window);
        frame.show();
        LaidOutMainWindow::settle();
    }

    template <class Widget> Widget* find(const char* name) const
    {
        return window->findChild<Widget*>(QString::fromLatin1(name));
    }
    // The place in the frame of a widget of the editing window.
    QRect placeOf(const QWidget* widget) const
    {
        return QRect(widget->mapTo(&frame, QPoint(0, 0)), widget->size());
    }
    QRect placeOf(const char* name) const { return placeOf(find<QWidget>(name)); }

    // The key field as it reads with the text.
    QImage keyFieldShowing(const QString& text)
    {
        auto* field = find<QLineEdit>("keystrokesLE");
        if (!field)
            return QImage();
        field->setText(text);
        LaidOutMainWindow::settle();
        return grabOf(frame, placeOf(field));
    }

    KvMainWindow frame;
    Receiver::EditingGestureWindow* window = nullptr;
};

} // namespace QxAppTest
