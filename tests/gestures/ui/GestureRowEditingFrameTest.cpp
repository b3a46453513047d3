// The frame in which a gesture row opens the editing window, offscreen: the
// whole editing window shows in it, so the key field, Clear, the sticky box,
// Cancel and Save all lie in the frame's visible content.
#include "gestures/ui/GestureTranslationData.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "ui/KvMainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>

#include <cstdlib>

namespace {

// Widgets only: no display needed. Set before the test entry creates the
// application.
const int g_rowEditingFrameTestsRunOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

QRect placeIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST(GestureRowEditingFrame, ShowsTheWholeEditingWindowWithItsButtons)
{
    // A launcher that finds no keyboard program: none is started.
    Utilities::Win32KeyboardProcess noKeyboard("qx-test-no-on-screen-keyboard");
    QListWidget list;
    Receiver::GestureTranslationData data;
    data.gestureType = "Tap";
    data.numberOfFingers = 3;
    data.actionName = "Empty";
    data.iconName = "3-tap";
    data.title = "3 finger tap";
    data.rowIndex = 5;
    Receiver::GestureTranslationItem row(&list, data, &noKeyboard);
    auto* edit = row.findChild<QPushButton*>(QStringLiteral("editPB"));
    ASSERT_NE(edit, nullptr);
    edit->click();
    QPointer<KvMainWindow> frame = row.editingFrame();
    ASSERT_NE(frame, nullptr);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    QWidget* page = frame->scrollArea->widget();
    ASSERT_NE(page, nullptr);
    const QRect visible = placeIn(frame->scrollArea->viewport(), frame);
    for (const char* name : {"keystrokesLE", "clearPB", "stickyCB", "cancelPB", "savePB"}) {
        const QWidget* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(visible.contains(placeIn(widget, frame)))
            << name << " lies outside the frame's visible content";
    }
    EXPECT_EQ(frame->windowModality(), Qt::ApplicationModal);

    frame->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());
}

} // namespace
