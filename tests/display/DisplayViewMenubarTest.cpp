/*
 * Checks the menubar's button sets, heights and quality button, the strip that replaces it in a
 * borderless window, and the size of the settings panel. The tests set a mode or send an event and
 * read the widgets' public state, down to the style sheet where the font size is kept. The quality
 * text is the most involved part: it is shrunk to fit when the codec is lossless, and its enabled
 * state has to survive a change to virtual-mouse mode and back. The strip's checks depend on the
 * order of the mouse moves, because it decides by the position it stored last.
 */
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewMenubarBorderless.h"
#include "display/DisplayViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <gtest/gtest.h>

using Receiver::DisplayViewMenubar;
using Receiver::DisplayViewMenubarBorderless;

namespace {

// Reads the number between "font-size:" and the next "px", or gives -1 if the sheet sets no size.
// The label is 10 characters long, so for "font-size:12px" found at 0 the text taken starts at 10,
// is 12 - 0 - 10 = 2 long and gives 12.
int fontPixelSize(const QPushButton* button)
{
    const QString sheet = button->styleSheet();
    const int at = sheet.indexOf(QStringLiteral("font-size:"));
    return at < 0 ? -1 : sheet.mid(at + 10, sheet.indexOf(QStringLiteral("px"), at) - at - 10).toInt();
}

// Gives "Lossless" a text too long for the quality button.
class LongLossless : public QTranslator
{
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "DisplayViewWindow" && QByteArray(source) == "Lossless")
            return QStringLiteral("Verlustfreie Kompression ohne jede Einschränkung");
        // A null string tells Qt that there is no translation here, so other texts keep their
        // source wording.
        return QString();
    }
};

} // namespace

TEST(DisplayViewMenubar, TouchAndDesktopButtonSets)
{
    struct Case { bool touch; bool bordersShown; bool bigButtons; bool deskButtons; bool keyboardShown; };
    // The first row is the desktop set and the second the touch set. The minimize and close
    // buttons exist twice, and just one pair shows in each mode.
    const Case cases[] = {{false, true, false, true, false}, {true, false, true, false, true}};
    for (const Case& c : cases) {
        QWidget window;
        // Owned by the window, which deletes it at the end of each round.
        auto* menubar = new DisplayViewMenubar(&window);
        menubar->setTouchMode(c.touch);
        // isVisible() is true only if the parents are shown too, so the window has to be shown
        // before the buttons are asked.
        window.show();
        EXPECT_EQ(c.bordersShown, menubar->bordersPB->isVisible()) << c.touch;
        EXPECT_EQ(c.bigButtons, menubar->minimizePB->isVisible()) << c.touch;
        EXPECT_EQ(c.bigButtons, menubar->closePB->isVisible()) << c.touch;
        EXPECT_EQ(c.deskButtons, menubar->minimizePBDesk->isVisible()) << c.touch;
        EXPECT_EQ(c.deskButtons, menubar->closePBDesk->isVisible()) << c.touch;
        EXPECT_EQ(c.keyboardShown, menubar->keyboardPB->isVisible()) << c.touch;
        EXPECT_FALSE(menubar->workstationTL->isVisible());
        EXPECT_EQ(!c.touch, menubar->settingsPB->styleSheet().contains(QStringLiteral("settings-dv-active")));
        EXPECT_EQ(Qt::NoFocus, menubar->imgQualityTL->focusPolicy());
    }
}

TEST(DisplayViewMenubar, HeightsFollowTheShownState)
{
    QWidget window;
    DisplayViewMenubar menubar(&window);
    EXPECT_TRUE(menubar.isFullHeight());
    // Hiding leaves 25 of the 51 pixels, and the difference of 26 is what the window gains or
    // loses with the menubar.
    menubar.setMenuShown(false);
    EXPECT_EQ(25, menubar.menubarHeight());
    menubar.setMenuShown(true);
    EXPECT_EQ(51, menubar.menubarHeight());
    EXPECT_EQ(26, DisplayViewMenubar::heightDifference());
}

TEST(DisplayViewMenubar, LosslessShrinksTheQualityTextNeverBelowFivePixels)
{
    QWidget window;
    DisplayViewMenubar menubar(&window);
    menubar.updateCodecControls(true, 80, QString());
    EXPECT_FALSE(menubar.imgQualityTL->isEnabled());
    EXPECT_EQ(QStringLiteral("Lossless"), menubar.imgQualityTL->text());
    EXPECT_EQ(QStringLiteral("Image Quality Fixed"), menubar.imgQualityTL->toolTip());
    const int shortSize = fontPixelSize(menubar.imgQualityTL);
    // The size depends on the fonts of the machine, so the plain text is checked against a range,
    // while the overlong text below must land exactly on the lower limit.
    EXPECT_GE(shortSize, 5);
    EXPECT_LE(shortSize, 15);

    LongLossless translator;
    // Installed for this one update and removed right after it, so the long text does not reach
    // the checks and tests that follow. The translator is a local and must not stay installed
    // beyond its life.
    QCoreApplication::installTranslator(&translator);
    menubar.updateCodecControls(true, 80, QString());
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(5, fontPixelSize(menubar.imgQualityTL));
    EXPECT_LT(5, shortSize) << "the plain text fits at a larger size";

    // Virtual-mouse mode and back keep the fixed quality disabled.
    menubar.enterVirtualMouseMode();
    EXPECT_FALSE(menubar.settingsPB->isEnabled());
    EXPECT_TRUE(menubar.virtualMousePB->isEnabled());
    // Restoring does not simply enable every control: the quality button stays disabled because
    // the codec is still lossless, while the settings button comes back.
    menubar.restoreControls();
    EXPECT_TRUE(menubar.settingsPB->isEnabled());
    EXPECT_FALSE(menubar.imgQualityTL->isEnabled());

    menubar.updateCodecControls(false, 73, QStringLiteral("Quality 73"));
    EXPECT_TRUE(menubar.imgQualityTL->isEnabled());
    EXPECT_EQ(QStringLiteral("73"), menubar.imgQualityTL->text());
    EXPECT_EQ(QStringLiteral("Quality 73"), menubar.imgQualityTL->toolTip());
    // Leaving lossless also drops the shrunk font size from the sheet, so the short number is
    // shown at the button's normal size.
    EXPECT_EQ(-1, fontPixelSize(menubar.imgQualityTL));
    menubar.enterVirtualMouseMode();
    menubar.restoreControls();
    EXPECT_TRUE(menubar.imgQualityTL->isEnabled());
}

TEST(DisplayViewMenubarBorderless, OnlyTheTopStripIsVisibleAndTheButtonAreaShowsTheButton)
{
    QWidget window;
    window.resize(1000, 700);
    DisplayViewMenubar menubar(&window);
    auto* strip = new DisplayViewMenubarBorderless(&window, &menubar);
    // Taller than the visible part on purpose: the widget and its layout keep 70 rows, and the
    // mask cuts what is seen to the top 51.
    strip->setGeometry(0, 0, 1000, 70);
    window.show();
    strip->grab(); // paints, which sets the mask
    EXPECT_EQ(QRegion(0, 0, 1000, 51), strip->mask());
    EXPECT_EQ(QRect(0, 0, 1000, 70), strip->verticalLayoutWidget->geometry());

    QSignalSpy shown(strip, &DisplayViewMenubarBorderless::showButton);
    QSignalSpy hidden(strip, &DisplayViewMenubarBorderless::hideButton);
    // A point just inside the button, turned into the strip's coordinates because the moves are
    // sent to the strip.
    const QPoint onButton = strip->showMenuButton->mapTo(strip, QPoint(3, 3));
    auto moveTo = [strip](QPoint p) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(p), QPointF(p), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(strip, &event);
    };
    // The strip compares the position stored by the move before, then stores the new one. Arriving
    // on the button therefore signals nothing, and the following move to (5, 20) sends showButton.
    moveTo(onButton);
    EXPECT_EQ(0, shown.count()); // the previous position decides
    moveTo(QPoint(5, 20));
    EXPECT_EQ(1, shown.count());
    // The stored position is now (5, 20), off the button, so the attempt hides it. After the move
    // back onto the button the same attempt changes nothing, and the count stays at 1.
    Q_EMIT strip->tryToHiddenButton();
    EXPECT_EQ(1, hidden.count());
    moveTo(onButton);
    Q_EMIT strip->tryToHiddenButton();
    EXPECT_EQ(1, hidden.count());
}

TEST(DisplayViewSettings, PanelOffersItsBackgroundAsContent)
{
    Receiver::DisplayViewSettings panel(nullptr);
    ASSERT_NE(nullptr, panel.contentWidget());
    // The widget is recognised by its object name, so renaming bgWidget in the panel breaks this
    // check.
    EXPECT_EQ(QStringLiteral("bgWidget"), panel.contentWidget()->objectName());
    EXPECT_EQ(QSize(700, 450), panel.size());
}
