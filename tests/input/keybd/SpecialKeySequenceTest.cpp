/*
 * Runs key sequence texts through two paths: the constructor, which turns a text, a separator and
 * an id into key codes, and validateSpecialKeySequence, which rates the same text with a number.
 * The first test feeds one table to both. The second matches a parsed sequence position by
 * position, then steps it through its in-progress and active states.
 */
#include "input/keybd/SpecialKeySequence.h"

#include <gtest/gtest.h>

using Receiver::SpecialKeySequence;
using Receiver::validateSpecialKeySequence;

TEST(SpecialKeySequence, ParsingAndValidation)
{
    struct Case { const char* text; const char* separator; std::vector<int> codes; int validation; };
    // Validation runs with the limits 2 and 5: one code or none gives 1, six codes give 2. A text
    // refused for its content gives 3, even if an earlier key was kept: "Ctrl Down, Shift" leaves
    // {13}.
    const Case cases[] = {
        {"Shift Down, Space Down, Space Up", ", ", {4, 6, 7}, 0},
        {"shift down,space down,space up", ",", {4, 6, 7}, 0},
        {"  Shift   Down ,Space Down , space UP ", ",", {4, 6, 7}, 0},
        {"Space Down, Shift Down", ", ", {}, 3},
        {"Shift Up, Space Down", ", ", {}, 3},
        {"Ctrl Down, X Down", ", ", {13}, 3},
        {"Ctrl Down, Shift", ", ", {13}, 3},
        {"Ctrl Down", ", ", {13}, 1},
        {"End Down, End Up", ", ", {21, 22}, 0},
        {"LShift Down, RShift Down, LCtrl Down, RCtrl Down, LAlt Down, RAlt Down", ", ", {0, 2, 9, 11, 15, 17}, 2},
        {"Alt Down, Alt Up, LAlt Up, RAlt Up, RCtrl Up", ", ", {19, 20, 16, 18, 12}, 0},
        {"", ", ", {}, 1},
    };
    for (const Case& c : cases) {
        SpecialKeySequence sequence(QString::fromLatin1(c.text), QString::fromLatin1(c.separator), 7);
        EXPECT_EQ(c.codes, sequence.codes()) << c.text;
        EXPECT_EQ(c.validation,
                  validateSpecialKeySequence(QString::fromLatin1(c.text), QString::fromLatin1(c.separator), 2, 5))
            << c.text;
    }
}

TEST(SpecialKeySequence, GenericModifiersMatchEitherSide)
{
    SpecialKeySequence sequence(QStringLiteral("Shift Down, Ctrl Up, Alt Down, Space Down"), QStringLiteral(", "), 3);
    struct Case { int code; unsigned index; bool match; };
    // Index 0 holds Shift Down (4), so LShift Down (0) and RShift Down (2) match there too, but 1
    // does not. Index 4 is one past the last key: 6, which matches at 3, is refused there.
    const Case cases[] = {
        {0, 0, true}, {2, 0, true},  {4, 0, true},  {1, 0, false}, {6, 0, false},
        {10, 1, true}, {12, 1, true}, {9, 1, false}, {15, 2, true}, {17, 2, true},
        {6, 3, true}, {7, 3, false}, {6, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, sequence.matchesAt(c.code, c.index)) << c.code << "@" << c.index;
    EXPECT_TRUE(sequence.isLastIndex(3));
    EXPECT_FALSE(sequence.isLastIndex(2));
    EXPECT_EQ(3, sequence.id());

    sequence.setInProgress();
    EXPECT_TRUE(sequence.inProgress());
    sequence.setActive();
    // The two states exclude each other: becoming active ends the progress.
    EXPECT_FALSE(sequence.inProgress());
    EXPECT_TRUE(sequence.active());
    sequence.reset();
    EXPECT_FALSE(sequence.active());
}
