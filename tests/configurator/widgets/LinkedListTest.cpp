/*
 * Checks a pair of lists, available and selected, whose selected side is stored as codes between
 * bars, such as |1|13|. The fixture loads twelve known formats first, then the tests set a value
 * or pick an entry and click the add or remove button. They compare both lists, value() and the
 * enabled state of the buttons. Setting a value must not emit listChanged, while each button click
 * emits it once, even when nothing moves.
 */
#include "configurator/LinkedList.h"

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "QtTextPrinting.h"

#include <gtest/gtest.h>

namespace {

using ConfigApp::LinkedList;

// The clipboard formats a page hands to its filter list.
QHash<QString, QString> clipboardFormats()
{
    // Maps the stored code to the name shown. The numeric codes differ from their names, so a test
    // can tell which of the two ended up in the value and which in the list.
    QHash<QString, QString> formats = {
        {"1", "ASCII"},    {"7", "OEM"},        {"8", "BitmapInfo"},
        {"13", "Unicode"}, {"16", "Locale ID"}, {"17", "BitmapV5Header"},
    };
    // These formats have no number: the name is its own code and reads the same in the list and in
    // the value.
    for (const char* name : {"Ole Private Data", "Object Descriptor", "Link Source Descriptor", "HTML Format",
                             "Rich Text Format", "XML Spreadsheet"})
        formats.insert(QString::fromLatin1(name), QString::fromLatin1(name));
    return formats;
}

QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row)
        result.append(list->item(row)->text());
    return result;
}

class LinkedListTest : public ::testing::Test
{
protected:
    // The formats have to be known before a test sets a value, so that a code such as 13 can be
    // shown as Unicode.
    void SetUp() override { list.setAvailableItems(clipboardFormats()); }

    // Makes the entry current and selected, as a click on it does.
    static void pick(QListWidget* from, const QString& text)
    {
        // A failed assertion here leaves only this helper, which keeps first() from running on an
        // empty result; the calling test is marked as failed but goes on.
        const auto found = from->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        from->setCurrentItem(found.first());
    }

    LinkedList list;
};

TEST_F(LinkedListTest, TheBlankPaddedDefaultSelectsTwelveEntriesSavedAsBareCodes)
{
    QSignalSpy changed(&list, &LinkedList::listChanged);
    // The text has blanks around its entries and no closing bar. The value read back has neither
    // blank padding nor a missing bar, while blanks inside names such as HTML Format stay.
    list.setValue(
        QStringLiteral("| 1 | 7 | 8 | 13 | 16 | 17 | Ole Private Data | Object Descriptor | "
                       "Link Source Descriptor | HTML Format | Rich Text Format | XML Spreadsheet"));
    const QStringList expected = {"ASCII",
                                  "OEM",
                                  "BitmapInfo",
                                  "Unicode",
                                  "Locale ID",
                                  "BitmapV5Header",
                                  "Ole Private Data",
                                  "Object Descriptor",
                                  "Link Source Descriptor",
                                  "HTML Format",
                                  "Rich Text Format",
                                  "XML Spreadsheet"};
    EXPECT_EQ(texts(list.selectedFilters()), expected);
    EXPECT_EQ(list.selectedNames(), expected);
    EXPECT_EQ(list.availableFilters()->count(), 0);
    EXPECT_EQ(list.value(),
              QStringLiteral("|1|7|8|13|16|17|Ole Private Data|Object Descriptor|"
                             "Link Source Descriptor|HTML Format|Rich Text Format|XML Spreadsheet|"));
    EXPECT_EQ(changed.count(), 0) << "a value set from code is no user change";
    // With all twelve entries selected there is nothing left to add, so only the remove button is
    // enabled.
    EXPECT_FALSE(list.addButton()->isEnabled());
    EXPECT_TRUE(list.removeButton()->isEnabled());
}

TEST_F(LinkedListTest, ValuesReadBackAsTheirCodesAndUnknownEntriesKeepTheirOwnText)
{
    const struct
    {
        const char* text;
        const char* value;
        int selected;
    } cases[] = {
        {"|1|13|", "|1|13|", 2},
        {"|1|Custom Format|", "|1|Custom Format|", 2},
        {"|| |1||", "|1|", 1},
        {"|", "", 0},
        {"", "", 0},
    };
    // One list serves every row, so each value must replace the one before it. After the Custom
    // Format row the total falls from 13 back to 12: an unknown entry disappears from both sides
    // once a value no longer names it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        list.setValue(QString::fromLatin1(c.text));
        // Empty and blank entries are dropped, and a selection without entries is written as an
        // empty text, not as a single bar.
        EXPECT_EQ(list.value(), QString::fromLatin1(c.value));
        EXPECT_EQ(list.selectedFilters()->count(), c.selected);
        EXPECT_EQ(list.availableFilters()->count() + list.selectedFilters()->count(),
                  12 + (QByteArray(c.text).contains("Custom") ? 1 : 0))
            << "every known entry is on one side only";
    }
    list.setValue(QStringLiteral("|1|Custom Format|"));
    EXPECT_EQ(texts(list.selectedFilters()), QStringList({"ASCII", "Custom Format"}));
}

TEST_F(LinkedListTest, MovingEntriesReportsEachClickAndTheButtonsFollowTheLists)
{
    // An empty value leaves all twelve entries on the available side, which shows their order.
    // Sorting the codes as text would put 13 before 7, and a QHash gives no order of its own.
    list.setValue(QString());
    // Numeric codes first by value, then the named ones: the same every run.
    EXPECT_EQ(texts(list.availableFilters()),
              QStringList({"ASCII", "OEM", "BitmapInfo", "Unicode", "Locale ID", "BitmapV5Header",
                           "HTML Format", "Link Source Descriptor", "Object Descriptor", "Ole Private Data",
                           "Rich Text Format", "XML Spreadsheet"}));
    EXPECT_TRUE(list.addButton()->isEnabled());
    EXPECT_FALSE(list.removeButton()->isEnabled());
    QSignalSpy changed(&list, &LinkedList::listChanged);

    pick(list.availableFilters(), QStringLiteral("Unicode"));
    list.addButton()->click();
    EXPECT_EQ(texts(list.selectedFilters()), QStringList({"Unicode"}));
    EXPECT_FALSE(list.availableFilters()->findItems("Unicode", Qt::MatchExactly).size());
    EXPECT_EQ(list.value(), QStringLiteral("|13|"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(list.removeButton()->isEnabled());

    pick(list.selectedFilters(), QStringLiteral("Unicode"));
    list.removeButton()->click();
    EXPECT_EQ(list.value(), QString());
    // The removed entry is back on the available side, so the count is 12 again and not 11.
    EXPECT_EQ(list.availableFilters()->count(), 12);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(list.removeButton()->isEnabled());

    // Nothing picked: nothing moves, the click is still reported.
    list.availableFilters()->clearSelection();
    // Clearing the selection does not clear the current row, so the add has to go by what is
    // selected.
    list.addButton()->click();
    EXPECT_EQ(list.selectedFilters()->count(), 0);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(LinkedListTest, AddingAnEntryTheSelectedListHoldsMovesNothingYetStillReports)
{
    // A code given twice is kept twice. Removing one copy puts ASCII on the available side while
    // the other stays selected, the one state in these tests where a known entry is in both lists.
    list.setValue(QStringLiteral("|1|1|"));
    ASSERT_EQ(texts(list.selectedFilters()), QStringList({"ASCII", "ASCII"}));
    list.selectedFilters()->setCurrentRow(1);
    list.removeButton()->click();
    ASSERT_EQ(texts(list.selectedFilters()), QStringList({"ASCII"}));

    // The spy starts after the removal, so the single report counted below belongs to the add
    // click.
    QSignalSpy changed(&list, &LinkedList::listChanged);
    const QStringList availableBefore = texts(list.availableFilters());
    pick(list.availableFilters(), QStringLiteral("ASCII"));
    list.addButton()->click();
    EXPECT_EQ(texts(list.selectedFilters()), QStringList({"ASCII"}));
    // The refused entry must also stay where it was: taking it from the available list without
    // adding it would lose it there.
    EXPECT_EQ(texts(list.availableFilters()), availableBefore);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
