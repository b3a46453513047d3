/*
 * Checks how a property keeps its value as text, converts and validates it, and tells receivers of
 * changes. A setter stores the new text at once, while the signal waits in the event queue and
 * arrives later in the GUI thread. The tests therefore run the event loop before they judge
 * signals: deliverPosted to show that none came, processEventsUntil to wait for those expected.
 * ModifiedRecorder notes what a receiver sees at that moment.
 */
#include "core/Property.h"
#include "core/InvalidDataException.h"
#include "core/NotMutableException.h"
#include "core/QProperty.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

using Utilities::Property;

namespace {

// Records every change signal with the thread it arrived in and the value the
// property held then.
class ModifiedRecorder : public QObject
{
    Q_OBJECT
public:
    // One entry for each signal, at the same index as its thread in the list below.
    std::vector<std::string> values;
    std::vector<QThread*> threads;

public slots:
    void onModified(const Utilities::QProperty& property)
    {
        // Read at delivery, not at the change, so two quick changes record the later value twice.
        values.push_back(property.slotGetValue());
        threads.push_back(QThread::currentThread());
    }
};

// Delivers every event posted so far to the property, without waiting.
void deliverPosted(QObject* receiver)
{
    // Event type 0 stands for events of every type. The call returns once the receiver's queue is
    // worked off, so a test can claim silence without a time limit.
    QCoreApplication::sendPostedEvents(receiver, 0);
}

} // namespace

TEST(Property, TextConversions)
{
    struct Row
    {
        const char* text;
        int asInt;
        bool asBool;
    };
    // The number is read from the front: blanks are skipped and reading stops at the first other
    // character, so 12abc gives 12. No digits, or a number too big for int, gives 0. The bool is
    // true just when that number is 1, hence true for 1x but false for 2 and for the word true.
    const Row rows[] = {
        {"12abc", 12, false}, {"abc", 0, false},         {"", 0, false},
        {"  7", 7, false},    {"-3", -3, false},         {"1", 1, true},
        {"0", 0, false},      {"true", 0, false},        {"2", 2, false},
        {"1x", 1, true},      {"99999999999", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The text serves as value and as default, so one row checks the getters of both.
        Utilities::QProperty property("Qxreceiver.Test", row.text, Property::TYPE_STRING, true, true);
        EXPECT_EQ(property.slotGetValueAsInt(), row.asInt);
        EXPECT_EQ(property.slotGetValueAsBool(), row.asBool);
        EXPECT_EQ(property.slotGetDefaultValueAsInt(), row.asInt);
        EXPECT_EQ(property.slotGetDefaultValueAsBool(), row.asBool);
    }

    // The plain form throws where the Qt form answers 0/false.
    Property plain("Qxreceiver.Test", "abc", Property::TYPE_STRING, true, true);
    EXPECT_THROW(plain.getValueAsInt(), Utilities::InvalidDataException);
    EXPECT_THROW(plain.getValueAsBool(), Utilities::InvalidDataException);
    EXPECT_THROW(plain.getDefaultValueAsInt(), Utilities::InvalidDataException);
    plain.setValue("1");
    EXPECT_EQ(plain.getValueAsInt(), 1);
    EXPECT_TRUE(plain.getValueAsBool());
}

TEST(Property, SetValueAcceptsOnlyWhatTheTypeAllows)
{
    struct Row
    {
        int type;
        const char* text;
        bool accepted;
    };
    // A bool takes exactly 0 or 1. An int needs a number at the front, so 12abc passes and an
    // empty text does not. Strings and lists are not looked into: even x y passes as an int list.
    // The bare type 5 is refused with 0, a text that a bool takes.
    const Row rows[] = {
        {Property::TYPE_BOOL, "0", true},
        {Property::TYPE_BOOL, "1", true},
        {Property::TYPE_BOOL, "2", false},
        {Property::TYPE_BOOL, "true", false},
        {Property::TYPE_BOOL, "", false},
        {Property::TYPE_INT, "12abc", true},
        {Property::TYPE_INT, "-5", true},
        {Property::TYPE_INT, "abc", false},
        {Property::TYPE_INT, "", false},
        {Property::TYPE_STRING, "", true},
        {Property::TYPE_STRING_LIST, "a  b", true},
        {Property::TYPE_INT_LIST, "x y", true},
        {5, "0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + " '" + row.text + "'");
        // Stands outside the try block, so construction must succeed for type 5 as well; only the
        // setter refuses.
        Property property("Qxreceiver.Test", "1", row.type, true, true);
        if (row.accepted) {
            property.setValue(row.text);
            // The text is kept as written: 12abc is not shortened to 12.
            EXPECT_EQ(property.getValue(), row.text);
        } else {
            try {
                property.setValue(row.text);
                ADD_FAILURE() << "accepted";
            } catch (const Utilities::InvalidDataException& e) {
                EXPECT_STREQ(e.what(), "Invalid property value!");
            }
            // A refused text leaves the old value in place.
            EXPECT_EQ(property.getValue(), "1");
        }
    }

    // Numbers written as text are validated the same way.
    Property flag("Qxreceiver.Flag", "0", Property::TYPE_BOOL, true, true);
    flag.setValueAsBool(true);
    EXPECT_EQ(flag.getValue(), "1");
    EXPECT_THROW(flag.setValueAsInt(2), Utilities::InvalidDataException);
    EXPECT_EQ(flag.getValue(), "1");

    // The Qt setters validate too, and a refused text is not signalled.
    Utilities::QProperty qflag("Qxreceiver.Flag", "0", Property::TYPE_BOOL, true, true);
    ModifiedRecorder recorder;
    QObject::connect(&qflag, &Utilities::QProperty::signalModified, &recorder, &ModifiedRecorder::onModified);
    std::string two = "2";
    EXPECT_THROW(qflag.slotSetValue(two), Utilities::InvalidDataException);
    EXPECT_THROW(qflag.slotSetValueAsInt(2), Utilities::InvalidDataException);
    EXPECT_EQ(qflag.slotGetValue(), "0");
    // Signals are queued, so without this step the list would be empty even if a refused text had
    // been signalled.
    deliverPosted(&qflag);
    EXPECT_TRUE(recorder.values.empty());

    // The typed setters compare through the current value read as a number.
    Utilities::QProperty text("Qxreceiver.Text", "abc", Property::TYPE_STRING, true, true);
    // The property is a string and would take the text 1, but abc cannot be read as a number for
    // the comparison, so the setter throws before it writes.
    EXPECT_THROW(text.slotSetValueAsInt(1), Utilities::InvalidDataException);
    EXPECT_EQ(text.slotGetValue(), "abc");
}

TEST(Property, ListsSplitAndJoinUtf8Bytes)
{
    const std::string gruesse = "Gr\u00fc\u00dfe"; // UTF-8 bytes
    const std::string euro = "\u20ac";
    const std::string nbspWord = "a\u00a0b"; // a no-break space stays inside an element

    Utilities::QProperty list("Qxreceiver.List", "a  b", Property::TYPE_STRING_LIST, true, true);
    EXPECT_EQ(list.slotGetValueAsStringVector(), (std::vector<std::string>{"a", "b"}));

    // Blanks at both ends and a double one in the middle must not produce empty elements.
    std::string utf8 = " " + gruesse + "  " + euro + " " + nbspWord + " ";
    list.slotSetValue(utf8);
    EXPECT_EQ(list.slotGetValueAsStringVector(), (std::vector<std::string>{gruesse, euro, nbspWord}));
    // Setting the value leaves the default list alone.
    EXPECT_EQ(list.slotGetDefaultValueAsStringVector(), (std::vector<std::string>{"a", "b"}));
    // The Qt string is the whole stored text with its extra blanks, not the elements joined again.
    EXPECT_EQ(list.slotGetValueAsQString(), QString::fromUtf8(utf8.c_str()));

    std::vector<std::string> elements{gruesse, "x"};
    list.slotSetValueAsStringVector(elements);
    EXPECT_EQ(list.slotGetValue(), gruesse + " x");

    Utilities::QProperty numbers("Qxreceiver.Numbers", "4  5", Property::TYPE_INT_LIST, true, true);
    EXPECT_EQ(numbers.slotGetDefaultValueAsIntVector(), (std::vector<int>{4, 5}));
    std::vector<int> values{1, 2, 3};
    numbers.slotSetValueAsIntVector(values);
    EXPECT_EQ(numbers.slotGetValue(), "1 2 3");
    EXPECT_EQ(numbers.slotGetValueAsIntVector(), values);
    // An empty list is stored as an empty text, which this type must accept although a plain int
    // refuses it.
    std::vector<int> none;
    numbers.slotSetValueAsIntVector(none);
    EXPECT_EQ(numbers.slotGetValue(), "");
    EXPECT_TRUE(numbers.slotGetValueAsIntVector().empty());
    std::vector<int> negative{-7, 0};
    numbers.slotSetValueAsIntVector(negative);
    EXPECT_EQ(numbers.slotGetValue(), "-7 0");
    // An element that is not a number reads as 0 and keeps its position.
    std::string mixed = "1 x 3";
    numbers.slotSetValue(mixed);
    EXPECT_EQ(numbers.slotGetValueAsIntVector(), (std::vector<int>{1, 0, 3}));

    // Qt strings go in and out as UTF-8.
    Utilities::QProperty name("Qxreceiver.Name", "", Property::TYPE_STRING, true, true);
    name.slotSetValue(QString::fromUtf8(gruesse.c_str()));
    EXPECT_EQ(name.slotGetValue(), gruesse);
    EXPECT_EQ(Utilities::qStringToStdString(QString::fromUtf8(euro.c_str())), euro);
    Utilities::QProperty copy("Qxreceiver.Copy", "", Property::TYPE_STRING, true, true);
    // This overload takes over the value text of another property.
    copy.slotSetValue(name);
    EXPECT_EQ(copy.slotGetValue(), gruesse);
}

TEST(Property, AssignmentAndCopy)
{
    // The first flag, mutable, is off, yet the next line may still set a value: it guards against
    // assignment, not against setValue. Value 6 and default 5 now differ, so the checks below can
    // tell them apart.
    Property source("Qxreceiver.Source", "5", Property::TYPE_INT, false, false);
    source.setValue("6");

    Property fixed("Qxreceiver.Fixed", "1", Property::TYPE_STRING, false, true);
    try {
        fixed = source;
        ADD_FAILURE() << "assigned";
    } catch (const Utilities::NotMutableException& e) {
        EXPECT_STREQ(e.what(), "Property can not be changed!");
    }
    // The refused assignment must not have taken over a part, such as the name, before it threw.
    EXPECT_EQ(fixed.getName(), "Qxreceiver.Fixed");
    EXPECT_EQ(fixed.getValue(), "1");

    // Everything but the archive flag is taken over.
    Property target("Qxreceiver.Target", "x", Property::TYPE_STRING, true, true);
    target = source;
    EXPECT_EQ(target.getName(), "Qxreceiver.Source");
    EXPECT_EQ(target.getValue(), "6");
    EXPECT_EQ(target.getDefaultValue(), "5");
    EXPECT_EQ(target.getType(), Property::TYPE_INT);
    // The target was mutable until now. The assignment goes by the target's own flag and then
    // replaces it with the source's.
    EXPECT_FALSE(target.isMutable());
    EXPECT_TRUE(target.isArchived());

    Property copy(source);
    EXPECT_EQ(copy.getValue(), "6");
    // Here the flag matches the source, unlike after an assignment, where the target kept its own.
    EXPECT_FALSE(copy.isArchived());
    std::ostringstream out;
    out << copy;
    EXPECT_EQ(out.str(), "Qxreceiver.Source=6");
}

class PropertySignal : public ::testing::Test
{
protected:
    // A signature text that does not match shows only at run time, as a false result. Unchecked,
    // the tests that expect silence would pass with nothing connected.
    PropertySignal() : property("Qxreceiver.Log.MaxFileSize", "1024", Property::TYPE_INT, true, true)
    {
        // Receivers connect by signature text, as the settings handlers do.
        EXPECT_TRUE(QObject::connect(&property, SIGNAL(signalModified(const Utilities::QProperty&)),
                                     &recorder, SLOT(onModified(const Utilities::QProperty&))));
    }

    Utilities::QProperty property;
    // Declared after the property, so it is destroyed first and Qt drops the connection before the
    // property goes.
    ModifiedRecorder recorder;
};

TEST_F(PropertySignal, OnlyRealChangesAreSignalledAfterTheEventLoopRuns)
{
    // Writing the value already held is no change, whether it comes as a number, a std::string or
    // a QString.
    property.slotSetValueAsInt(1024);
    std::string same = "1024";
    property.slotSetValue(same);
    property.slotSetValue(QString("1024"));
    deliverPosted(&property);
    EXPECT_TRUE(recorder.values.empty());

    // Two changes: two signals, after the setters returned, both seeing the
    // latest value.
    property.slotSetValueAsInt(2048);
    property.slotSetValue(QString("4096"));
    // Still empty: the setters return before a receiver runs, so a receiver cannot call back into
    // the code that is setting.
    EXPECT_TRUE(recorder.values.empty());
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return recorder.values.size() == 2; }));
    EXPECT_EQ(recorder.values, (std::vector<std::string>{"4096", "4096"}));
    EXPECT_EQ(recorder.threads[0], QCoreApplication::instance()->thread());

    // A silent write.
    property.setNotificationSuppressed(true);
    property.slotSetValueAsInt(1);
    // Lifted before the events are delivered, so the check below shows that suppression counts at
    // the time of the write, not of the delivery.
    property.setNotificationSuppressed(false);
    EXPECT_FALSE(property.isNotificationSuppressed());
    deliverPosted(&property);
    EXPECT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(property.slotGetValueAsInt(), 1);
}

TEST_F(PropertySignal, ChangeFromWorkerThreadIsSignalledInGuiThread)
{
    std::thread worker([this] { property.slotSetValueAsInt(7); });
    // Joined before the event loop runs: the new value can be read at once, while the signal waits
    // for this thread to process its events.
    worker.join();
    EXPECT_EQ(property.slotGetValue(), "7");
    EXPECT_TRUE(recorder.values.empty());

    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !recorder.values.empty(); }));
    EXPECT_EQ(recorder.values, (std::vector<std::string>{"7"}));
    EXPECT_EQ(recorder.threads[0], QCoreApplication::instance()->thread());
}

TEST_F(PropertySignal, ConcurrentSettersAndReaders)
{
    // Each writer alternates between two texts of its own, so every write is a
    // real change and must produce exactly one signal; readers must only ever
    // see whole texts that some writer wrote.
    constexpr int kWriters = 4;
    constexpr int kReaders = 4;
    constexpr int kWrites = 300;
    // One digit and 40 letters, 41 characters: writer 3 alternates between 6 and 7, each followed
    // by 40 times d. The digit stays single for up to five writers; a sixth would start with 10,
    // and the readers' length check would fail.
    auto text = [](int writer, int n) {
        return std::to_string(writer * 2 + n % 2) + std::string(40, static_cast<char>('a' + writer));
    };
    Utilities::QProperty shared("Qxreceiver.Shared", "start", Property::TYPE_STRING, true, true);
    std::atomic<int> signalCount{0};
    // With the recorder as context, the lambda runs in the recorder's thread.
    QObject::connect(&shared, &Utilities::QProperty::signalModified, &recorder,
                     [&](const Utilities::QProperty&) { signalCount.fetch_add(1); });

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int n = 0; n < kWrites; ++n) {
                // Odd writes use the QString setter and even ones the std::string setter, so both
                // forms race with each other.
                if (n % 2)
                    shared.slotSetValue(QString::fromStdString(text(w, n)));
                else {
                    std::string value = text(w, n);
                    shared.slotSetValue(value);
                }
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const std::string value = shared.slotGetValue();
                // The length is tested first, so value[1] exists when it is read. The characters
                // from index 1 on must then repeat that one letter; a mix such as 2bbb...ccc
                // counts as torn.
                const bool whole =
                    value == "start" ||
                    (value.size() == 41 && value.find_first_not_of(value[1], 1) == std::string::npos);
                if (!whole)
                    torn.fetch_add(1);
                (void)shared.slotGetValueAsStringVector();
            }
        });
    }
    // The writers fill the first kWriters places of the vector. They are joined before stop is
    // set, so that readers run during all the writes; joining a reader before stop would never
    // return.
    for (int w = 0; w < kWriters; ++w)
        threads[w].join();
    stop.store(true);
    for (std::size_t t = kWriters; t < threads.size(); ++t)
        threads[t].join();

    EXPECT_EQ(torn.load(), 0);
    // Neighbouring writes differ whichever writer made them, because no two writers share a text
    // and each one alternates. So each of the 4 * 300 = 1200 writes is a change.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return signalCount.load() == kWriters * kWrites; }));
    // The wait ends as soon as the count is reached; delivering the rest brings out a signal too
    // many.
    deliverPosted(&shared);
    EXPECT_EQ(signalCount.load(), kWriters * kWrites);
}

// Qt finds such a type by name only once it is registered under exactly that text. The fixture has
// built a QProperty by then, and the test itself registers nothing.
TEST_F(PropertySignal, SlotValueTypesAreKnownToQtByName)
{
    // Queued calls and variants look the slots' value types up by these names.
    for (const char* name : {"std::string", "std::vector<std::string>", "std::vector<int>"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}

#include "PropertyTest.moc"
