/*
 * Checks how a colour picker splits a text of the form 0xAARRGGBB into a slider percent, shown
 * colour digits and a coloured box, and how value() joins them again. Each test loads a picker
 * through setValue, and some then move the slider or click the box. A loaded value has to stay
 * silent, while a slider move or a chosen colour has to emit colorUpdated once. The dialog is
 * scripted, so a click returns at once with a prepared answer.
 */
#include "configurator/ColorPicker.h"

#include "ScriptedEditorDialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include "QtTextPrinting.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ConfigApp::ColorPicker;

struct LoadCase
{
    const char* text;
    const char* value; // value() right after setValue
    // Whole percent of 255, from 0 to 100.
    int percent;       // slider position and label
    const char* shown; // "#" and the colour digits
};

TEST(ColorPickerTest, ALoadedValueShowsItsColourAndKeepsWhatAWholePercentReproduces)
{
    // An opacity survives loading when its percent rounds back to the same byte: 0x80 is 128, or
    // 50.2 percent, shown as 50, and half of 255 is 127.5, which rounds up to 128 again.
    const LoadCase cases[] = {
        // Empty: red at a third; 0x55 is not a whole percent and becomes 0x54.
        {"", "0x54ff0000", 33, "#ff0000"},
        {"0x80b40000", "0x80b40000", 50, "#b40000"},
        // Opaque: the slider does not move, so the digits keep their case.
        {"0xFFAbCdEf", "0xFFAbCdEf", 100, "#AbCdEf"},
        {"0x00123456", "0x00123456", 0, "#123456"},
        // Unreadable opacity counts as transparent.
        {"0xzz123456", "0x00123456", 0, "#123456"},
        // A shorter number has the leading digits 0.
        {"0x0", "0x00000000", 0, "#000000"},
        {"0xff00", "0x0000ff00", 0, "#00ff00"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A new picker for each row, because the opaque row depends on where the slider stands
        // before any value is loaded.
        ColorPicker picker;
        picker.setValue(QString::fromLatin1(c.text));
        EXPECT_EQ(picker.value(), QString::fromLatin1(c.value));
        EXPECT_EQ(picker.alphaSlider()->value(), c.percent);
        EXPECT_EQ(picker.alphaLabel()->text(), QStringLiteral("(%1)").arg(c.percent));
        EXPECT_EQ(picker.hexaColor()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(picker.colorBox()->styleSheet(),
                  QStringLiteral("background-color:") + QString::fromLatin1(c.shown));
    }
}

TEST(ColorPickerTest, AValueSetFromCodeReportsNothingAlsoWhenTheSliderMoves)
{
    ColorPicker picker;
    picker.setValue(QStringLiteral("0x80b40000"));
    QSignalSpy updated(&picker, &ColorPicker::colorUpdated);
    // Takes the slider from 50 to 0, so a report passed on from the slider's own change would be
    // counted.
    picker.setValue(QStringLiteral("0x0"));
    EXPECT_EQ(picker.alphaSlider()->value(), 0);
    EXPECT_EQ(picker.value(), QStringLiteral("0x00000000"));
    EXPECT_EQ(updated.count(), 0);
}

TEST(ColorPickerTest, TheSliderSetsTheOpacityInLowerCaseDigitsAndReportsEachMove)
{
    const struct
    {
        int percent;
        const char* value;
    } cases[] = {{100, "0xffb40000"}, {0, "0x00b40000"}, {5, "0x0db40000"}, {50, "0x80b40000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        ColorPicker picker;
        // 0x2B is about 17 percent, which none of the rows uses, so each row really moves the
        // slider. For 5 percent the byte is 12.75, rounded to 13 or 0x0d.
        picker.setValue(QStringLiteral("0x2Bb40000"));
        QSignalSpy updated(&picker, &ColorPicker::colorUpdated);
        picker.alphaSlider()->setValue(c.percent);
        EXPECT_EQ(picker.value(), QString::fromLatin1(c.value));
        EXPECT_EQ(picker.alphaLabel()->text(), QStringLiteral("(%1)").arg(c.percent));
        EXPECT_EQ(updated.count(), 1);
    }
}

TEST(ColorPickerTest, AColourChosenInTheDialogKeepsTheOpacityAndComesInLowerCase)
{
    auto dialogs = std::make_shared<QxTest::ScriptedEditorDialogs>();
    ColorPicker picker;
    picker.setDialogs(dialogs);
    picker.setValue(QStringLiteral("0x80B40000"));
    QSignalSpy updated(&picker, &ColorPicker::colorUpdated);

    dialogs->colorAnswer = QColor(QStringLiteral("#1A2B3C"));
    QTest::mouseClick(picker.colorBox(), Qt::LeftButton);
    EXPECT_EQ(dialogs->colorCalls, 1);
    // This QColor is opaque and the comparison includes alpha, so the dialog must be given the
    // colour without the 0x80 opacity.
    EXPECT_EQ(dialogs->colorInitial, QColor(0xb4, 0, 0));
    EXPECT_EQ(dialogs->colorTitle, QStringLiteral("Select Color"));
    EXPECT_EQ(picker.value(), QStringLiteral("0x801a2b3c"));
    EXPECT_EQ(picker.hexaColor()->text(), QStringLiteral("#1a2b3c"));
    EXPECT_EQ(updated.count(), 1);

    // Cancelled: nothing changes, nothing is reported.
    dialogs->colorAnswer = QColor();
    QTest::mouseClick(picker.colorBox(), Qt::LeftButton);
    EXPECT_EQ(dialogs->colorCalls, 2);
    EXPECT_EQ(picker.value(), QStringLiteral("0x801a2b3c"));
    EXPECT_EQ(updated.count(), 1);
}

} // namespace
