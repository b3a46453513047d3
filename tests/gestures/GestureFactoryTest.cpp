// The gesture factory: every gesture id gives its recognizer class, finger
// count and swipe direction; an id outside the table gives none and one
// error line.
#include "gestures/GestureFactory.h"
#include "core/LogCapture.h"
#include "gestures/NCoarseTapGestureRecognizer.h"
#include "gestures/NDragGestureRecognizer.h"
#include "gestures/NPanGestureRecognizer.h"
#include "gestures/NSwipeGestureRecognizer.h"
#include "gestures/NTapAndHoldGestureRecognizer.h"
#include "gestures/NTapGestureRecognizer.h"
#include "gestures/PinchGestureRecognizer.h"

#include <QGesture>
#include <QPointF>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using namespace Receiver;

// The type is held by reference because std::type_info cannot be copied; the objects typeid refers
// to live until the program ends.
struct FactoryRow
{
    int id;
    const std::type_info& kind;
    int fingers;
    int direction; // swipes only; -1 for the others
};

// Plain int copies of the enumerators let swipe directions share a column with the -1 of the other
// kinds.
constexpr int L = NSwipeGestureRecognizer::Left;
constexpr int R = NSwipeGestureRecognizer::Right;
constexpr int U = NSwipeGestureRecognizer::Up;
constexpr int D = NSwipeGestureRecognizer::Down;
constexpr int H = NSwipeGestureRecognizer::Horizontal;

// Ids 0 to 15 run in blocks of four, one kind per block with one to four fingers. Ids 16 to 35 run
// in blocks of five directions per finger count: id 28 is 16 + 2 * 5 + 2, so three fingers and Up.
// The clean gestures in HostileTouchStreamTest.cpp rely on the same numbering.
const FactoryRow kFactoryTable[] = {
    {0, typeid(NTapGestureRecognizer), 1, -1},         {1, typeid(NTapGestureRecognizer), 2, -1},
    {2, typeid(NTapGestureRecognizer), 3, -1},         {3, typeid(NTapGestureRecognizer), 4, -1},
    {4, typeid(NPanGestureRecognizer), 1, -1},         {5, typeid(NPanGestureRecognizer), 2, -1},
    {6, typeid(NPanGestureRecognizer), 3, -1},         {7, typeid(NPanGestureRecognizer), 4, -1},
    {8, typeid(NTapAndHoldGestureRecognizer), 1, -1},  {9, typeid(NTapAndHoldGestureRecognizer), 2, -1},
    {10, typeid(NTapAndHoldGestureRecognizer), 3, -1}, {11, typeid(NTapAndHoldGestureRecognizer), 4, -1},
    {12, typeid(NDragGestureRecognizer), 1, -1},       {13, typeid(NDragGestureRecognizer), 2, -1},
    {14, typeid(NDragGestureRecognizer), 3, -1},       {15, typeid(NDragGestureRecognizer), 4, -1},
    {16, typeid(NSwipeGestureRecognizer), 1, L},       {17, typeid(NSwipeGestureRecognizer), 1, R},
    {18, typeid(NSwipeGestureRecognizer), 1, U},       {19, typeid(NSwipeGestureRecognizer), 1, D},
    {20, typeid(NSwipeGestureRecognizer), 1, H},       {21, typeid(NSwipeGestureRecognizer), 2, L},
    {22, typeid(NSwipeGestureRecognizer), 2, R},       {23, typeid(NSwipeGestureRecognizer), 2, U},
    {24, typeid(NSwipeGestureRecognizer), 2, D},       {25, typeid(NSwipeGestureRecognizer), 2, H},
    {26, typeid(NSwipeGestureRecognizer), 3, L},       {27, typeid(NSwipeGestureRecognizer), 3, R},
    {28, typeid(NSwipeGestureRecognizer), 3, U},       {29, typeid(NSwipeGestureRecognizer), 3, D},
    {30, typeid(NSwipeGestureRecognizer), 3, H},       {31, typeid(NSwipeGestureRecognizer), 4, L},
    {32, typeid(NSwipeGestureRecognizer), 4, R},       {33, typeid(NSwipeGestureRecognizer), 4, U},
    {34, typeid(NSwipeGestureRecognizer), 4, D},       {35, typeid(NSwipeGestureRecognizer), 4, H},
    {36, typeid(PinchGestureRecognizer), 2, -1},       {37, typeid(NCoarseTapGestureRecognizer), 1, -1},
};

TEST(GestureFactoryTest, EveryIdGivesItsKindFingerCountAndDirection)
{
    // A new gesture id without a row here stops the build instead of going untested.
    static_assert(sizeof(kFactoryTable) / sizeof(kFactoryTable[0]) == GestureFactory::kGestureIdCount,
                  "one row per gesture id");
    // The capture has to stand before the factory is made, since the constructor's debug line is
    // counted at the end.
    QxTest::LogCapture log;
    GestureFactory factory;
    for (const FactoryRow& row : kFactoryTable) {
        SCOPED_TRACE("gesture id " + std::to_string(row.id));
        std::unique_ptr<QGestureRecognizer> made(factory.createRecognizer(row.id));
        ASSERT_NE(nullptr, made);
        // typeid on the dereferenced pointer gives the dynamic class, so a class derived from the
        // expected one fails too, which a dynamic_cast would let through.
        EXPECT_EQ(std::string(row.kind.name()), typeid(*made).name());
        auto* recognizer = dynamic_cast<GestureRecognizer*>(made.get());
        ASSERT_NE(nullptr, recognizer);
        EXPECT_EQ(row.fingers, recognizer->fingerCount());
        auto* swipe = dynamic_cast<NSwipeGestureRecognizer*>(made.get());
        // A recognizer that is not a swipe yields -1, so this one comparison catches a wrong
        // direction, a missing swipe and an unexpected one.
        EXPECT_EQ(row.direction, swipe ? swipe->direction() : -1);
    }
    EXPECT_EQ(0u, QxTest::LogCapture::count("ERROR"));
    EXPECT_EQ(1u, QxTest::LogCapture::count("DEBUG - GestureFactory - ctor"));
}

// The dynamic properties the responses and the mapping controller read.
TEST(GestureFactoryTest, EachGestureCarriesItsKindsProperties)
{
    GestureFactory factory;
    // The target is the gestures' parent, so it must outlive them: each gesture is deleted at the
    // end of its pass and leaves the parent's child list before the target goes.
    QObject target;
    for (int id = 0; id < GestureFactory::kGestureIdCount; ++id) {
        SCOPED_TRACE("gesture id " + std::to_string(id));
        const bool displaced = id < 8 || (id >= 12 && id < 16);                      // taps, pans, drags
        // Zero stands for no priority property at all. Ids 8 to 11 expect 10 and ids 12 to 15
        // expect 15, while swipes, pinch and coarse tap expect none.
        const int priority = id >= 8 && id < 12 ? 10 : id >= 12 && id < 16 ? 15 : 0; // presses, drags
        std::unique_ptr<QGestureRecognizer> recognizer(factory.createRecognizer(id));
        std::unique_ptr<QGesture> gesture(recognizer->create(&target));
        ASSERT_NE(nullptr, gesture);
        EXPECT_EQ(&target, gesture->parent());
        // An unset property comes back as an invalid QVariant, which still converts to (0, 0).
        // Validity is therefore checked first, to tell a missing displacement from one that starts
        // at zero.
        const QVariant displacement = gesture->property("displacement");
        EXPECT_EQ(displaced, displacement.isValid());
        if (displaced) {
            EXPECT_EQ(QPointF(0, 0), displacement.toPointF());
        }
        const QVariant priorityProperty = gesture->property("priority");
        EXPECT_EQ(priority != 0, priorityProperty.isValid());
        if (priority != 0) {
            EXPECT_EQ(priority, priorityProperty.toInt());
        }
        // The threshold is the same 8 for every id. The cast is to a reference, so a recognizer of
        // another base would throw here and not pass unnoticed.
        EXPECT_EQ(8, dynamic_cast<GestureRecognizer&>(*recognizer).moveThreshold());
    }
}

TEST(GestureFactoryTest, AnIdOutsideTheTableGivesNoRecognizerAndOneErrorLine)
{
    GestureFactory factory;
    // The two ids next to the valid range 0 to 37, one on each side.
    for (int id : {-1, 38}) {
        SCOPED_TRACE("gesture id " + std::to_string(id));
        // A new capture for each id keeps the first id's error line out of the second id's count.
        QxTest::LogCapture log;
        EXPECT_EQ(nullptr, factory.createRecognizer(id));
        // The total of one and the exact text below belong together: the first rules out an extra
        // error line, the second ties the only one to this id.
        EXPECT_EQ(1u, QxTest::LogCapture::count("ERROR"));
        EXPECT_EQ(1u,
                  QxTest::LogCapture::count("ERROR - GestureFactory::createRecognizer: invalid gesture id " +
                                            std::to_string(id)));
    }
}

} // namespace
