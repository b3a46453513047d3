/*
 * Checks which kinds of pen event each of the three pen states passes on to the transport. The
 * states share one facade and one journal, which is cleared for each case, so the answer of
 * handlePenEvent can be compared with what was really sent.
 */
#include "InputDoubles.h"

#include "input/InputSystemFacade.h"
#include "input/PenEvent.h"
#include "input/PenInputAccepted.h"
#include "input/PenInputDisabled.h"
#include "input/PenInputIgnored.h"

#include <gtest/gtest.h>

namespace {

using namespace QxInputTest;
using namespace Receiver;

TEST(PenController, EachStatePassesOnTheKindsItTakes)
{
    auto journal = std::make_shared<Journal>();
    auto facade = std::make_shared<InputSystemFacade>(std::make_shared<RecordingTransport>(journal),
                                                      std::make_shared<RecordingUi>(journal));
    PenInputAccepted accepted(facade);
    PenInputIgnored ignored(facade);
    PenInputDisabled disabled(facade);
    struct Case
    {
        PenController* state;
        int kind;
        bool passed;
    };
    // Kinds 0 and 3 lie just outside the 1 and 2 that the ignored state takes. Kind 1 shows the
    // disabled state refusing what the ignored one passes on.
    const Case cases[] = {
        {&accepted, 0, true}, {&accepted, 5, true}, {&ignored, 0, false}, {&ignored, 1, true},
        {&ignored, 2, true},  {&ignored, 3, false}, {&disabled, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        journal->clear();
        EXPECT_EQ(c.passed, c.state->handlePenEvent(PenEvent(c.kind, nullptr)));
        EXPECT_EQ(c.passed ? Journal{"transport.handlePenData"} : Journal{}, *journal);
    }
}

} // namespace
