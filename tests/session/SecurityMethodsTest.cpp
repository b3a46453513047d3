/*
 * Checks the security contexts for the single authentication methods and the factory that chooses
 * among them. Most tests call CreateSenderProxy on one kind of context and compare the calls,
 * prompts and exceptions with what that method should cause. The Windows token exchange is run
 * with ScriptedSspi in place of a real mechanism: the context feeds it the Sender's replies and
 * sends on the tokens it plays, while a shared record keeps what went in. Tests of the bare
 * exchange call openContext and then authenticate, in that order, and leave out the prompt and the
 * authorisation. Free buffer counts are checked after success and failure alike, since every
 * exchange must give its buffers back.
 */
#include "session/AnonymousReceiverSecurityContext.h"
#include "session/AuthPluginReceiverSecurityContext.h"
#include "session/AuthenticationCancelledException.h"
#include "session/BadSecurityContextException.h"
#include "session/NotAuthenticatedException.h"
#include "session/PamReceiverSecurityContext.h"
#include "session/ReceiverSecurityContextFactory.h"
#include "session/ReconnectReceiverSecurityContext.h"
#include "session/WinToWinReceiverSecurityContext.h"

#include "SecurityTestSupport.h"
#include "platform/ModelSspiClient.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace QxSessionTest {
namespace {

using namespace SecurityNS;
using Platform::SspiClient;
using QxTest::ScriptedSender;

// A token mechanism that plays a list of steps and records what it was given.
class ScriptedSspi : public SspiClient
{
public:
    // The result of one initializeSecurityContext call: the status it returns and the token it
    // puts out. An empty token means there is nothing to send.
    struct Step
    {
        std::int32_t status;
        std::string token;
    };
    // Kept outside the mechanism because the context takes ownership of that through a unique_ptr.
    // The test holds on to the record by shared_ptr and can read it after the exchange.
    struct Record
    {
        std::vector<Step> steps;
        // One entry per initializeSecurityContext call. The first call of an exchange has no reply
        // yet, so its entry is an empty string.
        std::vector<std::string> inputs;
        int completions = 0;
        int resets = 0;
    };

    explicit ScriptedSspi(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    std::int32_t acquireCredentials(std::string& userName) override
    {
        userName = "tester";
        return 0;
    }
    // Plays the next step whatever the input is; the test judges the input afterwards from the
    // record.
    std::int32_t initializeSecurityContext(const std::string&, const std::vector<std::uint8_t>& input,
                                           std::vector<std::uint8_t>& output, std::size_t) override
    {
        // Recorded before the end of the script is checked, so a call too many also leaves a
        // trace.
        m_record->inputs.emplace_back(input.begin(), input.end());
        // Past the last step the mechanism refuses, which ends the exchange instead of reading
        // beyond the list.
        if (m_next >= m_record->steps.size())
            return statusLogonDenied;
        // m_next only moves forward. deleteSecurityContext does not rewind it, so after a restart
        // the script goes on where it stopped.
        const Step step = m_record->steps[m_next++];
        output.assign(step.token.begin(), step.token.end());
        return step.status;
    }
    // Leaves the token as it is and only counts the call, so the token sent is still the one from
    // the step.
    std::int32_t completeAuthToken(std::vector<std::uint8_t>&) override
    {
        ++m_record->completions;
        return 0;
    }
    // Counts restarts; the steps already played stay used up.
    void deleteSecurityContext() override { ++m_record->resets; }

private:
    std::shared_ptr<Record> m_record;
    std::size_t m_next = 0;
};

// Turns text into the bytes of a token, without a terminating zero, so its length is that of the
// text.
Ice::ByteSeq bytes(const std::string& text)
{
    return Ice::ByteSeq(text.begin(), text.end());
}

// The contexts here are locals of the tests, destroyed before the fixture is torn down, so unlike
// SecurityContextTest this class has none to release.
class SecurityMethodsTest : public SecurityFixture
{
protected:

    // Answers every user-name prompt with bob/pw and counts both prompt forms.
    void answerPrompts(ReceiverSecurityContext& context, bool accept)
    {
        // Both overloads of the signal are connected: this one only asks for consent, the other
        // also asks for a name and password. Counting them apart shows which form a method uses.
        QObject::connect(&context, qOverload<bool&>(&ReceiverSecurityContext::signalGetUsernamePassword),
                         [this, accept](bool& result) {
                             ++m_confirmations;
                             result = accept;
                         });
        // Name and password are filled in even for a refusal, so a context that ignored the result
        // would send bob/pw and be noticed.
        QObject::connect(&context,
                         qOverload<bool&, std::string&, std::string&>(&ReceiverSecurityContext::signalGetUsernamePassword),
                         [this, accept](bool& result, std::string& user, std::string& password) {
                             ++m_prompts;
                             result = accept;
                             user = "bob";
                             password = "pw";
                         });
    }

    // Builds the context towards the fixture's Sender, with a mechanism that writes to the
    // caller's record. Tests with a Sender of their own construct the context directly.
    std::unique_ptr<WinToWinReceiverSecurityContext> windowsContext(std::shared_ptr<ScriptedSspi::Record> record)
    {
        return std::make_unique<WinToWinReceiverSecurityContext>("sender.example", securityProxy(),
                                                                 std::make_unique<ScriptedSspi>(record));
    }

    int m_prompts = 0;
    int m_confirmations = 0;
};

// Each row gives the offered methods, plug-in name and cookie, and the exact class that must come
// out.
TEST_F(SecurityMethodsTest, FactoryPicksTheContextByCookiePluginAndMethods)
{
    struct Case
    {
        AuthenticationMethodSeq methods;
        std::string plugin;
        std::string cookie;
        const std::type_info* expected; // null: no context
    };
    // A cookie decides before the methods do. A plug-in name needs AuthenticatorPlugin among the
    // methods; without it no context is made, even if other methods are offered. Anonymous wins
    // although it is listed second, but between Windows credentials and PAM the order counts:
    // {WindowsCredentials, Pam} gives the Windows context, {PamAlternative, WindowsCredentials}
    // the PAM one.
    const std::vector<Case> cases = {
        {{WindowsCredentials}, "", "cookie", &typeid(ReconnectReceiverSecurityContext)},
        {{WindowsCredentials, AuthenticatorPlugin}, "Plug", "", &typeid(AuthPluginReceiverSecurityContext)},
        {{WindowsCredentials, UserDomainPassword}, "Plug", "", nullptr},
        {{UserDomainPassword, Anonymous}, "", "", &typeid(AnonymousReceiverSecurityContext)},
        {{UserDomainPassword}, "", "", &typeid(ReceiverSecurityContext)},
        {{Pam}, "", "", &typeid(PamReceiverSecurityContext)},
        {{PamAlternative, WindowsCredentials}, "", "", &typeid(PamReceiverSecurityContext)},
        {{AuthenticatorPlugin, WindowsCredentials}, "", "", &typeid(PamReceiverSecurityContext)},
        {{WindowsCredentials}, "", "", &typeid(WinToWinReceiverSecurityContext)},
        {{WindowsCredentials, Pam}, "", "", &typeid(WinToWinReceiverSecurityContext)},
        {{}, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.methods.size()) + " methods, plug-in '" + c.plugin + "', cookie '" +
                     c.cookie + "'");
        auto context = ReceiverSecurityContextFactory::instance()->create(c.methods, securityProxy(), "h", c.plugin,
                                                                          c.cookie);
        // Handled apart because typeid on a dereferenced null pointer would throw.
        if (!c.expected) {
            EXPECT_EQ(context, nullptr);
            continue;
        }
        ASSERT_NE(context, nullptr);
        // typeid compares the exact dynamic class. A dynamic_cast would not do for the plain
        // ReceiverSecurityContext row, since the other contexts derive from it and would pass too.
        EXPECT_EQ(typeid(*context), *c.expected);
    }
}

// instance() is called from two threads that may overlap, and both must get the same object.
TEST_F(SecurityMethodsTest, FactoryIsOneForTheProcess)
{
    ReceiverSecurityContextFactory* seen[2] = {nullptr, nullptr};
    std::thread other([&seen] { seen[1] = ReceiverSecurityContextFactory::instance(); });
    seen[0] = ReceiverSecurityContextFactory::instance();
    // Joined before the comparison, so the other thread's write to seen[1] is complete when it is
    // read.
    other.join();
    EXPECT_EQ(seen[0], seen[1]);
}

// The silent attempt opens and closes a context as for passwords, and authenticateAnonymous
// follows on the second one. Neither form of the prompt may appear.
TEST_F(SecurityMethodsTest, AnonymousAuthenticatesOnASecondContext)
{
    AnonymousReceiverSecurityContext context("h", securityProxy());
    answerPrompts(context, true);
    ASSERT_TRUE(context.CreateSenderProxy(m_callback));
    ASSERT_TRUE(m_sender.log().waitFor(ScriptedSender::securityName, "registerReceiver", 2, std::chrono::seconds(60)));
    EXPECT_EQ(twoWayCalls(), qualified({"TransmitReceiverVersion", "OpenContext", "CloseContext",
                                  "OpenContext", "authenticateAnonymous", "enableStaticPort",
                                  "Authorize"}));
    EXPECT_EQ(m_prompts + m_confirmations, 0);
}

// Both contexts must be opened with OpenContext2, never with OpenContext. The first is the silent
// attempt, so the prompted credentials arrive on "ctx-2"; "bob" has no backslash, hence the empty
// domain.
TEST_F(SecurityMethodsTest, PluginOpensTwoContextsAndPromptsOnce)
{
    AuthPluginReceiverSecurityContext context("h", securityProxy(), "Plug");
    answerPrompts(context, true);
    ASSERT_TRUE(context.CreateSenderProxy(m_callback));
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "OpenContext2"), 2u);
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "OpenContext"), 0u);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_sender.security().credentials(),
              (std::vector<QxTest::ScriptedSecurity::Credentials>{{"ctx-2", "bob", "", "pw"}}));
}

// A Sender without OpenContext2 must end in NotAuthenticatedException with code 1, not in an Ice
// exception or a fallback to OpenContext.
TEST_F(SecurityMethodsTest, PluginWithoutOpenContext2IsNotAuthenticated)
{
    m_sender.script(ScriptedSender::securityName, "OpenContext2", QxTest::OperationScript().notExist());
    AuthPluginReceiverSecurityContext context("h", securityProxy(), "Plug");
    try {
        context.CreateSenderProxy(m_callback);
        FAIL() << "no exception";
    } catch (const NotAuthenticatedException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
}

// PAM asks for consent with the bool-only prompt before it calls the Sender. A refusal ends the
// login there, even though global credentials are set.
TEST_F(SecurityMethodsTest, RefusedPamPromptSendsNoAuthenticatePam)
{
    PamReceiverSecurityContext context("h", securityProxy());
    answerPrompts(context, false);
    ReceiverSecurityContext::setGlobalCredentials("D", "global", "pw");
    EXPECT_THROW(context.CreateSenderProxy(m_callback), AuthenticationCancelledException);
    EXPECT_EQ(m_confirmations, 1);
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "authenticatePam"), 0u);
    // The conversation never uses global credentials.
    EXPECT_TRUE(m_sender.security().credentials().empty());
}

// The accepted counterpart: the same consent prompt now leads to exactly one authenticatePam call
// and a sender proxy.
TEST_F(SecurityMethodsTest, PamSendsTheCallbackIdentity)
{
    PamReceiverSecurityContext context("h", securityProxy());
    answerPrompts(context, true);
    ASSERT_TRUE(context.CreateSenderProxy(m_callback));
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "authenticatePam"), 1u);
}

// The Sender knows only the cookie "good". The first context is confined to a block, so it is gone
// before the one with the stale cookie is tried.
TEST_F(SecurityMethodsTest, CookieAcceptedOrRefused)
{
    m_sender.security().setReconnectCookie("good");
    {
        ReconnectReceiverSecurityContext context("h", securityProxy(), "good");
        EXPECT_TRUE(context.CreateSenderProxy(m_callback));
    }
    ReconnectReceiverSecurityContext rejected("h", securityProxy(), "stale");
    try {
        rejected.CreateSenderProxy(m_callback);
        FAIL() << "no exception";
    } catch (const NotAuthenticatedException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
}

// Runs the exchange with the model mechanism instead of a script. The Sender accepts the first
// token, so exactly one is sent and the user is not asked.
TEST_F(SecurityMethodsTest, ModelMechanismAuthenticatesWithoutPrompt)
{
    m_sender.security().queueWindowsReplies({bytes("accept")});
    WinToWinReceiverSecurityContext context("h", securityProxy(), std::make_unique<Platform::ModelSspiClient>());
    answerPrompts(context, true);
    ASSERT_TRUE(context.CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 0);
    const auto tokens = m_sender.security().windowsTokens();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(std::string(tokens[0].begin(), tokens[0].end()), Platform::ModelSspiClient::localToken());
    EXPECT_EQ(context.freeBufferCount(), 2u);
}

// Calls authenticate directly and checks for each row which tokens went out, what the mechanism
// was fed and whether the exchange succeeded.
TEST_F(SecurityMethodsTest, TokenExchangeFollowsTheMechanismStatuses)
{
    struct Case
    {
        const char* name;
        std::vector<ScriptedSspi::Step> steps;
        std::vector<Ice::ByteSeq> replies;
        std::vector<std::string> sent;   // tokens that reached the Sender
        std::vector<std::string> inputs; // what the mechanism was given
        int completions;
        bool authenticated;
    };
    // In the first row the opening call gets "" and gives "t1"; the Sender answers "r1", which is
    // the second input, and the ok without a token sends nothing more. In the second row an ok
    // still carries "last", which is sent, but the reply "r" is not fed back. The third row has
    // two statuses that ask for completion, hence two completions. The last two rows fail before
    // any token is sent.
    const std::vector<Case> cases = {
        {"continue then ok", {{SspiClient::statusContinueNeeded, "t1"}, {SspiClient::statusOk, ""}}, {bytes("r1")},
         {"t1"}, {"", "r1"}, 0, true},
        {"ok with a final token", {{SspiClient::statusOk, "last"}}, {bytes("r")}, {"last"}, {""}, 0, true},
        {"complete and continue", {{SspiClient::statusCompleteAndContinue, "t1"}, {SspiClient::statusCompleteNeeded, ""}},
         {bytes("r1")}, {"t1"}, {"", "r1"}, 2, true},
        {"failure", {{SspiClient::statusLogonDenied, ""}}, {}, {}, {""}, 0, false},
        {"unknown status without token", {{0x00090300, ""}}, {}, {}, {""}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender sender;
        sender.security().queueWindowsReplies(c.replies);
        auto record = std::make_shared<ScriptedSspi::Record>();
        record->steps = c.steps;
        // Built here and not with windowsContext(), which is tied to the fixture's Sender; each
        // row has its own replies and token record.
        WinToWinReceiverSecurityContext context(
            "h", securityProxy(sender),
            std::make_unique<ScriptedSspi>(record));
        // authenticate needs an open context on the Sender, which CreateSenderProxy would
        // otherwise have seen to.
        context.openContext();
        // Stays false if authenticate throws, so a failure counts the same whether it is returned
        // or thrown.
        bool authenticated = false;
        try {
            authenticated = context.authenticate();
        } catch (const BadSecurityContextException&) {
        }
        EXPECT_EQ(authenticated, c.authenticated);
        std::vector<std::string> sent;
        for (const auto& token : sender.security().windowsTokens())
            sent.emplace_back(token.begin(), token.end());
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(record->inputs, c.inputs);
        EXPECT_EQ(record->completions, c.completions);
        // Checked in failing rows too: a buffer kept after a failed exchange would be missing from
        // the next.
        EXPECT_EQ(context.freeBufferCount(), 2u);
    }
}

// A buffer holds 12000 bytes. A reply of 12001 must be refused before it is copied, and one of
// exactly 12000 must pass unshortened.
TEST_F(SecurityMethodsTest, OversizeReplyTokenIsRefusedAndBuffersReturn)
{
    m_sender.security().queueWindowsReplies({Ice::ByteSeq(12001, 0x41)});
    auto record = std::make_shared<ScriptedSspi::Record>();
    // The second step would let the exchange succeed, so a reply that slipped through would show
    // up as a missing exception and a second input.
    record->steps = {{SspiClient::statusContinueNeeded, "t1"}, {SspiClient::statusOk, ""}};
    auto context = windowsContext(record);
    context->openContext();
    EXPECT_THROW(context->authenticate(), BadSecurityContextException);
    EXPECT_EQ(record->inputs.size(), 1u);
    EXPECT_EQ(context->freeBufferCount(), 2u);

    // Exactly a buffer's worth is taken.
    ScriptedSender sender;
    sender.security().queueWindowsReplies({Ice::ByteSeq(12000, 0x42)});
    auto fits = std::make_shared<ScriptedSspi::Record>();
    // The same steps can be used again because the position in the script belongs to each
    // ScriptedSspi, not to the record.
    fits->steps = record->steps;
    WinToWinReceiverSecurityContext full(
        "h", securityProxy(sender),
        std::make_unique<ScriptedSspi>(fits));
    full.openContext();
    EXPECT_TRUE(full.authenticate());
    ASSERT_EQ(fits->inputs.size(), 2u);
    // The byte 0x42 is 'B', so this compares the whole reply, length and content.
    EXPECT_EQ(fits->inputs[1], std::string(12000, 'B'));
}

// Here the mechanism is content but the Sender refuses its token. The login then goes on with the
// password prompt on a new context, and just one set of credentials is sent.
TEST_F(SecurityMethodsTest, RefusedTokenFallsBackToThePrompt)
{
    m_sender.security().queueStatus("AuthenticateWindowsCredentials", {LogonDenied});
    auto record = std::make_shared<ScriptedSspi::Record>();
    // One step is enough: once the token is refused the exchange is not continued.
    record->steps = {{SspiClient::statusContinueNeeded, "t1"}};
    auto context = windowsContext(record);
    answerPrompts(*context, true);
    ASSERT_TRUE(context->CreateSenderProxy(m_callback));
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_sender.security().credentials().size(), 1u);
    // Each new context on the Sender restarts the mechanism.
    EXPECT_EQ(record->resets, 2);
    EXPECT_EQ(context->freeBufferCount(), 2u);
}

// With global credentials the Windows context sends the password and leaves the mechanism alone.
// The script is empty and no prompt handler is connected, so the login can succeed in no other
// way.
TEST_F(SecurityMethodsTest, GlobalCredentialsSkipTheTokenExchange)
{
    ReceiverSecurityContext::setGlobalCredentials("D", "alice", "pw");
    auto record = std::make_shared<ScriptedSspi::Record>();
    auto context = windowsContext(record);
    ASSERT_TRUE(context->CreateSenderProxy(m_callback));
    EXPECT_TRUE(record->inputs.empty());
    EXPECT_EQ(m_sender.log().count(ScriptedSender::securityName, "AuthenticateWindowsCredentials"), 0u);
}

} // namespace
} // namespace QxSessionTest
