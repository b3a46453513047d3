/*
 * Checks the display model's frame buffer, changed area, notifications and cursor state. Writes go
 * to a shared frame buffer, the changed area grows as one inclusive bounding box, and signals tell
 * the view what happened, which the tests count with signal spies. Cursor shapes and the floor
 * owner may be posted from another thread; they wait as a posted event and take effect only when
 * the model's own thread handles its events. The tests therefore call sendPostedEvents before they
 * look at the result.
 */
#include "DisplayTestSupport.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using Receiver::DisplayModel;
using Utilities::Pixel::Rectangle;
using DisplayTest::coords;

namespace {

bool allZero(const Utilities::Bitmap& b)
{
    // The count uses rowBytes rather than the width, so padding at the end of a row has to be zero
    // as well.
    const size_t size = static_cast<size_t>(b.rowBytes()) * static_cast<size_t>(b.height());
    for (size_t i = 0; i < size; ++i)
        if (b.data()[i])
            return false;
    return true;
}

Cursors::ICursorShapeData smallShape()
{
    Cursors::ICursorShapeData s = DisplayTest::colourCursorShape(8, 8, 0xFFFFFFFFu, true, 0);
    s.hotSpotX = 3;
    s.hotSpotY = 4;
    return s;
}

} // namespace

TEST(DisplayModel, FreshModel)
{
    DisplayModel model;
    EXPECT_EQ(1024, model.width());
    EXPECT_EQ(768, model.height());
    // 1024 * 768 pixels of 4 bytes each are 3145728 bytes.
    EXPECT_EQ(3145728, model.bufferSize());
    QMutexLocker lock(&model.mutex());
    EXPECT_TRUE(allZero(model.frameBuffer()));
    // A fresh model counts as changed all over, so the first paint covers the whole frame.
    EXPECT_EQ(coords(0, 0, 1023, 767), model.dirtyRect());
    EXPECT_FALSE(model.floorOwner());
    EXPECT_EQ(Qt::ArrowCursor, model.currentCursor()->shape());
}

// Every session has a model from the moment it is made; a client that makes
// sessions and never connects them must not fill the memory with black
// frames: a fresh model's frame is black without being written.
TEST(DisplayModel, FreshModelsHoldNoFrameInMemory)
{
    constexpr int kModels = 32;
    constexpr long kFrameKb = 1024L * 768 * 4 / 1024;
    const long before = DisplayTest::residentKb();
    std::vector<std::unique_ptr<DisplayModel>> models;
    for (int i = 0; i < kModels; ++i)
        models.push_back(std::make_unique<DisplayModel>());
    // One frame is 3072 kB. If all 32 were resident they would take 98304 kB; the limit is a
    // quarter of that, 24576 kB, which leaves room for other allocations.
    EXPECT_LT(DisplayTest::residentKb() - before, kModels * kFrameKb / 4)
        << "kB resident for " << kModels << " models never drawn into";
    QMutexLocker lock(&models.back()->mutex());
    // The content is read only after the measurement, because touching the pages could itself make
    // them resident.
    EXPECT_TRUE(allZero(models.back()->frameBuffer()));
}

TEST(DisplayModel, ChangedAreaIsOneBoundingBox)
{
    DisplayModel model;
    model.setResolution(100, 100);
    struct Step {
        int x, y, w, h;
        Rectangle expected;
    };
    model.clearDirtyRect();
    // The empty state is an inverted rectangle: left and top at the size, right and bottom at 0.
    // Growing it with minimum and maximum then needs no special case, as min(100, 10) = 10 and
    // max(0, 14) = 14 give the first box.
    EXPECT_EQ(coords(100, 100, 0, 0), model.dirtyRect());
    // Steps are given as position and size, results as inclusive corners. The third ends at 50 +
    // 10 - 1 = 59 on the right, while its bottom, 5 + 2 - 1 = 6, stays inside the box; the fourth
    // lies wholly inside and changes nothing.
    for (const Step& s : {Step{10, 20, 5, 5, coords(10, 20, 14, 24)}, Step{0, 0, 1, 1, coords(0, 0, 14, 24)},
                          Step{50, 5, 10, 2, coords(0, 0, 59, 24)}, Step{1, 1, 1, 1, coords(0, 0, 59, 24)}}) {
        model.addDirtyRect(s.x, s.y, s.w, s.h);
        EXPECT_EQ(s.expected, model.dirtyRect());
    }
}

TEST(DisplayModel, SetResolutionKeepsOrReplacesAndZeroFills)
{
    DisplayModel model;
    QSignalSpy resized(&model, &DisplayModel::signalResolutionModified);
    // Holding the shared pointer serves two checks: comparing identity after each resize, and
    // keeping the old buffer alive for the write at the end.
    std::shared_ptr<Utilities::Bitmap> first = model.frameBufferShared();
    std::memset(first->data(), 0x5A, 64);
    model.clearDirtyRect();
    model.setResolution(1024, 768);
    EXPECT_EQ(first, model.frameBufferShared());
    EXPECT_EQ(0x5A, first->data()[0]);
    // Setting the size it already has keeps buffer and content, yet the signal is still sent, so a
    // listener can't take it as proof of a new buffer.
    ASSERT_EQ(1, resized.count());
    EXPECT_EQ(1024, resized.at(0).at(0).toInt());

    model.setResolution(640, 480);
    EXPECT_NE(first, model.frameBufferShared());
    EXPECT_EQ(640 * 480 * 4, model.bufferSize());
    EXPECT_EQ(coords(0, 0, 639, 479), model.dirtyRect());
    EXPECT_TRUE(allZero(*model.frameBufferShared()));
    // The replaced buffer lives on while a writer holds it.
    std::memset(first->data(), 0x11, static_cast<size_t>(first->rowBytes()) * 768);
}

TEST(DisplayModel, RefusedSizesChangeNothing)
{
    DisplayModel model;
    QSignalSpy resized(&model, &DisplayModel::signalResolutionModified);
    // At most 8192 a side and 7680x4320 pixels in all.
    for (auto size : {std::pair<int, int>{0, 10}, {10, 0}, {-1, 5}, {8193, 10}, {10, 8193}, {8192, 8192},
                      {7681, 4320}, {INT32_MAX, INT32_MAX}}) {
        model.setResolution(size.first, size.second);
        EXPECT_EQ(1024, model.width());
        EXPECT_EQ(768, model.height());
    }
    // A refused request is still answered with a signal, one for each of the eight sizes, and it
    // carries the size that remains in force.
    EXPECT_EQ(8, resized.count());
    EXPECT_EQ(1024, resized.last().at(0).toInt());
    model.setResolution(8192, 1);
    EXPECT_EQ(8192 * 4, model.bufferSize());
}

TEST(DisplayModel, OversizeWriteIsCutAtTheBuffer)
{
    DisplayModel model;
    model.setResolution(16, 16);
    // The buffer is 16 * 16 * 4 = 1024 bytes and the data twice that. The write must fill up to
    // the last byte, 1023, and drop the rest.
    std::vector<uint8_t> frame(static_cast<size_t>(model.bufferSize()) * 2, 0x7F);
    model.writePixels(frame.data(), static_cast<int>(frame.size()));
    QMutexLocker lock(&model.mutex());
    EXPECT_EQ(0x7F, model.frameBuffer().data()[model.bufferSize() - 1]);
}

TEST(DisplayModel, CopyBlankAndTheirSignals)
{
    DisplayModel model;
    model.setResolution(10, 10);
    QSignalSpy copied(&model, &DisplayModel::bufferCopy);
    QSignalSpy changed(&model, &DisplayModel::bufferChanged);
    QSignalSpy modified(&model, &DisplayModel::bufferModify);
    std::shared_ptr<Utilities::Bitmap> fb = model.frameBufferShared();
    reinterpret_cast<uint32_t*>(fb->data())[0] = 0xABCDEF01u;
    model.clearDirtyRect();
    // The arguments are destination, size, source: the 2 by 2 block at (0, 0) goes to (5, 5),
    // which is pixel 5 * 10 + 5 = 55 in the buffer.
    model.copyRect(5, 5, 2, 2, 0, 0);
    EXPECT_EQ(0xABCDEF01u, reinterpret_cast<uint32_t*>(fb->data())[5 * 10 + 5]);
    EXPECT_EQ(1, copied.count());
    EXPECT_EQ(coords(10, 10, 0, 0), model.dirtyRect()); // the caller adds the destination
    model.blankRect(-2, 5, 10, 1);
    EXPECT_EQ(0u, reinterpret_cast<uint32_t*>(fb->data())[5 * 10 + 5]);
    EXPECT_EQ(1, changed.count());
    // The changed area takes the rectangle as it was given, including the left edge of -2, so
    // whoever reads it must be ready for coordinates outside the frame.
    EXPECT_EQ(coords(-2, 5, 7, 5), model.dirtyRect());
    model.modify(1, 2, 3, 4);
    EXPECT_EQ(1, modified.count());
}

TEST(DisplayModel, SuspendedUpdatesHoldPerWriteNotifications)
{
    DisplayModel model;
    QSignalSpy changed(&model, &DisplayModel::bufferChanged);
    QSignalSpy ended(&model, &DisplayModel::bufferEnd);
    model.suspendDisplayUpdates();
    model.emitBufferChanged();
    model.blankRect(0, 0, 1, 1);
    EXPECT_EQ(0, changed.count());
    // endUpdate reports even while updates are suspended, and once for both held writes. Resuming
    // adds no signal of its own, so the next one makes the count 2.
    model.endUpdate();
    EXPECT_EQ(1, changed.count());
    EXPECT_EQ(1, ended.count());
    model.resumeDisplayUpdates();
    model.emitBufferChanged();
    EXPECT_EQ(2, changed.count());
}

TEST(DisplayModel, ResolutionFlags)
{
    DisplayModel model;
    EXPECT_FALSE(model.resolutionChangeDone());
    EXPECT_FALSE(model.resolutionChangedBySender());
    model.setResolutionChangeDone(true);
    model.setResolutionChangedBySender(true);
    EXPECT_TRUE(model.resolutionChangeDone());
    EXPECT_TRUE(model.resolutionChangedBySender());
}

TEST(DisplayModel, CursorShapeAppliesOnTheGuiThreadAndPositionAtOnce)
{
    DisplayModel model;
    QSignalSpy shapeChanged(&model, &DisplayModel::signalCursorShapeChanged);
    QSignalSpy moved(&model, &DisplayModel::signalCursorPositionChanged);
    std::thread ice([&model] {
        model.postCursorShape(smallShape());
        model.setCursorPosition(200, 100);
    });
    // Joining first means that the spies and the model are no longer in use by the other thread
    // when they are read here.
    ice.join();
    EXPECT_EQ(1, moved.count());
    EXPECT_EQ(Utilities::Pixel::Point(200, 100), model.cursorPosition());
    // The position was applied on the calling thread, but the shape is still waiting as a posted
    // event.
    EXPECT_EQ(0, shapeChanged.count());
    QCoreApplication::sendPostedEvents(&model);
    EXPECT_EQ(1, shapeChanged.count());
    EXPECT_TRUE(model.cursorHasAlpha());
    EXPECT_NE(Qt::ArrowCursor, model.currentCursor()->shape());
    // The hot spot (3, 4) is subtracted from (200, 100), giving (197, 96); with 8 by 8 pixels the
    // inclusive far corner is (204, 103).
    EXPECT_EQ(coords(197, 96, 204, 103), model.cursorPlacement().rectangle());
    ASSERT_NE(nullptr, model.cursorColourBitmap());
    EXPECT_EQ(8, model.cursorColourBitmap()->width());

    model.reset();
    EXPECT_EQ(Qt::ArrowCursor, model.currentCursor()->shape());
}

TEST(DisplayModel, CursorShapeFloodKeepsOnlyTheNewestPendingShape)
{
    // A Sender may send shapes faster than the GUI thread turns: only the
    // newest waits, and the GUI thread applies it once.
    DisplayModel model;
    QSignalSpy shapeChanged(&model, &DisplayModel::signalCursorShapeChanged);
    constexpr int kShapes = 500;
    std::thread ice([&model] {
        // Sizes change with i, so the result tells which shape was applied. For the last, 500 % 64
        // = 52 and 500 % 32 = 20, which gives 53 by 21.
        for (int i = 1; i <= kShapes; ++i)
            model.postCursorShape(DisplayTest::colourCursorShape(1 + i % 64, 1 + i % 32, 0xFF00FF00u, true, 0));
    });
    ice.join();
    QCoreApplication::sendPostedEvents(&model);
    EXPECT_EQ(1, shapeChanged.count());
    ASSERT_NE(nullptr, model.cursorColourBitmap());
    EXPECT_EQ(1 + kShapes % 64, model.cursorColourBitmap()->width());
    EXPECT_EQ(1 + kShapes % 32, model.cursorColourBitmap()->height());

    // The slot is free again: the next shape is posted and applied.
    model.postCursorShape(smallShape());
    QCoreApplication::sendPostedEvents(&model);
    EXPECT_EQ(2, shapeChanged.count());
    EXPECT_EQ(8, model.cursorColourBitmap()->width());
}

// The Sender may repeat the floor owner as often as it likes: the GUI thread
// applies the latest state once per turn, and signals it even when unchanged.
TEST(DisplayModel, FloorOwnerPostsWaitOnceAndTheLatestWins)
{
    DisplayModel model;
    QSignalSpy floor(&model, &DisplayModel::signalFloorOwnerChanged);
    for (int i = 0; i < 1000; ++i)
        model.postFloorOwner(i % 2 == 0);
    // The loop ends with i = 999, which posts false. This last true must replace it in the waiting
    // slot, so 1001 posts yield one signal and the value true.
    model.postFloorOwner(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(model.floorOwner());
    EXPECT_EQ(1, floor.count());
    model.postFloorOwner(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(2, floor.count());
    model.reset();
    EXPECT_FALSE(model.floorOwner());
}
