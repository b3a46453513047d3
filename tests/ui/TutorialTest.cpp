/*
 * Checks the slide tour and the virtual mouse panel. The tour tests start a viewer on a list of
 * slides, move through it with the arrows or the breadcrumbs, and compare the current slide, the
 * scroll position, the enabled arrows and the checked breadcrumb, which have to agree after each
 * move. The fixture closes the viewer at the end and waits until it has deleted itself. The panel
 * tests work on a stored setting that outlives the panel, so their fixture saves it first and puts
 * it back afterwards.
 */
#include "ui/TutorialViewer.h"

#include "app/PropertyAccessors.h"
#include "core/LogCapture.h"
#include "support/EventLoop.h"
#include "ui/TutorialSlide.h"
#include "ui/TutorialSlideInfo.h"
#include "ui/VirtualMouseTutorial.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using Receiver::TutorialSlideInfo;
using Receiver::TutorialSlideList;
using Receiver::TutorialViewer;

// Starts a viewer and closes it (the window deletes itself) at the end.
class TutorialViewerTest : public ::testing::Test
{
protected:
    TutorialViewer* startViewer(const TutorialSlideList& slides)
    {
        // No parent and no owner here: the viewer is freed by closing it in TearDown.
        viewer = new TutorialViewer(slides);
        viewer->start();
        return viewer;
    }

    void TearDown() override
    {
        // Null if the test skipped or failed before it started a viewer.
        if (viewer) {
            viewer->closeTourPB->click();
            // The deletion takes place in the event loop, so events are handled until the pointer
            // turns null.
            EXPECT_TRUE(QxTest::processEventsUntil([&] { return viewer.isNull(); }))
                << "Close deletes the viewer";
        }
    }

    // Index of the checked breadcrumb, or -1 if none is checked. The loop goes on after a hit so
    // that a second checked one is noticed.
    int checkedBreadcrumb() const
    {
        int checked = -1;
        for (int i = 0; i < viewer->breadcrumbs().size(); ++i) {
            if (viewer->breadcrumbs()[i]->isChecked()) {
                EXPECT_EQ(checked, -1) << "one breadcrumb checked at most";
                checked = i;
            }
        }
        return checked;
    }

    // Offset in pixels. Slides are 670 wide and lie side by side, so slide n is in view at n *
    // 670.
    int scrolledTo() const { return viewer->slideScroller->horizontalScrollBar()->value(); }

    QPointer<TutorialViewer> viewer;
};

// A two-frame, looping 1 x 1 animation.
QByteArray smallGif()
{
    static const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00,
                                          0x80, 0x00, 0x00,                   // screen, 2-colour table
                                          0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, // black, white
                                          0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P',
                                          'E',  '2',  '.',  '0',  0x03, 0x01, 0x00, 0x00, 0x00, 0x21,
                                          0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, // 100 ms
                                          0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                          0x02, 0x02, 0x44, 0x01, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A,
                                          0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                          0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B};
    // The length is passed explicitly because the data contains zero bytes, at which a conversion
    // from a C string would stop. The array makes its own copy.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

TEST(TutorialSlidesTest, TheGestureTutorialHasFourStillSlidesInOrder)
{
    const TutorialSlideList slides = Receiver::gestureTutorialSlides();
    ASSERT_EQ(slides.size(), 4u);
    int number = 1;
    for (const TutorialSlideInfo& slide : slides) {
        // The counter goes up with each slide, so the paths have to run from slide01 to slide04 in
        // this order.
        EXPECT_EQ(slide.path, ":/tutorial/gestures/slide0" + std::to_string(number++));
        EXPECT_FALSE(slide.isMovie);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(slide.path))) << slide.path;
    }
    Receiver::TutorialSlide still(slides.front());
    EXPECT_EQ(still.size(), QSize(670, 470));
    EXPECT_EQ(still.image()->styleSheet(), "background-image:url(:/tutorial/gestures/slide01);");
    // A still slide shows its picture through the style sheet and has no movie, so callers must
    // expect null here.
    EXPECT_EQ(still.movie(), nullptr);
}

TEST_F(TutorialViewerTest, NextWalksToTheLastSlideWithTheArrowsFollowing)
{
    startViewer(Receiver::gestureTutorialSlides());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->currentSlide(), 0);
    EXPECT_FALSE(viewer->previousPB->isEnabled());
    EXPECT_TRUE(viewer->nextPB->isEnabled());
    EXPECT_EQ(checkedBreadcrumb(), 0);
    EXPECT_EQ(viewer->breadcrumbs().size(), 4);
    EXPECT_TRUE(viewer->breadcrumbModel->isHidden());
    // The fourth slide starts at 3 * 670 = 2010, right after the three before it.
    EXPECT_EQ(viewer->slides()[3]->pos(), QPoint(3 * 670, 0));

    // Three clicks lead from slide 0 to slide 3, the last of four.
    for (int click = 0; click < 3; ++click)
        viewer->nextPB->click();
    EXPECT_EQ(viewer->currentSlide(), 3);
    EXPECT_FALSE(viewer->nextPB->isEnabled());
    EXPECT_TRUE(viewer->previousPB->isEnabled());
    EXPECT_EQ(checkedBreadcrumb(), 3);
    EXPECT_EQ(scrolledTo(), 3 * 670);

    // Calls the slot directly, since click() on the disabled button would do nothing and the
    // slot's own limit would go untested.
    viewer->slotNextClicked(); // beyond the end: nothing
    EXPECT_EQ(viewer->currentSlide(), 3);
    viewer->previousPB->click();
    EXPECT_EQ(viewer->currentSlide(), 2);
    EXPECT_EQ(checkedBreadcrumb(), 2);
}

TEST_F(TutorialViewerTest, ABreadcrumbScrollsToItsSlideAndStaysChecked)
{
    startViewer(Receiver::gestureTutorialSlides());
    viewer->breadcrumbs()[2]->click();
    EXPECT_EQ(viewer->currentSlide(), 2);
    // Slide 2 starts at 2 * 670 = 1340.
    EXPECT_EQ(scrolledTo(), 1340);
    EXPECT_TRUE(viewer->previousPB->isEnabled());
    EXPECT_TRUE(viewer->nextPB->isEnabled());
    EXPECT_EQ(checkedBreadcrumb(), 2);

    // A checkable button normally switches off on a second click; here it has to stay checked, or
    // no breadcrumb would mark the current slide.
    viewer->breadcrumbs()[2]->click(); // the checked one again
    EXPECT_EQ(checkedBreadcrumb(), 2);
    EXPECT_EQ(viewer->currentSlide(), 2);
}

TEST_F(TutorialViewerTest, AOneSlideTourHasBothArrowsDisabled)
{
    // The only slide is the first and the last at once, so there is nowhere to go in either
    // direction.
    startViewer(TutorialSlideList{{":/tutorial/gestures/slide01", false}});
    EXPECT_FALSE(viewer->previousPB->isEnabled());
    EXPECT_FALSE(viewer->nextPB->isEnabled());
    EXPECT_EQ(checkedBreadcrumb(), 0);
}

TEST_F(TutorialViewerTest, AMovieSlideKeepsRunningWhenTheUserMovesOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString gifPath = folder.filePath(QStringLiteral("moving.gif"));
    QFile gif(gifPath);
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(smallGif());
    // Writes the buffered bytes to disk before QMovie opens the file by its name.
    gif.close();
    // GIF support comes from an image plugin that may not be installed, which says nothing about
    // the viewer.
    if (!QMovie(gifPath).isValid())
        GTEST_SKIP() << "this Qt reads no GIF animations";

    // The still slide comes first, so the movie starts out of view. The flag in each entry tells
    // whether its path is a movie.
    startViewer(TutorialSlideList{{":/tutorial/gestures/slide01", false}, {gifPath.toStdString(), true}});
    QMovie* movie = viewer->slides()[1]->movie();
    ASSERT_NE(movie, nullptr);
    // The slide owns its movie, so the movie lives as long as the slide does.
    EXPECT_EQ(movie->parent(), viewer->slides()[1]);
    EXPECT_EQ(movie->state(), QMovie::NotRunning) << "not started before it is shown";
    viewer->nextPB->click();
    EXPECT_EQ(movie->state(), QMovie::Running);
    // Leaving the slide does not pause the movie, and coming back to it must not stop it either.
    viewer->previousPB->click();
    EXPECT_EQ(movie->state(), QMovie::Running);
    viewer->nextPB->click();
    EXPECT_EQ(movie->state(), QMovie::Running);
}

// The panel's box and buttons against the setting, with the setting put back.
class VirtualMousePanelTest : public ::testing::Test
{
protected:
    // The setting is shared by the whole process. TearDown also runs after a failed assertion, so
    // later tests find the old value again.
    void SetUp() override { saved = Receiver::getBoolProperty(kSetting); }
    void TearDown() override { Receiver::setBoolProperty(kSetting, saved); }

    static constexpr const char* kSetting = "Gestures.VirtualMouse.IsTutorialEnabled";
    bool saved = true;
};

TEST_F(VirtualMousePanelTest, TheBoxWithOkTurnsTheTutorialOffAndWithCloseKeepsItOn)
{
    struct Case
    {
        const char* button;
        bool settingAfter;
        const char* signal;
    };
    // OK keeps the choice made in the box, while Close undoes it. With the box clicked, the
    // setting goes from true to false and stays there with OK, but returns to true with Close.
    const Case cases[] = {{"okPB", false, "ok"}, {"closePB", true, "close"}};
    for (const Case& row : cases) {
        // The row before may have left the setting off, and the panel is expected to start with
        // the box unchecked.
        Receiver::setBoolProperty(kSetting, true);
        QWidget window;
        // Owned by the window, so it goes at the end of each pass and the next row gets a fresh
        // panel.
        auto* panel = new Receiver::VirtualMouseTutorial(&window);
        EXPECT_TRUE(panel->isHidden()) << row.button;
        EXPECT_FALSE(panel->enabledCheckBox->isChecked());
        // Appending instead of setting a flag means that a repeated signal, or one from the other
        // button, also changes the result.
        std::string emitted;
        QObject::connect(panel, &Receiver::VirtualMouseTutorial::signalOkClicked, [&] { emitted += "ok"; });
        QObject::connect(panel, &Receiver::VirtualMouseTutorial::signalCloseClicked,
                         [&] { emitted += "close"; });
        window.show();
        panel->show();

        panel->enabledCheckBox->click();
        EXPECT_FALSE(Receiver::getBoolProperty(kSetting)) << "the box turns it off at once";
        panel->findChild<QPushButton*>(row.button)->click();
        EXPECT_EQ(Receiver::getBoolProperty(kSetting), row.settingAfter) << row.button;
        // The box reads "don't show again", so it is checked exactly when the setting is off.
        EXPECT_EQ(panel->enabledCheckBox->isChecked(), !row.settingAfter) << row.button;
        EXPECT_EQ(emitted, row.signal);
        EXPECT_TRUE(panel->isHidden()) << row.button;
    }
}

TEST_F(VirtualMousePanelTest, TheFormAndTheDebugLinesOfItsLife)
{
    // Lives outside the inner block, so it catches the lines from both the construction and the
    // destruction of the panel.
    QxTest::LogCapture log;
    {
        QWidget window;
        auto* panel = new Receiver::VirtualMouseTutorial(&window);
        EXPECT_EQ(panel->objectName(), "VirtualMouseTutorial");
        EXPECT_EQ(panel->size(), QSize(735, 500));
        EXPECT_EQ(panel->findChild<QCheckBox*>("VirtualMouseTutorialEnabledCB")->text(),
                  "Don't show this again");
        EXPECT_EQ(panel->findChild<QLabel*>("title")->text(), "How to use the Virtual Mouse Mode");
        EXPECT_EQ(panel->okPB->text(), "OK");
        EXPECT_EQ(panel->closePB->size(), QSize(40, 40));
    }
    // The window has gone out of scope by now and has deleted its child panel, so the destructor's
    // line must be in the log too.
    EXPECT_EQ(log.count("DEBUG - VirtualMouseTutorial::ctor"), 1u);
    EXPECT_EQ(log.count("DEBUG - VirtualMouseTutorial::dtor"), 1u);
}

} // namespace
