// The display window's settings panel holding the settings form of the main
// window: a form laid out for a place of its own (a fixed least size, a
// central widget and the widget holding its layout each laid at the form's
// whole size) takes the panel's size below the band at its top, and goes back
// to its own parent as it was.
#include "display/DisplayViewSettings.h"

#include <QHBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(DisplayViewSettingsTest, HeldPagesTakeThePanelBelowTheBandAndGoBackAsTheyWere)
{
    QWidget home;
    auto* form = new QWidget(&home);
    form->setMinimumSize(697, 500);
    form->setGeometry(0, 45, 700, 600);
    auto* central = new QWidget(form);
    central->setGeometry(0, 0, 697, 500);
    auto* holder = new QWidget(central);
    holder->setGeometry(0, 0, 697, 500);
    auto* menu = new QWidget;
    (new QHBoxLayout(holder))->addWidget(menu);
    // Placed elsewhere in the central widget: left where it is.
    auto* aside = new QWidget(central);
    aside->setGeometry(10, 20, 50, 60);

    Receiver::DisplayViewSettings panel(nullptr);
    const QSize panelSize = panel.contentWidget()->size();
    ASSERT_EQ(panelSize, QSize(700, 450));
    const QSize below(panelSize.width(), panelSize.height() - 24);
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE(time == 0 ? "taken" : "taken again while held");
        panel.hold(form, 24);
        EXPECT_EQ(form->parentWidget(), panel.contentWidget());
        EXPECT_EQ(form->geometry(), QRect(QPoint(0, 24), below));
        EXPECT_EQ(central->geometry(), QRect(QPoint(0, 0), below));
        EXPECT_EQ(holder->geometry(), QRect(QPoint(0, 0), below));
        EXPECT_EQ(aside->geometry(), QRect(10, 20, 50, 60));
        EXPECT_EQ(menu->parentWidget(), holder);
    }

    panel.giveBack();
    EXPECT_EQ(form->parentWidget(), &home);
    EXPECT_EQ(form->geometry(), QRect(0, 45, 700, 600));
    EXPECT_EQ(form->minimumSize(), QSize(697, 500));
    EXPECT_EQ(central->geometry(), QRect(0, 0, 697, 500));
    EXPECT_EQ(holder->geometry(), QRect(0, 0, 697, 500));
    EXPECT_EQ(panel.heldPages(), nullptr);
    // Nothing held: nothing to give back.
    panel.giveBack();
    EXPECT_EQ(form->parentWidget(), &home);
}

} // namespace
