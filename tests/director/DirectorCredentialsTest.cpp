// Stored and prompted credentials, PAM answers and password changes.
#include "DirectorFixture.h"

#include "app/UserProperties.h"
#include "core/CSlot.h"
#include "core/EncryptDecryptDataFactory.h"
#include "director/GuiErrorReporter.h"
#include "session/AuthenticationRunner.h"
#include "support/HangGuard.h"
#include "ui/KvMessageBox.h"

#include <Receiver/IReceiverIntf.h>

#include <QApplication>
#include <QTimer>

using namespace DirectorTest;

namespace {

// Plays session threads that ask the director for credentials through signals with reference
// arguments, and checks which source answers: the stored properties, a prompt, an automation
// client or the answers remembered for PAM. store() writes a session's settings and ask() emits
// the request from another thread, returning once the answer is in. The helpers at the top make
// passwords in the stored formats. The later tests cover password changes, where the asking thread
// is held until a message is closed, and how that wait ends when the session is destroyed
// meanwhile.
std::string protectedHex(const std::string& password)
{
    // CryptProtectData ties its result to the account or machine that made it, so the readable
    // case has to be encrypted while the test runs and could not be a fixed string in the table.
    auto protector = Utilities::createEncryptDecryptData(L"CryptProtectData");
    return protector->hexString(protector->encrypt(password));
}

// Each byte is combined with 0xA5 and written as two hex digits: 's' is 0x73, which gives 0xD6 and
// the text "d6".
std::string xorHex(const std::string& password)
{
    std::string hex;
    char digits[3];
    // The loop variable is unsigned so that a byte of 0x80 or more is not sign-extended, which
    // would yield eight digits instead of two. The buffer holds two digits and the terminator.
    for (unsigned char c : password) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(c ^ 0xA5));
        hex += digits;
    }
    return hex;
}

} // namespace

class DirectorCredentialsTest : public DirectorFixture
{
protected:
    // Connect-on-startup is switched on by each call, so a test that wants it off must change it
    // after store().
    void store(int id, const std::string& user, const std::string& password, const std::string& format)
    {
        Receiver::setBoolProperty(key(id, "IsConnectOnStartup"), true);
        Receiver::setStringProperty(key(id, "Username"), user);
        Receiver::setStringProperty(key(id, "Password"), password);
        Receiver::setStringProperty(key(id, "PasswordFormat"), format);
    }

    struct Answer
    {
        bool result = false;
        std::string user;
        std::string password;
    };

    Answer ask(int index)
    {
        Answer a;
        // The answer is written into a local by reference. Reading it below relies on the emission
        // having finished when emitFromThread() returns.
        session(index).emitFromThread([&](ScriptedSession& s) {
            Q_EMIT s.signalGetUsernamePassword(s, a.result, a.user, a.password);
        });
        return a;
    }
};

TEST_F(DirectorCredentialsTest, StoredFormats)
{
    struct Case
    {
        const char* name;
        std::string password;
        const char* format;
        bool fromStore;   // answered without a prompt
        const char* line; // a log line that must appear, or empty
    };
    // Format names are matched with their case, so "clear" is refused where "Clear" works. "abc"
    // fails because three digits do not make whole bytes, while the foreign blob is well-formed
    // hex of 32 bytes and fails only at decryption.
    const std::vector<Case> cases = {
        {"clear (legacy)", "s3cret", "Clear", true, "WARN  - UIDirector::slotGetUsernamePassword: session 0 has a password stored in clear text"},
        {"lower-case name", "s3cret", "clear", false, "ERROR - UIDirector::slotGetUsernamePassword: PasswordFormat not supported."},
        {"protected", protectedHex("s3cret"), "Encrypted", true, ""},
        {"odd hex", "abc", "Encrypted", false,
         "ERROR - UIDirector::slotGetUsernamePassword: EncryptDecryptData::unhexString: s is not a multiple of 2."},
        {"foreign blob", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", "Encrypted", false,
         "ERROR - UIDirector::slotGetUsernamePassword: "},
        {"xor (legacy)", xorHex("s3cret"), "XOR", true, "WARN  - XorEncryptDecryptData::decrypt"},
        {"xor empty", "", "XOR", false, "XorEncryptDecryptData::decrypt: Invalid parameter."},
    };
    // One session serves all the cases: store() overwrites the four properties each time, and a
    // case that fell back to a prompt must not keep the next from using the store.
    create(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(0, "alice", c.password, c.format);
        log.clear();
        LogCapture capture(4);
        const Answer a = ask(0);
        EXPECT_EQ(log.has("prompt "), !c.fromStore);
        EXPECT_EQ(log.texts("prompt").size(), c.fromStore ? 0u : 1u);
        if (c.fromStore) {
            EXPECT_TRUE(a.result);
            EXPECT_EQ(a.user, "alice");
            EXPECT_EQ(a.password, "s3cret");
        } else {
            // The typed password shows that the answer came from the prompt and that nothing of
            // the stored value is left in it.
            EXPECT_EQ(a.password, "typed-password");
        }
        if (*c.line)
            EXPECT_TRUE(capture.contains(c.line)) << capture.all();
    }
}

TEST_F(DirectorCredentialsTest, AllEmptyOrNotOnStartupOrAfterTheFirstConnectionPrompts)
{
    create(1);
    LogCapture capture(2);
    store(0, "", "", "");
    ask(0);
    EXPECT_EQ(log.texts("prompt").size(), 1u);
    EXPECT_FALSE(capture.contains("ERROR"));
    store(0, "alice", "pw", "Clear");
    Receiver::setBoolProperty(key(0, "IsConnectOnStartup"), false);
    ask(0);
    // Stored again to switch connect-on-startup back on, so that the ended initial connection is
    // the only reason for this prompt.
    store(0, "alice", "pw", "Clear");
    sessions->initialConnect = false;
    ask(0);
    // The log is not cleared in between, so the count is the sum: one prompt for each of the three
    // requests.
    EXPECT_EQ(log.texts("prompt").size(), 3u);
}

TEST_F(DirectorCredentialsTest, AutomationClientsAnswerThePromptsThemselves)
{
    create(1);
    session(0).eventHandler = true;
    struct Client
    {
        void answer(bool* result, std::string* user, std::string* password)
        {
            *result = true;
            *user = "robot";
            *password = "robot-pw";
        }
    } client;
    // The client's slot takes pointers where the session's signal has references. What the client
    // writes through them must still arrive in the asking thread's variables.
    KvrUtils::CSlot<Client, bool*, std::string*, std::string*> slot(&client, &Client::answer);
    session(0).m_onGetUsernamePassword.connect(&slot);
    const Answer a = ask(0);
    EXPECT_TRUE(a.result);
    EXPECT_EQ(a.user, "robot");
    EXPECT_TRUE(log.texts("prompt").empty());
}

TEST_F(DirectorCredentialsTest, PamAnswersComeOnlyFromTheSameSessionsPromptAndAreClearedAfterAuthentication)
{
    create(2);
    session(0).host = "sender-a";
    session(1).host = "sender-b";
    prompts->password = "password-a";
    // The starting text lets the test tell an answer that was not given from an empty one.
    std::string responseA, userA, responseB = "untouched";
    Receiver::PamMessage hidden;
    hidden.style = Receiver::PromptEchoOff;
    Receiver::PamMessage shown;
    shown.style = Receiver::PromptEchoOn;
    // Two authentication threads at once: A answers a prompt, B asks PAM only.
    std::thread a([&] {
        bool result = false;
        // User and password are left out of this call, so the director itself has to remember what
        // was typed for the PAM questions that follow. The hidden question gets the password, the
        // echoed one the user name.
        Q_EMIT session(0).signalGetUsernamePassword(session(0), result);
        Q_EMIT session(0).signalGetPamResponse(session(0), hidden, responseA);
        Q_EMIT session(0).signalGetPamResponse(session(0), shown, userA);
    });
    std::thread b([&] { Q_EMIT session(1).signalGetPamResponse(session(1), hidden, responseB); });
    a.join();
    b.join();
    EXPECT_EQ(responseA, "password-a");
    EXPECT_EQ(userA, "typed-user");
    EXPECT_EQ(responseB, "untouched"); // never another Sender's password

    session(0).emitFromThread([](ScriptedSession& s) { Q_EMIT s.signalConnected(s); });
    std::string after = "untouched";
    // No events are processed between the connected signal and this question, so the remembered
    // password must be gone as soon as the signal has been handled, not in queued work.
    session(0).emitFromThread([&](ScriptedSession& s) { Q_EMIT s.signalGetPamResponse(s, hidden, after); });
    EXPECT_EQ(after, "untouched");
    settle();
}

TEST_F(DirectorCredentialsTest, NewPasswordSetsBothOnlyWhenAccepted)
{
    create(1);
    for (bool accept : {true, false}) {
        prompts->accept = accept;
        // Starts as the opposite of what is expected, so a result the director did not write fails
        // the check.
        bool result = !accept;
        std::string user = "bob", oldPw = "old", newPw;
        session(0).emitFromThread([&](ScriptedSession& s) {
            Q_EMIT s.signalGetNewPassword(s, "Password expired", result, user, oldPw, newPw);
        });
        EXPECT_EQ(result, accept);
        EXPECT_EQ(newPw, accept ? "new-secret" : "");
        EXPECT_EQ(user, "bob");
    }
    EXPECT_TRUE(log.has("newPassword Password expired bob old"));
}

TEST_F(DirectorCredentialsTest, PasswordChangeOutcomesBlockUntilTheMessageIsClosed)
{
    create(1);
    std::vector<int> shownWhileWaiting;
    // The fake reporter calls this for a synchronous report. The four signals come from one
    // thread, so the codes must arrive in the order of emission.
    errors->onSynchronous = [&](int code) { shownWhileWaiting.push_back(code); };
    session(0).emitFromThread([](ScriptedSession& s) {
        Q_EMIT s.signalNewPasswordTooShort(s);
        Q_EMIT s.signalPasswordChangeRequired(s);
        Q_EMIT s.signalOldPasswordInvalid(s);
        Q_EMIT s.signalPasswordChangeFailure(s);
    });
    EXPECT_EQ(shownWhileWaiting, (std::vector<int>{32, 33, 34, 35}));
    EXPECT_EQ(log.texts("error"),
              (std::vector<std::string>{"error 32 sync", "error 33 sync", "error 34 sync", "error 35 sync"}));
}

namespace {

// An authentication that meets the Sender's answer to a password change, as
// the security context does: the session reports it on the authentication's
// thread, which goes on once the report returns.
class PasswordChangeAnswered : public Receiver::AuthenticationRunner
{
public:
    PasswordChangeAnswered(ScriptedSession& session, int answer) : m_session(session), m_answer(answer) {}
    // Joined here and not left to the base class, because the thread runs this class's
    // authenticate() and reads its members, which are gone once this destructor has finished.
    ~PasswordChangeAnswered() override { join(); }

protected:
    Receiver::AuthenticationResult authenticate(const std::string&, int) override
    {
        if (m_answer == 32)
            Q_EMIT m_session.signalNewPasswordTooShort(m_session);
        else
            Q_EMIT m_session.signalOldPasswordInvalid(m_session);
        Receiver::AuthenticationResult result;
        // Evaluated after the report has returned: 7 means the cancel arrived by then, 8 that the
        // report ended without one. The test expects 7.
        result.code = isCancelled() ? 7 : 8;
        return result;
    }

private:
    ScriptedSession& m_session;
    const int m_answer;
};

KvMessageBox* shownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<KvMessageBox*>(widget))
            if (box->isVisible())
                return box;
    return nullptr;
}

} // namespace

// The session goes (an automation client destroys it) while its password
// change's message is open: the GUI thread, inside the box's own loop, ends
// the session and waits for its authentication, which waits for the box.
// The session's cancel ends that wait; the box stays until the user closes
// it. Were the report to wait for the box alone, the GUI thread would wait
// for itself: the hang guard ends the test program.
TEST_F(DirectorCredentialsTest, APasswordChangeMessageOpenWhenTheSessionGoesLetsItsAuthenticationEnd)
{
    // The real reporter takes the fake's place, since the test needs an actual message box with
    // its own event loop.
    shownErrors = std::make_shared<Receiver::GuiErrorReporter>();
    for (int answer : {32, 34}) {
        SCOPED_TRACE(answer);
        startOver();
        create(1);
        ScriptedSession& s = session(0);
        auto authentication = std::make_shared<PasswordChangeAnswered>(s, answer);
        s.authentication = authentication;
        // The hook shares ownership of the authentication, so the object is still there while the
        // session waits for it.
        s.retired = [authentication] {
            // As the program's session retires: cancel, then wait.
            authentication->cancel();
            authentication->join();
        };
        bool removed = false;
        bool boxStayed = false;
        QTimer user;
        user.setInterval(5);
        // Stands in for the user. The timer also fires inside the box's own loop, which is how
        // destroySession() comes to run on the GUI thread while the message is open. Ticks before
        // the box appears do nothing, and ticks after the removal no longer touch the session.
        QObject::connect(&user, &QTimer::timeout, [&] {
            KvMessageBox* box = shownBox();
            if (removed || !box)
                return;
            {
                // The guard's block covers the destroy call alone, so the 60 seconds measure just
                // the step that could wait for itself.
                QxTest::HangGuard guard("ending the session whose password-change message is open",
                                        std::chrono::seconds(60));
                director->destroySession(&s);
            }
            removed = true;
            // Compared before the close: the same box must still be visible although its session
            // is gone.
            boxStayed = box == shownBox();
            box->close();
        });
        user.start();
        authentication->start("127.0.0.1", 1);
        // Waits for the box to close as well as for the removal, so that the message is finished
        // before the session is deleted below.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return removed && !shownBox(); }));
        EXPECT_TRUE(boxStayed) << "the message went with the session, unread";
        EXPECT_EQ(authentication->join().code, 7);
        // Gone from the director, the session is its client's to delete.
        s.retired = nullptr;
        delete &s;
        // The fixture's list still holds the deleted pointer. It is emptied so that the next round
        // does not reach the old session.
        sessions->sessions.clear();
    }
}
