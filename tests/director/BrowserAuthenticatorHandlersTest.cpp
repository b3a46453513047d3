// The browser and authenticator-id handlers on the director's own handler
// set: the browser check with the help viewer, and the two silent writes.
#include "HandlerFixture.h"
#include "director/handlers/BrowserNameHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace DirectorTest;

namespace {

// PATH for the test's lifetime: a folder that holds a stand-in "xdg-open"
// when asked, and nothing else.
class ScopedOpenerPath
{
public:
    // The old PATH is saved in the initializer list, before the body replaces it.
    explicit ScopedOpenerPath(bool withOpener) : m_oldPath(qgetenv("PATH"))
    {
        if (withOpener) {
            QFile opener(openerPath());
            opener.open(QIODevice::WriteOnly);
            opener.write("#!/bin/sh\nexit 0\n");
            opener.close();
            // Without the execute permission the script would not count as a program when PATH is
            // searched.
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH is replaced, not extended, so an opener installed on the machine cannot be found
        // and spoil the cases that expect none.
        qputenv("PATH", m_dir.path().toUtf8());
    }
    // This body runs before the members are destroyed, so PATH is restored while the temporary
    // folder still exists.
    ~ScopedOpenerPath() { qputenv("PATH", m_oldPath); }
    QString openerPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("xdg-open")); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

class BrowserAuthenticatorHandlersTest : public HandlerFixture
{
};

TEST_F(BrowserAuthenticatorHandlersTest, ABrowserTheHelpCannotUseIsReported)
{
    struct Case
    {
        bool opener; // the help's own opener is installed
        const char* browser;
        std::vector<std::string> errors;
        bool showsOpener; // else "unknown"
    };
    // The cases pair each browser name with and without an opener. A bad name is an error only if
    // there is no opener to fall back on, and an empty name is never an error, though the panel
    // then shows "unknown" if no opener exists.
    const Case cases[] = {
        {false, "no-such-browser", {"error 26 async", "error 25 async"}, false},
        {false, "", {}, false},
        {true, "no-such-browser", {}, true},
        {true, "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opener " << c.opener << " browser \"" << c.browser << "\"");
        startOver();
        // PATH must be in place before the director is built and the value applied, since the
        // outcome depends on what can be found there.
        ScopedOpenerPath path(c.opener);
        ASSERT_TRUE(path.isValid());
        build(1);
        Receiver::setStringProperty("Browser.Name", c.browser);
        LogCapture capture;
        propertyHandlers().applyValue("BrowserNameHandler", "Browser.Name");
        EXPECT_EQ(log.texts("error"), c.errors);
        const std::string shown = c.showsOpener ? QDir::toNativeSeparators(path.openerPath()).toStdString()
                                                : std::string("unknown");
        // Comparing the whole call list also proves that the panel is told once. It gets the
        // opener's path, not the configured name, even for "no-such-browser".
        EXPECT_EQ(settingsPanel().calls, std::vector<std::string>{"setBrowserName(" + shown + ")"});
        if (!c.errors.empty()) {
            EXPECT_TRUE(capture.contains("invalid browser filename specified: no-such-browser"))
                << capture.all();
            EXPECT_TRUE(capture.contains("unable to determine suitable help viewer")) << capture.all();
        }
    }
}

TEST_F(BrowserAuthenticatorHandlersTest, SilentWritesStoreTheTextAndCallNothing)
{
    struct Case
    {
        const char* handler;
        const char* key;
    };
    const Case cases[] = {
        {"BrowserNameHandler", "Browser.Name"},
        {"AuthenticatorIdHandler", "AuthenticatorId"},
    };
    build(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // The cast gives null if the handler is missing or is not a string handler, which the
        // assertion below catches.
        auto* handler =
            qobject_cast<Receiver::UIDirectorHandlerString*>(propertyHandlers().handler(c.handler));
        ASSERT_NE(nullptr, handler);
        Utilities::QProperty* property = Receiver::getQProperty(c.key);
        int notifications = 0;
        const QMetaObject::Connection counter =
            QObject::connect(property, &Utilities::QProperty::signalModified, [&] { ++notifications; });
        // The handler listens to the property as well, so a write that did notify would come back
        // to it and could reach the panel or the sessions.
        QObject::connect(property, SIGNAL(signalModified(const Utilities::QProperty&)), handler,
                         SLOT(slotPropertyHandler(const Utilities::QProperty&)));

        const QString idBefore = session(0).authenticatorId;
        handler->slotUiHandler(QStringLiteral("typed-text"));
        settle();
        EXPECT_EQ(Receiver::getStringProperty(c.key), "typed-text");
        EXPECT_EQ(notifications, 0);
        // Suppression must end with the write, or later changes by other writers would go
        // unnoticed.
        EXPECT_FALSE(property->isNotificationSuppressed());
        EXPECT_TRUE(settingsPanel().calls.empty());
        EXPECT_EQ(session(0).authenticatorId, idBefore);
        // The counting lambda refers to a local of this loop pass, so it must be disconnected
        // before that local goes out of scope.
        QObject::disconnect(counter);
        QObject::disconnect(property, nullptr, handler, nullptr);
    }
}

TEST_F(BrowserAuthenticatorHandlersTest, TheStoredBrowserIsShownAgainOnRequest)
{
    ScopedOpenerPath path(true);
    ASSERT_TRUE(path.isValid());
    build(1);
    auto* handler = director->propertyHandlers()->getBrowserNameHandler();
    ASSERT_NE(nullptr, handler);
    // The slot is called by name, and the call returns false if no such slot exists.
    ASSERT_TRUE(QMetaObject::invokeMethod(handler, "slotBrowserNameUiHandler"));
    EXPECT_EQ(settingsPanel().callsOf("setBrowserName").size(), 1u);
}

TEST_F(BrowserAuthenticatorHandlersTest, AnotherWritersAuthenticatorIdReachesEverySession)
{
    build(2);
    Receiver::setStringProperty("AuthenticatorId", "smartcard");
    // Unlike the silent write of typed text above, a value applied this way must reach both
    // sessions, still without a call to the settings panel.
    propertyHandlers().applyValue("AuthenticatorIdHandler", "AuthenticatorId");
    EXPECT_EQ(session(0).authenticatorId, QStringLiteral("smartcard"));
    EXPECT_EQ(session(1).authenticatorId, QStringLiteral("smartcard"));
    EXPECT_TRUE(settingsPanel().calls.empty());
}

} // namespace
