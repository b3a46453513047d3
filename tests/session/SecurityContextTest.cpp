/*
 * Drives ReceiverSecurityContext::CreateSenderProxy against a scripted Sender and checks both the
 * outcome and the calls that reached the Sender. A test first scripts the Sender's statuses and
 * queues the user's answers, then asks for a sender proxy; the context calls back through its
 * prompt signals, whose handlers take the next answer from the queue. Results are read from the
 * Sender's call log, its record of credentials and contexts, and the prompt counters. Contexts on
 * the Sender are named in the order of opening, so "ctx-2" in an expectation means that one
 * attempt had already been made and closed. The order matters: scripts, global credentials and
 * properties must be set before CreateSenderProxy runs.
 */
#include "session/AuthenticationCancelledException.h"
#include "session/BadSenderSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/NotAuthorizedException.h"
#include "session/ReceiverSecurityContext.h"

#include "SecurityTestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace QxSessionTest {
namespace {

using SecurityNS::ReceiverSecurityContext;
using SecurityNS::SecurityStatus;
using QxTest::ScriptedSecurity;
using QxTest::ScriptedSender;

// One reply to the user-name prompt, written as {accept, username, password}. The name is what a
// user would type, so "CORP\\bob" still holds the domain.
struct Answer
{
    // Goes into the prompt's result. The name and password are handed over even when this is
    // false, so the context has to go by the result alone.
    bool accept;
    std::string username;
    std::string password;
};

// One security context towards the scripted Sender, with the user's answers
// to its prompts queued in advance.
class SecurityContextTest : public SecurityFixture
{
protected:
    // The base fixture cannot see m_context, so it is given up through this override. A test that
    // has already reset the pointer, or never made a context, does no harm here.
    void releaseContexts() override { m_context.reset(); }

    // Builds the context on first use, so a test can set global credentials, properties and
    // scripts beforehand. Later calls return the same object, which the tests of stored
    // credentials and repeated CreateSenderProxy calls rely on.
    ReceiverSecurityContext& context()
    {
        if (!m_context)
            m_context = makeContext();
        return *m_context;
    }

    // Makes a further context with the same handlers. Its prompts draw on the same queues and
    // counters as those of context(), and the handlers hold this, so it must not outlive the
    // fixture.
    std::unique_ptr<ReceiverSecurityContext> makeContext()
    {
        auto context = std::make_unique<ReceiverSecurityContext>("sender.example", securityProxy());
        // The signal has another form that takes only a bool&, hence qOverload. No receiver object
        // is given, so the lambda runs directly in the emitting thread and its reference arguments
        // carry the answer back before the emit returns.
        QObject::connect(context.get(),
                         qOverload<bool&, std::string&, std::string&>(&ReceiverSecurityContext::signalGetUsernamePassword),
                         [this](bool& result, std::string& username, std::string& password) {
                             // Counted before the queue is looked at, so a prompt that no answer
                             // was queued for still shows up in the count.
                             ++m_prompts;
                             // With nothing queued the arguments stay as the context passed them
                             // in, and the queue is never read while empty.
                             if (m_answers.empty())
                                 return;
                             // Copied, because pop_front on the next line destroys the element.
                             const Answer answer = m_answers.front();
                             m_answers.pop_front();
                             result = answer.accept;
                             username = answer.username;
                             password = answer.password;
                         });
        QObject::connect(context.get(), &ReceiverSecurityContext::signalGetNewPassword,
                         [this](std::string hostname, bool& result, std::string& username, std::string& oldPassword,
                                std::string& newPassword) {
                             // Recorded before anything is overwritten, so the entry shows what
                             // the context offered: "sender.example|CORP\\bob|old|" means the old
                             // password was filled in and the new one was blank.
                             m_changePrompts.push_back(hostname + "|" + username + "|" + oldPassword + "|" + newPassword);
                             if (m_newPasswords.empty())
                                 return;
                             result = true;
                             // The old password is typed again only when the context has blanked
                             // it. The distinct text lets a test tell a retyped password from the
                             // one first given.
                             if (oldPassword.empty())
                                 oldPassword = "old-again";
                             newPassword = m_newPasswords.front();
                             m_newPasswords.pop_front();
                         });
        return context;
    }

    // Needed for one-way calls such as registerReceiver, which may arrive after CreateSenderProxy
    // has returned. Gives false if the count is not reached within 60 seconds.
    bool waitForCalls(const std::string& operation, std::size_t count)
    {
        return m_sender.log().waitFor(ScriptedSender::securityName, operation, count, std::chrono::seconds(60));
    }

    // Null until context() is first called, and again after a reset.
    std::unique_ptr<ReceiverSecurityContext> m_context;
    std::deque<Answer> m_answers;
    // One new password per change prompt. When it runs out, the handler leaves result alone and
    // the change is not accepted by the user.
    std::deque<std::string> m_newPasswords;
    int m_prompts = 0;
    std::vector<std::string> m_changePrompts;
};

// Without global credentials the first attempt has nothing to send: its context is opened and
// closed with no authentication call between. The prompt's answer is then used on a second
// context, which explains the two OpenContext calls.
TEST_F(SecurityContextTest, SilentFailureThenOnePromptAuthorises)
{
    m_answers.push_back({true, "CORP\\bob", "pw"});
    const Sender::ISenderIntfPrx sender = context().CreateSenderProxy(m_callback);

    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->ice_getIdentity().name, ScriptedSender::mainName);
    EXPECT_EQ(m_prompts, 1);
    // One registration is expected for each of the two opened contexts. They are waited for by
    // themselves because the list of two-way calls below does not include them.
    ASSERT_TRUE(waitForCalls("registerReceiver", 2));
    EXPECT_EQ(twoWayCalls(),
              qualified({"TransmitReceiverVersion", "OpenContext", "CloseContext", "OpenContext",
                         "AuthenticateUserDomainPassword", "enableStaticPort", "Authorize"}));
    EXPECT_EQ(m_sender.security().versions(), std::vector<std::string>{"7.2.4.9638"});
    // The fields are context, user, domain and password: the typed "CORP\\bob" reaches the Sender
    // split into "bob" and "CORP".
    EXPECT_EQ(m_sender.security().credentials(),
              (std::vector<ScriptedSecurity::Credentials>{{"ctx-2", "bob", "CORP", "pw"}}));
    // The registrations are one-way calls: the call log sees each as it
    // arrives, a moment before the Sender's servant records it.
    EXPECT_TRUE(QxTest::waitUntil([this] { return m_sender.security().registrations().size() >= 2; },
                                  std::chrono::seconds(10)));
    EXPECT_EQ(m_sender.security().registrations(),
              (std::vector<std::string>{"ReceiverCallback", "ReceiverCallback"}));
}

// Only the first backslash separates: "A\\b\\c" gives domain "A" and user "b\\c". A name without
// one is all user, and a leading one gives an empty domain.
TEST_F(SecurityContextTest, TypedNameSplitsAtTheFirstBackslash)
{
    struct Case
    {
        std::string typed;
        std::string domain;
        std::string user;
    };
    for (const Case& c : std::vector<Case>{{"bob", "", "bob"}, {"CORP\\bob", "CORP", "bob"},
                                           {"A\\b\\c", "A", "b\\c"}, {"\\bob", "", "bob"}}) {
        EXPECT_EQ(ReceiverSecurityContext::domainPart(c.typed), c.domain) << c.typed;
        EXPECT_EQ(ReceiverSecurityContext::userPart(c.typed), c.user) << c.typed;
    }
    // An empty domain adds no backslash, so splitting and joining is not always a round trip:
    // "\\bob" comes back as "bob".
    EXPECT_EQ(ReceiverSecurityContext::joinDomainUser("CORP", "bob"), "CORP\\bob");
    EXPECT_EQ(ReceiverSecurityContext::joinDomainUser("", "bob"), "bob");
}

// The silent attempt succeeds at once here, so the credentials arrive on "ctx-1" and no second
// context is needed.
TEST_F(SecurityContextTest, GlobalCredentialsAuthenticateWithoutPrompt)
{
    ReceiverSecurityContext::setGlobalCredentials("CORP", "alice", "global");
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 0);
    EXPECT_EQ(m_sender.security().credentials(),
              (std::vector<ScriptedSecurity::Credentials>{{"ctx-1", "alice", "CORP", "global"}}));
}

// The Sender knows alice only with the password "right", so the silent attempt with "wrong" is
// refused. The context must then drop "ctx-1" and prompt instead of giving up.
TEST_F(SecurityContextTest, RefusedGlobalCredentialsReopenTheContextAndPrompt)
{
    ReceiverSecurityContext::setGlobalCredentials("CORP", "alice", "wrong");
    m_sender.security().setAccount("alice", "CORP", "right");
    m_answers.push_back({true, "CORP\\alice", "right"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 1);
    // Only the refused context is closed; "ctx-2", which was authorised, stays open while the
    // context object lives.
    EXPECT_EQ(m_sender.security().closedContexts(), std::vector<std::string>{"ctx-1"});
    ASSERT_EQ(m_sender.security().credentials().size(), 2u);
    EXPECT_EQ(m_sender.security().credentials()[1].context, "ctx-2");
}

TEST_F(SecurityContextTest, AlwaysPromptSkipsTheSilentAttempt)
{
    Receiver::setBoolProperty("IsAlwaysPromptCredentialsEnabled", true);
    ReceiverSecurityContext::setGlobalCredentials("CORP", "alice", "global");
    m_answers.push_back({true, "bob", "pw"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 1);
    // A single OpenContext proves that the silent attempt was skipped and not merely refused:
    // otherwise the typed credentials would arrive on "ctx-2".
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "OpenContext"), 1u);
    EXPECT_EQ(m_sender.security().credentials(),
              (std::vector<ScriptedSecurity::Credentials>{{"ctx-1", "bob", "", "pw"}}));
}

// Each row ends CreateSenderProxy in a different way. The expected text joins the exception type
// and its code, so a refused password (code 1) is told apart from an unexpected status (code 0).
TEST_F(SecurityContextTest, FailuresEndClosedWithTheirException)
{
    struct Case
    {
        const char* name;
        // Runs before the context is built; it scripts this row's Sender and queues the user's
        // answers.
        std::function<void(ScriptedSender&, std::deque<Answer>&)> arrange;
        std::string expected; // exception type and code
        // Whether Authorize reached the Sender at all; failures during authentication must stop
        // short of it.
        bool authorizeCalled;
    };
    const std::vector<Case> cases = {
        {"cancelled prompt", [](ScriptedSender&, std::deque<Answer>& a) { a.push_back({false, "x", "y"}); },
         "cancelled", false},
        {"refused credentials",
         [](ScriptedSender& s, std::deque<Answer>& a) {
             s.security().setAccount("bob", "", "right");
             a.push_back({true, "bob", "wrong"});
         },
         "not authenticated 1", false},
        {"bad status", [](ScriptedSender& s, std::deque<Answer>& a) {
             s.security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::StatusFailure7});
             a.push_back({true, "bob", "pw"});
         },
         "not authenticated 0", false},
        {"open context refused", [](ScriptedSender& s, std::deque<Answer>&) {
             s.security().queueStatus("OpenContext", {SecurityNS::StatusFailure4});
         },
         "not authenticated 0", false},
        {"authorize refused", [](ScriptedSender& s, std::deque<Answer>& a) {
             // The code of NotAuthorizedException follows the refused status, here 3. In the next
             // row Authorize fails as an Ice call, has no status to report and gives 0.
             s.security().queueStatus("Authorize", {SecurityNS::StatusFailure3});
             a.push_back({true, "bob", "pw"});
         },
         "not authorized 3", true},
        {"authorize fails twice", [](ScriptedSender& s, std::deque<Answer>& a) {
             s.script(ScriptedSender::securityName, "Authorize", QxTest::OperationScript().notExist());
             a.push_back({true, "bob", "pw"});
         },
         "not authorized 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Sender for each row keeps leftover scripts and call counts out of the next. It and
        // the answers are declared before the context, so the context is destroyed first, while
        // both still exist.
        ScriptedSender sender;
        std::deque<Answer> answers;
        c.arrange(sender, answers);
        ReceiverSecurityContext context("sender.example", securityProxy(sender));
        QObject::connect(&context,
                         qOverload<bool&, std::string&, std::string&>(&ReceiverSecurityContext::signalGetUsernamePassword),
                         [&answers](bool& result, std::string& username, std::string& password) {
                             if (answers.empty())
                                 return;
                             result = answers.front().accept;
                             username = answers.front().username;
                             password = answers.front().password;
                             answers.pop_front();
                         });
        // No row expects this text, so a CreateSenderProxy that returns normally fails the
        // comparison below.
        std::string got = "no exception";
        try {
            context.CreateSenderProxy(m_callback);
        } catch (const SecurityNS::AuthenticationCancelledException&) {
            got = "cancelled";
        } catch (const SecurityNS::NotAuthenticatedException& e) {
            got = "not authenticated " + std::to_string(e.getCode());
        } catch (const SecurityNS::NotAuthorizedException& e) {
            got = "not authorized " + std::to_string(e.getCode());
        }
        EXPECT_EQ(got, c.expected);
        // Compared as called or not called, since a failing Authorize may be tried more than once.
        EXPECT_EQ(sender.log().count(ScriptedSender::securityName, "Authorize") > 0, c.authorizeCalled);
        // Every context opened was closed again.
        EXPECT_EQ(sender.log().count(ScriptedSender::securityName, "CloseContext"),
                  sender.log().count(ScriptedSender::securityName, "OpenContext") -
                      (c.expected == "not authenticated 0" &&
                               sender.log().count(ScriptedSender::securityName, "AuthenticateUserDomainPassword") == 0
                           ? 1
                           : 0));
    }
}

// The global credentials are accepted, then Authorize fails as an Ice call. That starts one more
// attempt with a prompt, and only its failure reaches the caller.
TEST_F(SecurityContextTest, IceFailureOfAuthorizeAfterSilentSuccessPromptsOnce)
{
    ReceiverSecurityContext::setGlobalCredentials("", "alice", "global");
    m_sender.script(ScriptedSender::securityName, "Authorize", QxTest::OperationScript().notExist());
    m_answers.push_back({true, "bob", "pw"});
    EXPECT_THROW(context().CreateSenderProxy(m_callback), SecurityNS::NotAuthorizedException);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "Authorize"), 2u);
    // The version is sent again, so the second attempt starts from the beginning and not just from
    // Authorize.
    EXPECT_EQ(m_sender.security().versions().size(), 2u);
}

// Both calls are optional: a Sender that lacks them must still be usable, so their Ice failures
// may not end the authentication.
TEST_F(SecurityContextTest, MissingVersionOperationAndStaticPortFailureStillAuthorise)
{
    m_sender.script(ScriptedSender::securityName, "TransmitReceiverVersion", QxTest::OperationScript().notExist());
    m_sender.script(ScriptedSender::securityName, "enableStaticPort", QxTest::OperationScript().notExist());
    m_answers.push_back({true, "bob", "pw"});
    EXPECT_TRUE(context().CreateSenderProxy(m_callback));
}

// The Sender first demands a change, then refuses two new passwords and takes the third. A new
// password that is too short keeps the old one filled in; an invalid old password blanks both
// fields, as the third recorded prompt shows.
TEST_F(SecurityContextTest, PasswordChangeLoopClearsFieldsThenAuthenticatesWithTheNewPassword)
{
    m_sender.security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
    m_sender.security().queueStatus("changePassword", {SecurityNS::NewPasswordTooShort, SecurityNS::OldPasswordInvalid,
                                                       SecurityNS::Success});
    m_answers.push_back({true, "CORP\\bob", "old"});
    m_newPasswords = {"n1", "n2", "n3"};
    int tooShort = 0;
    int oldInvalid = 0;
    int required = 0;
    // This first call to context() creates the object, and CreateSenderProxy below runs on that
    // same object, so the connections made here count.
    QObject::connect(&context(), &ReceiverSecurityContext::signalNewPasswordTooShort, [&] { ++tooShort; });
    QObject::connect(&context(), &ReceiverSecurityContext::signalOldPasswordInvalid, [&] { ++oldInvalid; });
    QObject::connect(&context(), &ReceiverSecurityContext::signalPasswordChangeRequired, [&] { ++required; });

    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_changePrompts, (std::vector<std::string>{"sender.example|CORP\\bob|old|",
                                                         "sender.example|CORP\\bob|old|",
                                                         "sender.example|CORP\\bob||"}));
    // The demand is announced once, although the user is prompted three times.
    EXPECT_EQ(required, 1);
    EXPECT_EQ(tooShort, 1);
    EXPECT_EQ(oldInvalid, 1);
    const auto changes = m_sender.security().passwordChanges();
    ASSERT_EQ(changes.size(), 3u);
    // The old password was blanked after OldPasswordInvalid, so the handler typed it again; the
    // first two rounds carry "old".
    EXPECT_EQ(changes[2].oldPassword, "old-again");
    EXPECT_EQ(changes[2].newPassword, "n3");
    EXPECT_EQ(changes[2].user, "bob");
    EXPECT_EQ(changes[2].domain, "CORP");
    // Two authentications: the one answered with the demand for a change, and one after it with
    // the accepted password "n3".
    ASSERT_EQ(m_sender.security().credentials().size(), 2u);
    EXPECT_EQ(m_sender.security().credentials()[1].password, "n3");
}

// A status that calls for no retry ends the loop after one prompt: the failure is signalled once,
// the exception has code 1 and Authorize is never called.
TEST_F(SecurityContextTest, FailedPasswordChangeEndsWithoutAuthorisation)
{
    m_sender.security().queueStatus("AuthenticateUserDomainPassword", {SecurityNS::PasswordChangeRequired});
    m_sender.security().queueStatus("changePassword", {SecurityNS::StatusFailure5});
    m_answers.push_back({true, "bob", "old"});
    m_newPasswords = {"n1"};
    int failures = 0;
    QObject::connect(&context(), &ReceiverSecurityContext::signalPasswordChangeFailure, [&] { ++failures; });
    try {
        context().CreateSenderProxy(m_callback);
        FAIL() << "no exception";
    } catch (const SecurityNS::NotAuthenticatedException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "Authorize"), 0u);
}

// m_prompts runs on through the whole test: 1 after the first login, still 1 after the silent
// reuse, 2 after the other context and 3 after the clearing.
TEST_F(SecurityContextTest, StoredCredentialsBelongToTheirContext)
{
    m_answers.push_back({true, "CORP\\bob", "pw"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    ASSERT_EQ(m_prompts, 1);

    // The same context reuses what was typed, silently.
    context().useStoredCredentials();
    // No answer is queued at this point, so a prompt would not only be counted but also go
    // unanswered.
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 1);

    // Another context has none of them and asks.
    auto other = makeContext();
    other->useStoredCredentials();
    m_answers.push_back({true, "eve", "other"});
    ASSERT_TRUE(other->CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 2);

    // Cleared, the context asks again.
    context().clearStoredCredentials();
    // Asking for stored credentials when none are left is not an error; the context falls back to
    // the prompt.
    context().useStoredCredentials();
    m_answers.push_back({true, "CORP\\bob", "pw"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 3);
}

// The Sender accepts the empty password, yet a stored name without a password is not enough for
// silent reuse. The second login therefore takes the second answer.
TEST_F(SecurityContextTest, StoredUserWithoutPasswordStillPrompts)
{
    m_answers.push_back({true, "bob", ""});
    m_answers.push_back({true, "bob", "pw"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    context().useStoredCredentials();
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 2);
}

TEST_F(SecurityContextTest, ClosingCallsTheSenderOnlyWhileReachable)
{
    m_sender.security().queueStatus("CloseContext", {SecurityNS::StatusFailure2});
    m_answers.push_back({true, "bob", "pw"});
    m_answers.push_back({true, "bob", "pw"});
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    // Taken after the login, which has already closed the context of its silent attempt; only
    // later closes are to be counted.
    const std::size_t closes = m_sender.log().count(ScriptedSender::securityName, "CloseContext");
    // The refused close still dropped the record: a second close is not sent.
    context().closeContext();
    context().closeContext();
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "CloseContext"), closes + 1);

    // A new login opens a context again, so there is something to close when the object goes.
    ASSERT_TRUE(context().CreateSenderProxy(m_callback));
    context().setSenderReachable(false);
    const std::size_t before = m_sender.log().count(ScriptedSender::securityName, "CloseContext");
    // Destroying the object must not send a close once the Sender is marked unreachable, since
    // such a call could only fail or wait.
    m_context.reset();
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "CloseContext"), before);
}

// A missing proxy must surface as the context's own exception with code 0, not as a null-handle
// error from Ice, so callers need only one kind of handling.
TEST_F(SecurityContextTest, NullProxyFailsAsNotAuthenticated)
{
    ReceiverSecurityContext context("sender.example", nullptr);
    try {
        context.CreateSenderProxy(m_callback);
        FAIL() << "no exception";
    } catch (const SecurityNS::NotAuthenticatedException& e) {
        EXPECT_EQ(e.getCode(), 0);
    }
}

} // namespace
} // namespace QxSessionTest
