// Stored and prompted credentials, PAM answers and password changes.
#include "DirectorFixture.h"

#include "app/UserProperties.h"
#include "core/CSlot.h"
#include "core/EncryptDecryptDataFactory.h"

#include <Receiver/IReceiverIntf.h>

using namespace DirectorTest;

namespace {

std::string protectedHex(const std::string& password)
{
    auto protector = Utilities::createEncryptDecryptData(L"CryptProtectData");
    return protector->hexString(protector->encrypt(password));
}

std::string xorHex(const std::string& password)
{
    std::string hex;
    char digits[3];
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
    store(0, "alice", "pw", "Clear");
    sessions->initialConnect = false;
    ask(0);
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
    std::string responseA, userA, responseB = "untouched";
    Receiver::PamMessage hidden;
    hidden.style = Receiver::PromptEchoOff;
    Receiver::PamMessage shown;
    shown.style = Receiver::PromptEchoOn;
    // Two authentication threads at once: A answers a prompt, B asks PAM only.
    std::thread a([&] {
        bool result = false;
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
    session(0).emitFromThread([&](ScriptedSession& s) { Q_EMIT s.signalGetPamResponse(s, hidden, after); });
    EXPECT_EQ(after, "untouched");
    settle();
}

TEST_F(DirectorCredentialsTest, NewPasswordSetsBothOnlyWhenAccepted)
{
    create(1);
    for (bool accept : {true, false}) {
        prompts->accept = accept;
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
