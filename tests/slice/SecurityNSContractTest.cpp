// Wire contract of the Sender's security interface: statuses, methods and tokens,
// the order of out-parameters and results in the replies, and the two
// operations the Sender answers asynchronously.
#include "slice/EncodingChecks.h"
#include "support/Gate.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "slice/WorkerThreads.h"
#include "support/EventLoop.h"
#include "support/IceTestSupport.h"

#include <SecurityNS/ISenderSecurityIntf.h>

#include <gtest/gtest.h>

#include <atomic>

using QxSliceTest::Bytes;

namespace {

// Answers Authorize and authenticatePam on worker threads once its gate is open.
// Authorize answers Success with the main-interface proxy it was given for the
// context "ctx", LogonDenied with a null proxy for any other context.
class TestSenderSecurity : public SecurityNS::ISenderSecurityIntf
{
public:
    // Only Authorize_async uses the proxy, so tests that never look at the proxy it hands out can
    // pass null.
    explicit TestSenderSecurity(Sender::ISenderIntfPrx sender) : m_sender(std::move(sender)) {}

    std::string getId(const Ice::Current&) override { return "sender-1"; }
    SecurityNS::AuthenticationMethodSeq getSupportedAuthenticationMethods(const Ice::Current&) override
    {
        return {SecurityNS::AuthenticatorPlugin, SecurityNS::WindowsCredentials};
    }
    void TransmitReceiverVersion(const std::string&, const Ice::Current&) override {}
    SecurityNS::SecurityStatus OpenContext(std::string& contextId, const Ice::Current&) override
    {
        contextId = "ctx";
        return SecurityNS::Success;
    }
    SecurityNS::SecurityStatus CloseContext(const std::string&, const Ice::Current&) override
    {
        return SecurityNS::Success;
    }
    SecurityNS::SecurityStatus AuthenticateWindowsCredentials(const std::string&,
                                                              const SecurityNS::ISecurityToken& receiverToken,
                                                              SecurityNS::ISecurityToken& senderToken,
                                                              const Ice::Current&) override
    {
        // The answer depends on the input: a token of 1, 2, 3 comes back as 3, 2, 1. A caller can
        // thus tell that its bytes reached the servant and that the reply was read into the
        // out-parameter.
        senderToken.data.assign(receiverToken.data.rbegin(), receiverToken.data.rend());
        return SecurityNS::Success;
    }
    SecurityNS::SecurityStatus AuthenticateUserDomainPassword(const std::string&, const std::string&,
                                                              const std::string&, const std::string&,
                                                              const Ice::Current&) override
    {
        return SecurityNS::PasswordChangeRequired;
    }
    SecurityNS::SecurityStatus AuthenticateUsingReconnectInfo(const std::string&, const std::string&,
                                                              const Ice::Current&) override
    {
        return SecurityNS::LogonDenied;
    }
    SecurityNS::SecurityStatus authenticateUserNamePassword(const std::string&, const std::string&,
                                                            const std::string&, const Ice::Current&) override
    {
        return SecurityNS::Success;
    }
    // The dispatch returns at once and the reply is sent later through the callback. The lambda
    // copies the callback and the identity because the reference parameters end with the dispatch.
    // It holds the servant as a bare pointer, so the servant has to outlive its workers.
    void authenticatePam_async(const SecurityNS::AMD_ISenderSecurityIntf_authenticatePamPtr& callback,
                               const std::string&, const Ice::Identity& receiverIdentity,
                               const Ice::Current&) override
    {
        // Counted on the dispatch thread before the worker starts, so the counter tells how many
        // asynchronous requests have arrived, not how many workers have reached the gate.
        ++m_workersStarted;
        m_workers.start([this, callback, receiverIdentity] {
            m_gate.wait();
            // Only the name decides: {"receiver", ""} gives Success although its category is
            // empty, and a default Identity gives LogonDenied. The context id plays no part here,
            // unlike in Authorize.
            callback->ice_response(receiverIdentity.name.empty() ? SecurityNS::LogonDenied
                                                                 : SecurityNS::Success);
        });
    }
    SecurityNS::SecurityStatus authenticateAnonymous(const std::string&, const Ice::Current&) override
    {
        return SecurityNS::Success;
    }
    void EnableKeloUdpTransport(const std::string&, const Ice::Current&) override {}
    // Works like authenticatePam_async, sharing its counter, gate and worker set, but chooses the
    // answer by context id. The id is copied into the lambda because the worker reads it after the
    // dispatch has returned.
    void Authorize_async(const SecurityNS::AMD_ISenderSecurityIntf_AuthorizePtr& callback,
                         const std::string& contextId, const Ice::Current&) override
    {
        ++m_workersStarted;
        m_workers.start([this, callback, contextId] {
            m_gate.wait();
            if (contextId == "ctx") {
                // In the callback the result comes first and the out-parameters follow; on the
                // wire the order is the reverse, with the proxy before the status byte.
                callback->ice_response(SecurityNS::Success, m_sender);
            } else {
                // A null proxy is a valid out-value in Ice, so a refusal is an ordinary reply with
                // a status and not an exception.
                callback->ice_response(SecurityNS::LogonDenied, nullptr);
            }
        });
    }
    SecurityNS::SecurityStatus changePassword(const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const Ice::Current&) override
    {
        return SecurityNS::NewPasswordTooShort;
    }
    void enableStaticPort(const std::string&, const Ice::Current&) override {}
    void registerReceiver(const std::string&, const Ice::Identity&, const Ice::Current&) override {}
    void registerReceiverAsProxy(const std::string&, const Receiver::IReceiverIntfPrx&,
                                 const Ice::Current&) override
    {
    }
    SecurityNS::SecurityStatus OpenContext2(const std::string&, std::string& contextId,
                                            const Ice::Current&) override
    {
        // The same id that OpenContext hands out, so a context opened either way is accepted by
        // Authorize.
        contextId = "ctx";
        return SecurityNS::Success;
    }
    void getAvailableAuthenticatorPlugins(Ice::StringSeq& pluginNames, const Ice::Current&) override
    {
        pluginNames = {"default", "otp"};
    }

    // The test opens the gate when it wants the held answers to go out. It stays open afterwards,
    // so later asynchronous calls are answered without another step.
    QxTest::Gate& gate() { return m_gate; }
    int workersStarted() const { return m_workersStarted; }
    // Call this only once the gate is open: each worker waits there before it answers, and joining
    // one that still waits would block the caller.
    void joinWorkers() { m_workers.joinAll(); }

private:
    // Const because several workers may read it at the same time without a lock.
    const Sender::ISenderIntfPrx m_sender;
    QxTest::Gate m_gate;
    // Atomic because dispatch threads increment it while the test thread polls it.
    std::atomic<int> m_workersStarted{0};
    // Last member: destroyed first, so no worker outlives the state it uses.
    QxSliceTest::WorkerThreads m_workers;
};
using TestSenderSecurityPtr = IceUtil::Handle<TestSenderSecurity>;

} // namespace

// Checks the type ids and the operation table against a real servant. The names are those on the
// wire, so the two operations implemented with an _async suffix appear without it. An operation
// added to the interface needs an entry here as well.
TEST(SecurityNSContract, TypeIdsDispatchAndModes)
{
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}}); // refusals expected
    std::vector<QxTest::OperationMode> operations;
    for (const char* name :
         {"getId", "getSupportedAuthenticationMethods", "TransmitReceiverVersion", "OpenContext",
          "CloseContext", "AuthenticateWindowsCredentials", "AuthenticateUserDomainPassword",
          "AuthenticateUsingReconnectInfo", "authenticateUserNamePassword", "authenticatePam",
          "authenticateAnonymous", "EnableKeloUdpTransport", "Authorize", "changePassword",
          "enableStaticPort", "registerReceiver", "registerReceiverAsProxy", "OpenContext2",
          "getAvailableAuthenticatorPlugins"}) {
        // No operation is declared idempotent. The mode travels in each request and the generated
        // skeleton checks it, so a changed mode would break peers built with the old one.
        operations.push_back({name, Ice::Normal});
    }
    // The interface has no Slice base of its own, so the full list of ids is the Ice root and this
    // one.
    const std::string typeId = "::SecurityNS::ISenderSecurityIntf";
    QxSliceTest::expectInterfaceTable({{"ISenderSecurityIntf",
                                        ice.add(new TestSenderSecurity(nullptr)),
                                        typeId,
                                        {"::Ice::Object", typeId},
                                        operations}});
}

// Each row fixes both directions: the parameter bytes the proxy has to send, and a hand-built
// reply it has to decode. Since the recorder knows nothing of the interface, a mistake made alike
// in proxy and skeleton cannot cancel itself out.
TEST(SecurityNSContract, RequestsAndRepliesOnTheWire)
{
    QxTest::IceTestPair ice;
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    // The cast has to be unchecked: a checked one would send ice_isA, which the recorder would log
    // as a request and answer with its stored bytes instead of a bool.
    auto security = SecurityNS::ISenderSecurityIntfPrx::uncheckedCast(ice.add(recorder));
    const Ice::CommunicatorPtr& c = ice.client();
    // Gives the strings back to back, each with its length in front: "ctx" becomes 3, 'c', 't',
    // 'x', and an empty string becomes a single 0.
    auto strings = [&](std::vector<std::string> values) {
        return QxSliceTest::writeBytes(c, [&](Ice::OutputStream& out) {
            for (const std::string& value : values) {
                out.write(value);
            }
        });
    };
    // Appends one byte, which is all a small enum takes in the 1.0 encoding. Mostly this is the
    // status that ends a reply, but in the AuthenticateWindowsCredentials request the 0 is the
    // count of an empty token.
    auto followedBy = [](Bytes bytes, Ice::Byte status) {
        bytes.push_back(status);
        return bytes;
    };
    // Nothing has to listen at this address: the proxy is only encoded, decoded and compared, and
    // none of that opens a connection.
    const Ice::ObjectPrx mainPrx = c->stringToProxy("main -t -e 1.0:tcp -h 127.0.0.1 -p 4063 -t 60000");
    auto receiverPrx = Receiver::IReceiverIntfPrx::uncheckedCast(c->stringToProxy("cb -t -e 1.0:tcp -p 1"));
    // Shared by the rows and by the last check of this test, so each call that fills it starts
    // with what the one before left there.
    std::string contextId;

    // Rows run in the order listed, and the recorder gets a row's reply bytes just before its
    // call. The mode stands before the result in the constructor, so a row with a result has to
    // spell out the mode; rows that stop after the parameters expect Normal and get an empty
    // reply.
    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"getId", [&] { EXPECT_EQ("S", security->getId()); }, {}, Ice::Normal, strings({"S"})},
            {"getSupportedAuthenticationMethods",
             [&] {
                 // The reply 2, 5, 1 is a count of two followed by the enum values:
                 // AuthenticatorPlugin is 5 and Pam is 1.
                 EXPECT_EQ(
                     (SecurityNS::AuthenticationMethodSeq{SecurityNS::AuthenticatorPlugin, SecurityNS::Pam}),
                     security->getSupportedAuthenticationMethods());
             },
             {},
             Ice::Normal,
             Bytes{2, 5, 1}},
            {"TransmitReceiverVersion", [&] { security->TransmitReceiverVersion("1.2.3.4"); },
             strings({"1.2.3.4"})},
            // Out-parameters come first, the status after them.
            {"OpenContext",
             [&] {
                 EXPECT_EQ(SecurityNS::Success, security->OpenContext(contextId));
                 EXPECT_EQ("ctx-9", contextId);
             },
             {},
             Ice::Normal,
             followedBy(strings({"ctx-9"}), 0)},
            {"OpenContext2",
             [&] {
                 // 16 is the highest valid status, one below the value that is refused at the end
                 // of this test.
                 EXPECT_EQ(SecurityNS::StatusFailure16, security->OpenContext2("otp", contextId));
                 // The OpenContext row left "ctx-9" in the variable, so an empty string here shows
                 // that the reply overwrote it.
                 EXPECT_EQ("", contextId);
             },
             strings({"otp"}), Ice::Normal, followedBy(strings({""}), 16)},
            {"CloseContext", [&] { EXPECT_EQ(SecurityNS::LogonDenied, security->CloseContext("ctx")); },
             strings({"ctx"}), Ice::Normal, Bytes{1}},
            {"AuthenticateWindowsCredentials",
             [&] {
                 // The reply 2, 0xaa, 0xbb, 11 is a token of two bytes and then the status, 11
                 // being PasswordChangeRequired. The token has no header of its own, only its byte
                 // count.
                 SecurityNS::ISecurityToken answer;
                 EXPECT_EQ(
                     SecurityNS::PasswordChangeRequired,
                     security->AuthenticateWindowsCredentials("ctx", SecurityNS::ISecurityToken(), answer));
                 EXPECT_EQ((Ice::ByteSeq{0xaa, 0xbb}), answer.data);
             },
             followedBy(strings({"ctx"}), 0), Ice::Normal, Bytes{2, 0xaa, 0xbb, 11}},
            {"AuthenticateUserDomainPassword",
             [&] {
                 EXPECT_EQ(SecurityNS::OldPasswordInvalid,
                           security->AuthenticateUserDomainPassword("ctx", "alice", "CORP", "pw"));
             },
             strings({"ctx", "alice", "CORP", "pw"}), Ice::Normal, Bytes{13}},
            {"AuthenticateUsingReconnectInfo",
             [&] { security->AuthenticateUsingReconnectInfo("ctx", "cookie"); }, strings({"ctx", "cookie"}),
             Ice::Normal, Bytes{0}},
            {"authenticateUserNamePassword",
             [&] { security->authenticateUserNamePassword("ctx", "bob", "pw"); },
             strings({"ctx", "bob", "pw"}), Ice::Normal, Bytes{0}},
            {"authenticatePam",
             [&] {
                 // An identity is written as its name and then its category, so it adds two plain
                 // strings after the context id.
                 security->authenticatePam("ctx", Ice::Identity{"receiver", "cb"});
             },
             strings({"ctx", "receiver", "cb"}), Ice::Normal, Bytes{0}},
            {"authenticateAnonymous", [&] { security->authenticateAnonymous("ctx"); }, strings({"ctx"}),
             Ice::Normal, Bytes{0}},
            {"EnableKeloUdpTransport", [&] { security->EnableKeloUdpTransport("ctx"); }, strings({"ctx"})},
            {"Authorize",
             [&] {
                 Sender::ISenderIntfPrx sender;
                 EXPECT_EQ(SecurityNS::NewPasswordTooShort, security->Authorize("ctx", sender));
                 // A failed ASSERT leaves only this lambda. It keeps the lines below from using a
                 // null proxy, while the row's checks of the recorded request still run.
                 ASSERT_TRUE(sender);
                 EXPECT_EQ(mainPrx->ice_getIdentity(), sender->ice_getIdentity());
                 // The endpoints carry host, port and timeout, so this shows that the address
                 // survives the round trip as well as the identity.
                 EXPECT_EQ(mainPrx->ice_getEndpoints(), sender->ice_getEndpoints());
             },
             strings({"ctx"}), Ice::Normal, followedBy(QxSliceTest::encode(c, mainPrx), 12)},
            {"Authorize",
             [&] {
                 // Starts out non-null on purpose: the check below can then pass only if the null
                 // proxy in the reply replaced it.
                 Sender::ISenderIntfPrx sender = Sender::ISenderIntfPrx::uncheckedCast(mainPrx);
                 EXPECT_EQ(SecurityNS::LogonDenied, security->Authorize("other", sender));
                 EXPECT_FALSE(sender);
             },
             strings({"other"}), Ice::Normal, followedBy(QxSliceTest::encode(c, Ice::ObjectPrx()), 1)},
            {"changePassword", [&] { security->changePassword("ctx", "alice", "CORP", "old", "new"); },
             strings({"ctx", "alice", "CORP", "old", "new"}), Ice::Normal, Bytes{12}},
            {"enableStaticPort", [&] { security->enableStaticPort("ctx"); }, strings({"ctx"})},
            {"registerReceiver",
             [&] {
                 // The empty category is not left out; it still takes its zero length byte, the
                 // last one expected here.
                 security->registerReceiver("ctx", Ice::Identity{"receiver", ""});
             },
             strings({"ctx", "receiver", ""})},
            {"registerReceiverAsProxy", [&] { security->registerReceiverAsProxy("ctx", receiverPrx); },
             QxSliceTest::writeBytes(c,
                                     [&](Ice::OutputStream& out) {
                                         out.write(std::string("ctx"));
                                         // A proxy is marshalled without its Slice type, so
                                         // writing it as a base proxy gives the same bytes as the
                                         // typed parameter.
                                         out.write(Ice::ObjectPrx(receiverPrx));
                                     })},
            // The list is an out-parameter: the reply holds it and nothing after it.
            {"getAvailableAuthenticatorPlugins",
             [&] {
                 // Filled beforehand so that an empty list afterwards proves the reply was read;
                 // its single 0 is the count.
                 Ice::StringSeq plugins = {"stale"};
                 security->getAvailableAuthenticatorPlugins(plugins);
                 EXPECT_TRUE(plugins.empty());
             },
             {},
             Ice::Normal,
             Bytes{0}},
        });

    // A status byte at the enum's count fails the reply.
    recorder->setResult(followedBy(strings({"ctx"}), 17));
    // The context string in this reply is well formed, so only the status can make decoding fail.
    // The reply has to be set after the table has run, because expectRequestLayouts clears the
    // recorder's result when it ends.
    EXPECT_THROW(security->OpenContext(contextId), Ice::MarshalException);
}

// Holds two calls at the closed gate, shows that neither completes, then opens it and collects
// both answers. The later calls are synchronous and rely on the gate being open by then.
TEST(SecurityNSContract, AsynchronousAnswersComeFromTheWorker)
{
    QxTest::IceTestPair ice;
    const Ice::ObjectPrx main = ice.client()->stringToProxy("main -t -e 1.0:tcp -h 127.0.0.1 -p 4063");
    TestSenderSecurityPtr servant = new TestSenderSecurity(Sender::ISenderIntfPrx::uncheckedCast(main));
    // A missing answer fails the call instead of hanging the test.
    auto security = ice.addAs<SecurityNS::ISenderSecurityIntfPrx>(servant)->ice_invocationTimeout(30000);

    // Started asynchronously because this same thread opens the gate further down; a synchronous
    // call would wait for an answer that cannot come before that.
    Ice::AsyncResultPtr authorize = security->begin_Authorize("ctx");
    Ice::AsyncResultPtr pam = security->begin_authenticatePam("ctx", Ice::Identity{"receiver", ""});
    // Waits for both requests, one count each. Without this the two checks below could pass merely
    // because the requests had not reached the servant yet.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return servant->workersStarted() == 2; }, 30000));
    EXPECT_FALSE(authorize->isCompleted());
    EXPECT_FALSE(pam->isCompleted());
    servant->gate().open();

    Sender::ISenderIntfPrx sender;
    // Blocks until the worker has answered. The out-parameters come before the async result in the
    // argument list, and the status is the return value.
    EXPECT_EQ(SecurityNS::Success, security->end_Authorize(sender, authorize));
    ASSERT_TRUE(sender);
    EXPECT_EQ(main->ice_getIdentity(), sender->ice_getIdentity());
    EXPECT_EQ(main->ice_getEndpoints(), sender->ice_getEndpoints());
    EXPECT_EQ(SecurityNS::Success, security->end_authenticatePam(pam));

    // The variable still holds the main proxy from the first answer, so the null check after this
    // call shows that a refusal clears it.
    EXPECT_EQ(SecurityNS::LogonDenied, security->Authorize("other", sender));
    EXPECT_FALSE(sender);
    EXPECT_EQ(SecurityNS::LogonDenied, security->authenticatePam("ctx", Ice::Identity()));

    // Synchronous operations with out-parameters, through the skeleton.
    std::string contextId;
    EXPECT_EQ(SecurityNS::Success, security->OpenContext(contextId));
    EXPECT_EQ("ctx", contextId);
    SecurityNS::ISecurityToken answer;
    security->AuthenticateWindowsCredentials(contextId, SecurityNS::ISecurityToken{{1, 2, 3}}, answer);
    EXPECT_EQ((Ice::ByteSeq{3, 2, 1}), answer.data);
    Ice::StringSeq plugins;
    security->getAvailableAuthenticatorPlugins(plugins);
    EXPECT_EQ((Ice::StringSeq{"default", "otp"}), plugins);
    // A reply can reach the client while its worker is still returning from ice_response, so the
    // workers are joined before the communicators go away.
    servant->joinWorkers();
}

// A generated proxy refuses a oneway call when the operation has a result or an out-parameter,
// because no reply would carry them. Fourteen operations are refused here and the remaining five
// are sent, which covers the whole interface.
TEST(SecurityNSContract, OnlyOperationsWithoutAnswerGoOneway)
{
    QxTest::IceTestPair ice;
    auto security =
        ice.addAs<SecurityNS::ISenderSecurityIntfPrx>(new TestSenderSecurity(nullptr))->ice_oneway();
    // These only give the calls something to bind to; the proxy throws before it would write to
    // them.
    std::string text;
    SecurityNS::ISecurityToken token;
    Sender::ISenderIntfPrx sender;
    Ice::StringSeq names;
    // What counts is whether anything comes back, not the return type:
    // getAvailableAuthenticatorPlugins returns void but belongs here for its out-parameter. A new
    // operation goes either in this list or among the calls after the loop.
    const std::vector<std::pair<std::string, std::function<void()>>> twowayOnly = {
        {"getId", [&] { security->getId(); }},
        {"getSupportedAuthenticationMethods", [&] { security->getSupportedAuthenticationMethods(); }},
        {"OpenContext", [&] { security->OpenContext(text); }},
        {"CloseContext", [&] { security->CloseContext("ctx"); }},
        {"AuthenticateWindowsCredentials",
         [&] { security->AuthenticateWindowsCredentials("ctx", token, token); }},
        {"AuthenticateUserDomainPassword",
         [&] { security->AuthenticateUserDomainPassword("c", "u", "d", "p"); }},
        {"AuthenticateUsingReconnectInfo", [&] { security->AuthenticateUsingReconnectInfo("c", "r"); }},
        {"authenticateUserNamePassword", [&] { security->authenticateUserNamePassword("c", "u", "p"); }},
        {"authenticatePam", [&] { security->authenticatePam("c", Ice::Identity()); }},
        {"authenticateAnonymous", [&] { security->authenticateAnonymous("c"); }},
        {"Authorize", [&] { security->Authorize("c", sender); }},
        {"changePassword", [&] { security->changePassword("c", "u", "d", "o", "n"); }},
        {"OpenContext2", [&] { security->OpenContext2("otp", text); }},
        {"getAvailableAuthenticatorPlugins", [&] { security->getAvailableAuthenticatorPlugins(names); }},
    };
    for (const auto& entry : twowayOnly) {
        EXPECT_THROW(entry.second(), Ice::TwowayOnlyException) << entry.first;
    }
    // For a oneway call, no exception means only that the client could send the request; it says
    // nothing about what the servant did with it.
    EXPECT_NO_THROW(security->TransmitReceiverVersion("1.0.0.0"));
    EXPECT_NO_THROW(security->EnableKeloUdpTransport("ctx"));
    EXPECT_NO_THROW(security->enableStaticPort("ctx"));
    EXPECT_NO_THROW(security->registerReceiver("ctx", Ice::Identity{"receiver", ""}));
    // Null is a legal proxy argument and is marshalled like any other, so it does not stop the
    // call.
    EXPECT_NO_THROW(security->registerReceiverAsProxy("ctx", nullptr));
}

TEST(SecurityNSContract, RecordLimits)
{
    // Encoding needs a communicator but no peer, so this test makes a single one without a
    // servant.
    Ice::CommunicatorPtr c = QxTest::makeIceCommunicator();
    // A count of 17 makes 0 to 16 the valid statuses, in line with the wire test, where 16 is read
    // and 17 is refused.
    QxSliceTest::expectEnumLimit<SecurityNS::SecurityStatus>(c, 17, "SecurityStatus");
    // Six methods give the values 0 to 5, so AuthenticatorPlugin, sent as 5 in the wire test, is
    // the last.
    QxSliceTest::expectEnumLimit<SecurityNS::AuthenticationMethod>(c, 6, "AuthenticationMethod");
    EXPECT_EQ(Bytes{0}, QxSliceTest::encode(c, SecurityNS::AuthenticationMethodSeq()));
    QxSliceTest::expectSequenceBound<SecurityNS::AuthenticationMethodSeq>(c, 1, "AuthenticationMethodSeq");
    // A token is its byte sequence alone; an empty one is the single count byte.
    EXPECT_EQ(Bytes{0}, QxSliceTest::encode(c, SecurityNS::ISecurityToken()));
    // Two data bytes give three on the wire, the count 2 and then 7 and 8, with nothing around
    // them to mark the struct.
    EXPECT_EQ((Bytes{2, 7, 8}), QxSliceTest::encode(c, SecurityNS::ISecurityToken{{7, 8}}));
    // Ice wants a communicator destroyed explicitly; dropping the last handle is not enough. It
    // comes last because the checks above encode with it.
    c->destroy();
}
