/*
 * Checks the order list's text form and its row moves. setValue splits on runs of blanks, value
 * writes one blank after each entry, and listChanged reports a click that moves a row but not
 * setValue.
 */
#include "configurator/List.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "QtTextPrinting.h"

#include <gtest/gtest.h>

namespace {

using ConfigApp::List;

TEST(ListTest, EntriesReadBackEachFollowedByABlankAndMoveOneRowPerClick)
{
    List list;
    QSignalSpy changed(&list, &List::listChanged);
    list.setValue(QStringLiteral("  a b   c"));
    EXPECT_EQ(list.value(), QStringLiteral("a b c "));
    EXPECT_EQ(changed.count(), 0);

    // Row 2 is c. The current row has to travel with the moved entry, or the second click would
    // not bring c to the front.
    list.items()->setCurrentRow(2);
    list.upButton()->click();
    EXPECT_EQ(list.value(), QStringLiteral("a c b "));
    list.upButton()->click();
    list.upButton()->click(); // already first: nothing moves, nothing is reported
    EXPECT_EQ(list.value(), QStringLiteral("c a b "));
    list.downButton()->click();
    EXPECT_EQ(list.value(), QStringLiteral("a c b "));
    EXPECT_EQ(changed.count(), 3);

    list.setValue(QString());
    EXPECT_EQ(list.value(), QString());
    list.downButton()->click();
    EXPECT_EQ(changed.count(), 3);
}

} // namespace
