// The display window's nine setting handlers, driven through the real
// settings store: a setting change posts its notification, the handler applies
// it to the window or its display view.
#include "WindowTestSupport.h"

#include "app/UserProperties.h"
#include "core/QProperty.h"
#include "core/Singleton.h"
#include "display/DisplayViewWindowHandlerBool.h"
#include "display/DisplayViewWindowHandlerInt.h"
#include "display/DisplayViewWindowHandlerString.h"
#include "display/handlers/HighlightColorHandler.h"
#include "display/handlers/IsHighlightColorEnabledHandler.h"
#include "display/handlers/IsRemoteDisplayWindowVisibleHandler.h"
#include "display/handlers/LensIsEnabledHandler.h"
#include "display/handlers/RemoteDisplayWindowXHandler.h"
#include "display/handlers/RemoteDisplayWindowYHandler.h"
#include "display/handlers/ScrollBarIsEnabledHandler.h"
#include "display/handlers/ScrollXHandler.h"
#include "display/handlers/ScrollYHandler.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

using namespace Receiver;
using namespace DisplayTest;

namespace {

UserProperties* handlerStore()
{
    return Utilities::Singleton<UserProperties>::instance();
}

// Writes the value without a change notification.
void setSilently(Utilities::QProperty* property, const QString& value)
{
    // The flag belongs to the property, not to this one write, so it has to be cleared again or
    // later changes would go unnoticed too.
    property->setNotificationSuppressed(true);
    property->slotSetValue(value);
    property->setNotificationSuppressed(false);
}

// Delivers the posted change notifications.
void deliverNotifications()
{
    // Changes are posted rather than handled on the spot. An expectation placed right after a
    // write would still see the old state of the window, so tests call this in between.
    QCoreApplication::sendPostedEvents();
}

// Switches the C library and Qt to German number formats (decimal comma) and
// back when the test ends.
class CommaLocale
{
public:
    // The Qt default is copied in the initialiser list, before the body can replace it.
    CommaLocale() : m_savedQtLocale(QLocale())
    {
        // A null locale argument just queries. The result is copied into a string because a later
        // setlocale() call may overwrite the buffer it points to.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_savedCLocale = current ? current : "C";
        // The same locale goes by different names on different systems; the first one installed is
        // taken.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name)) {
                // A locale that loads but keeps the decimal point is of no use here, so the
                // separator itself decides whether the object counts as active.
                m_active = std::localeconv()->decimal_point[0] == ',';
                break;
            }
        }
        if (m_active)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~CommaLocale()
    {
        // Restored even when the object is not active, because a locale without a decimal comma
        // may have been set by then.
        std::setlocale(LC_ALL, m_savedCLocale.c_str());
        QLocale::setDefault(m_savedQtLocale);
    }
    bool active() const { return m_active; }

private:
    std::string m_savedCLocale;
    QLocale m_savedQtLocale;
    bool m_active = false;
};

class DisplayViewWindowHandlerTest : public ::testing::Test
{
protected:
    RecordingDirector director;
};

} // namespace

// The keys follow the window's session; each setting is registered with its
// default and type; the four slots exist under the names other code connects.
TEST_F(DisplayViewWindowHandlerTest, TheNineHandlersServeTheKeysOfTheWindowSession)
{
    WindowUnderTest w(director);
    // The session number goes into the setting keys, so it must be in place before attach(). A
    // number other than 0 shows that the keys really follow the session.
    w.session.id = 2;
    w.attach();
    DisplayViewWindow& win = *w.window;
    struct Row
    {
        QObject* handler;
        QByteArray name;
        const char* suffix;
        const char* defaultValue;
        int type;
        const char* uiSlot;
    };
    // One row for each handler: its key as it reports it, the expected end of that key, and the
    // default, type and edit slot. The argument of the edit slot matches the type of the setting.
    const Row rows[] = {
        {win.highlightColorHandler(), win.highlightColorHandler()->propertyName(), "HighlightColor",
         "0.5 128 128 128", Utilities::Property::TYPE_STRING, "slotUiHandler(QString)"},
        {win.isHighlightColorEnabledHandler(), win.isHighlightColorEnabledHandler()->propertyName(),
         "IsHighlightColorEnabled", "0", Utilities::Property::TYPE_BOOL, "slotUiHandler(bool)"},
        {win.isRemoteDisplayWindowVisibleHandler(), win.isRemoteDisplayWindowVisibleHandler()->propertyName(),
         "IsVisible", "1", Utilities::Property::TYPE_BOOL, "slotUiHandler(bool)"},
        {win.scrollBarIsEnabledHandler(), win.scrollBarIsEnabledHandler()->propertyName(),
         "ScrollBar.IsEnabled", "1", Utilities::Property::TYPE_BOOL, "slotUiHandler(bool)"},
        {win.scrollXHandler(), win.scrollXHandler()->propertyName(), "ScrollX", "0",
         Utilities::Property::TYPE_INT, "slotUiHandler(int)"},
        {win.scrollYHandler(), win.scrollYHandler()->propertyName(), "ScrollY", "0",
         Utilities::Property::TYPE_INT, "slotUiHandler(int)"},
        {win.lensIsEnabledHandler(), win.lensIsEnabledHandler()->propertyName(), "Lens.IsEnabled", "0",
         Utilities::Property::TYPE_BOOL, "slotUiHandler(bool)"},
        {win.remoteDisplayWindowXHandler(), win.remoteDisplayWindowXHandler()->propertyName(), "X",
         "-11335577", Utilities::Property::TYPE_INT, "slotUiHandler(int)"},
        {win.remoteDisplayWindowYHandler(), win.remoteDisplayWindowYHandler()->propertyName(), "Y",
         "-11335577", Utilities::Property::TYPE_INT, "slotUiHandler(int)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.suffix);
        // For the suffix "ScrollX" this gives "Qxreceiver.Session.2.RemoteDisplayWindow.ScrollX".
        const std::string key = std::string("Qxreceiver.Session.2.RemoteDisplayWindow.") + row.suffix;
        EXPECT_EQ(QByteArray::fromStdString(key), row.name);
        Utilities::QProperty* property = handlerStore()->getProperty(key);
        ASSERT_NE(nullptr, property);
        EXPECT_EQ(row.defaultValue, property->slotGetDefaultValue());
        EXPECT_EQ(row.type, property->getType());
        const QMetaObject* meta = row.handler->metaObject();
        // indexOfSlot() compares normalised signatures, so a "const T&" parameter has to be
        // written as plain "T" here, or the lookup returns -1 even though the slot exists.
        for (const char* slot : {"slotPropertyHandler(Utilities::QProperty)", "slotDefaultUiHandler()",
                                 "slotIsMutablePropertyHandler(Utilities::QProperty)", row.uiSlot})
            EXPECT_NE(-1, meta->indexOfSlot(slot)) << slot;
        // Connecting by the signature texts works.
        const QMetaObject::Connection byName =
            QObject::connect(property, SIGNAL(signalModified(const Utilities::QProperty&)), row.handler,
                             SLOT(slotPropertyHandler(const Utilities::QProperty&)));
        // Connections made from signature texts are checked at run time, not by the compiler; a
        // renamed slot would show up here as an invalid connection.
        EXPECT_TRUE(byName);
        // Without this the handler would stay connected once more and receive later changes an
        // additional time.
        QObject::disconnect(byName);
    }
}

// An edit reaches the setting under the handler's key; the position handlers
// never write.
TEST_F(DisplayViewWindowHandlerTest, EditsAreStoredUnderTheKeyExceptThePosition)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    const int id = w.session.id;
    struct Row
    {
        const char* name;
        // Wrapping each edit in a function lets slots with text, bool and int arguments share one
        // table. The lambdas refer to the window and run while it still exists.
        std::function<void()> edit;
        std::string expected; // empty: unchanged
    };
    const Row rows[] = {
        {"HighlightColor", [&] { win.highlightColorHandler()->slotUiHandler(QStringLiteral("0.2 1 2 3")); },
         "0.2 1 2 3"},
        {"IsHighlightColorEnabled", [&] { win.isHighlightColorEnabledHandler()->slotUiHandler(true); }, "1"},
        {"IsVisible", [&] { win.isRemoteDisplayWindowVisibleHandler()->slotUiHandler(false); }, "0"},
        {"ScrollBar.IsEnabled", [&] { win.scrollBarIsEnabledHandler()->slotUiHandler(false); }, "0"},
        {"ScrollX", [&] { win.scrollXHandler()->slotUiHandler(25); }, "25"},
        {"ScrollY", [&] { win.scrollYHandler()->slotUiHandler(35); }, "35"},
        {"Lens.IsEnabled", [&] { win.lensIsEnabledHandler()->slotUiHandler(true); }, "1"},
        {"X", [&] { win.remoteDisplayWindowXHandler()->slotUiHandler(777); }, ""},
        {"Y", [&] { win.remoteDisplayWindowYHandler()->slotUiHandler(555); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Utilities::QProperty* property = windowSetting(row.name, id);
        ASSERT_NE(nullptr, property);
        // Taken before the edit, so that the rows for X and Y can show that 777 and 555 were not
        // written.
        const std::string before = property->slotGetValue();
        row.edit();
        // Checked before the notifications are delivered: the edit slot writes the setting
        // directly, and just the reaction to the change is deferred.
        EXPECT_EQ(row.expected.empty() ? before : row.expected, property->slotGetValue());
        deliverNotifications();
    }
}

// The handler only shows the window again: a change to false shows it as much
// as a change to true.
TEST_F(DisplayViewWindowHandlerTest, AVisibilityChangeShowsTheWindowWhateverTheValue)
{
    WindowUnderTest w(director);
    w.attach();
    DisplayViewWindow& win = *w.window;
    Utilities::QProperty* visible = windowSetting("IsVisible", w.session.id);
    ASSERT_NE(nullptr, visible);
    ASSERT_TRUE(visible->slotGetValueAsBool());
    // The setting starts as true, so false comes first; that way both writes are real changes and
    // each one notifies.
    for (bool value : {false, true}) {
        SCOPED_TRACE(value);
        // Hidden again in each round, since otherwise the second round would find the window still
        // visible from the first.
        win.hide();
        ASSERT_FALSE(win.isVisible());
        visible->slotSetValueAsBool(value);
        deliverNotifications();
        EXPECT_TRUE(win.isVisible());
    }
}

// A change of either scroll setting applies the whole stored scroll position,
// less the lens origin while the lens is on, not just the changed value.
TEST_F(DisplayViewWindowHandlerTest, AScrollChangeReappliesTheStoredScrollPosition)
{
    struct Case
    {
        const char* changed;
        int scrollX, scrollY;
        bool lens;
        QPoint expected;
    };
    // With the lens on, the origin (10, 5) is subtracted: 30 - 10 = 20 and 40 - 5 = 35. Either
    // setting as the trigger must give the same point, which shows that both coordinates are
    // applied.
    const Case cases[] = {
        {"ScrollX", 30, 40, false, {30, 40}},
        {"ScrollY", 30, 40, false, {30, 40}},
        {"ScrollX", 30, 40, true, {20, 35}},
        {"ScrollY", 30, 40, true, {20, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.changed) + (c.lens ? " with the lens" : ""));
        WindowUnderTest w(director);
        // The session reports an active lens in all four cases, so the Lens.IsEnabled setting
        // alone makes the difference between them.
        w.session.lensActive = true;
        w.session.lensX = 10;
        w.session.lensY = 5;
        w.attach();
        DisplayViewWindow& win = *w.window;
        win.show();
        ASSERT_TRUE(win.isVisible());
        // Clears what attaching and showing have posted, so that no earlier notification applies
        // the values written silently below.
        deliverNotifications();
        const int id = w.session.id;
        setSilently(windowSetting("Lens.IsEnabled", id), c.lens ? QStringLiteral("1") : QStringLiteral("0"));
        setSilently(windowSetting("ScrollX", id), QString::number(c.scrollX));
        setSilently(windowSetting("ScrollY", id), QString::number(c.scrollY));
        // The widget that holds the view starts at the viewport's origin.
        ASSERT_EQ(w.view->pos(), w.view->mapTo(win.viewport(), QPoint(0, 0)));

        // The changed setting gets a new value and then its stored one back,
        // so that each change notifies.
        Utilities::QProperty* changed = windowSetting(c.changed, id);
        const int stored = changed->slotGetValueAsInt();
        // For a stored 30 the setting silently becomes 31 and then goes back to 30 with a
        // notification. Writing 30 over 30 would be no change and the handler would not run.
        setSilently(changed, QString::number(stored + 1));
        changed->slotSetValueAsInt(stored);
        deliverNotifications();
        // Measured in viewport coordinates, so it does not matter whether the view or the widget
        // holding it was moved.
        EXPECT_EQ(c.expected, w.view->mapTo(win.viewport(), QPoint(0, 0)));
    }
}

// The position settings move the window only while it is visible and away
// from the stored position.
TEST_F(DisplayViewWindowHandlerTest, APositionChangeMovesOnlyAShownWindowThatIsElsewhere)
{
    enum class State { ShownElsewhere, ShownThere, Hidden };
    struct Case
    {
        const char* name;
        State state;
    };
    const Case cases[] = {{"shown elsewhere", State::ShownElsewhere},
                          {"shown at the stored position", State::ShownThere},
                          {"hidden", State::Hidden}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowUnderTest w(director);
        w.attach();
        DisplayViewWindow& win = *w.window;
        const int id = w.session.id;
        Utilities::QProperty* x = windowSetting("X", id);
        Utilities::QProperty* y = windowSetting("Y", id);
        // Stored silently before show(), so that the window opens at (100, 80) without a position
        // change being delivered.
        setSilently(x, QStringLiteral("100"));
        setSilently(y, QStringLiteral("80"));
        if (c.state != State::Hidden) {
            win.show();
            // A move may need several turns of the event loop to take effect, hence the wait
            // instead of a direct comparison.
            ASSERT_TRUE(QxTest::processEventsUntil([&] { return win.pos() == QPoint(100, 80); }));
        }
        deliverNotifications();
        const QPoint before = win.pos();
        // Created after the window has settled, so the moves made while showing it are not
        // counted.
        QSignalSpy moves(&win, &DisplayViewWindow::signalMoveEvent);

        // The window is at (100, 80). For "there", X differs silently and then
        // comes back, so the change names the window's own position.
        if (c.state == State::ShownThere) {
            // X goes silently from 100 to 300 and back to 100 with a notification. The handler
            // runs, but the stored point equals the window's own, so no move may follow.
            setSilently(x, QStringLiteral("300"));
            x->slotSetValueAsInt(100);
        } else {
            // Y changes silently and X with a notification. Ending up at (300, 200) and not (300,
            // 80) shows that the X handler reads both stored coordinates.
            setSilently(y, QStringLiteral("200"));
            x->slotSetValueAsInt(300);
        }
        deliverNotifications();
        // Gives an unwanted move the chance to arrive before the cases below claim that there was
        // none.
        QCoreApplication::processEvents();

        switch (c.state) {
        case State::ShownElsewhere:
            EXPECT_TRUE(QxTest::processEventsUntil([&] { return win.pos() == QPoint(300, 200); }));
            // One change may be reported as more than one move, so the exact count is left open.
            EXPECT_GE(moves.count(), 1);
            break;
        case State::ShownThere:
            EXPECT_EQ(before, win.pos());
            EXPECT_EQ(0, moves.count());
            break;
        case State::Hidden:
            EXPECT_FALSE(win.isVisible());
            // The window must neither be shown nor moved by the change; the new point merely stays
            // in the store.
            EXPECT_EQ(before, win.pos());
            break;
        }
    }
}

// The highlight text reaches the display view as alpha, red, green and blue;
// numbers that are missing are 0.
TEST_F(DisplayViewWindowHandlerTest, HighlightColourTextsReachTheDisplayView)
{
    WindowUnderTest w(director);
    w.attach();
    Utilities::QProperty* colour = windowSetting("HighlightColor", w.session.id);
    ASSERT_NE(nullptr, colour);
    struct Case
    {
        const char* text;
        double alpha;
        int red, green, blue;
    };
    // Numbers are separated by any amount of white space, and those after the fourth are ignored.
    // A word that is no number counts as 0 but keeps its place: in "x 7 y 9" the 7 is still red
    // and the 9 still blue. The default text follows the empty one, so the view has to come back
    // from all zeros.
    const Case cases[] = {
        {"0.25 10 20 30", 0.25, 10, 20, 30},
        {"0.5 12", 0.5, 12, 0, 0},
        {"  0.75   1  2 3 ", 0.75, 1, 2, 3},
        {"", 0, 0, 0, 0},
        {"0.5 128 128 128", 0.5, 128, 128, 128},
        {"1 2 3 4 5", 1, 2, 3, 4},
        {"x 7 y 9", 0, 7, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        colour->slotSetValue(QString::fromLatin1(c.text));
        deliverNotifications();
        EXPECT_DOUBLE_EQ(c.alpha, w.view->highlightAlpha());
        EXPECT_EQ(c.red, w.view->highlightRed());
        EXPECT_EQ(c.green, w.view->highlightGreen());
        EXPECT_EQ(c.blue, w.view->highlightBlue());
    }
}

// Qt sets the process locale from the environment; under a decimal comma the
// C library would read "0.5" as 0, the handler must not.
TEST_F(DisplayViewWindowHandlerTest, HighlightColourUnderACommaLocale)
{
    // Declared before the window, so the old locale returns after the window has been destroyed.
    CommaLocale locale;
    if (!locale.active())
        GTEST_SKIP() << "no German locale with a decimal comma is installed (package locales-all)";
    // Under a decimal comma strtod() stops at the point and returns 0. Getting 0.5 here would mean
    // that the locale is not in force and the test would prove nothing.
    ASSERT_NE(0.5, std::strtod("0.5", nullptr))
        << "the locale does not change how the C library reads numbers";

    WindowUnderTest w(director);
    w.attach();
    Utilities::QProperty* colour = windowSetting("HighlightColor", w.session.id);
    ASSERT_NE(nullptr, colour);
    // The text checked below is also the setting's default. A different colour goes first, so that
    // writing the default is a real change and the view cannot pass with values it already had.
    colour->slotSetValue(QStringLiteral("0.25 1 2 3"));
    deliverNotifications();
    colour->slotSetValue(QStringLiteral("0.5 128 128 128"));
    deliverNotifications();
    EXPECT_DOUBLE_EQ(0.5, w.view->highlightAlpha());
    EXPECT_EQ(128, w.view->highlightRed());
    EXPECT_EQ(128, w.view->highlightGreen());
    EXPECT_EQ(128, w.view->highlightBlue());
}
