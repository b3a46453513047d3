/*
 * Checks that the quality pop-up starts at 100 on a scale of 0 to 100, keeps itself open and
 * focused when its inner slider is clicked into, and hides once another widget of the window takes
 * the focus.
 */
#include "display/QualitySlider.h"

#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <gtest/gtest.h>

using Receiver::QualitySlider;

TEST(QualitySlider, StartsAtFullQualityAndHidesWhenFocusLeavesIt)
{
    QWidget window;
    window.resize(800, 500);
    // Both children belong to the window, which deletes them when the test ends.
    auto* elsewhere = new QLineEdit(&window);
    auto* slider = new QualitySlider(&window);
    slider->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(100, slider->horizontalSlider->value());
    EXPECT_EQ(0, slider->horizontalSlider->minimum());
    EXPECT_EQ(100, slider->horizontalSlider->maximum());
    window.show();
    QApplication::setActiveWindow(&window);
    // Widgets gain focus just in an active window, so the checks below mean nothing without
    // activation.
    if (QApplication::activeWindow() != &window)
        GTEST_SKIP() << "the platform does not activate windows on request";

    // Focus moving onto the slider keeps the pop-up open and takes focus back.
    slider->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    slider->horizontalSlider->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(slider->isVisible());
    EXPECT_TRUE(slider->hasFocus());

    // Anywhere else in the window hides it.
    elsewhere->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(slider->isVisible());
}
