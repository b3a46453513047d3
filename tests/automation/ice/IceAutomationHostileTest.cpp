// Requests that do not carry the automation token, carry a wrong one or name
// an object that is not there; requests with forged string counts. None of
// them does anything, and the server goes on serving its client.
#include "IceAutomationFixture.h"

#include "app/UserProperties.h"

#include <Ice/OutputStream.h>
#include <QFileInfo>

#include <climits>
#include <fstream>

namespace QxAutomationTest {
namespace {

class IceAutomationHostileTest : public IceAutomationFixture
{
protected:
    std::string file(const std::string& name) const { return home.path().toStdString() + "/" + name; }
};

// A servant that answers every request: stands in for a session object.
class AnsweringServant : public Ice::Blobject
{
public:
    // A Blobject receives requests undecoded, ice_ping included, and this one accepts whatever
    // comes. A session request that fails with ObjectNotExistException was therefore refused
    // before it reached the servant.
    bool ice_invoke(const std::vector<Ice::Byte>&, std::vector<Ice::Byte>& out, const Ice::Current&) override
    {
        // An empty encapsulation (encoding 1.0).
        out = {6, 0, 0, 0, 1, 0};
        // True marks the reply as a normal result; false would tell the client that the bytes hold
        // a user exception.
        return true;
    }
};

class AnsweringSessions : public KvrQxreceiver::IIceSessionFactory
{
public:
    Ice::ObjectPtr createSession(const Ice::ObjectAdapterPtr&, Receiver::IAutomationDirector*) override
    {
        return new AnsweringServant();
    }
};

TEST_F(IceAutomationHostileTest, EveryRequestWithoutTheRightTokenFindsNothingAndDoesNothing)
{
    factory->setSessionFactory(std::make_shared<AnsweringSessions>());
    enable();
    {
        std::ofstream out(file("load.cfg"));
        // The value differs from the INFO expected below, so a LoadProperties that got through
        // would show. The enclosing block closes the file before a request can name it.
        out << "Qxreceiver.Log.Level=ERROR\n";
    }
    // A real call-back object that can be reached, so AddEventHandler has no other reason to fail
    // than the caller's proxy.
    const KvrQxreceiver::IIceAppEventsPrx handler = addHandler(new RecordingAppEvents());
    std::string wrong = token->value();
    // Swaps one digit for another valid one: 'a' becomes 'b' and anything else becomes 'a'. The
    // result always differs from the token but keeps its length and alphabet.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';

    const struct
    {
        const char* name;
        // uncheckedCast makes no remote call, whereas checkedCast would ask the server while the
        // table is being built. The 63-character and 65-character tokens agree with the real one
        // as far as they go, so a comparison of just the common part would admit them. The last
        // row carries the right token but names another object.
        KvrQxreceiver::IIceAppPrx proxy;
    } callers[] = {
        {"no token", appWithoutToken()},
        {"empty token", KvrQxreceiver::IIceAppPrx::uncheckedCast(appWithoutToken()->ice_context(tokenContext("")))},
        {"one digit wrong", KvrQxreceiver::IIceAppPrx::uncheckedCast(appWithoutToken()->ice_context(tokenContext(wrong)))},
        {"too short", KvrQxreceiver::IIceAppPrx::uncheckedCast(
                          appWithoutToken()->ice_context(tokenContext(token->value().substr(0, 63))))},
        {"too long", KvrQxreceiver::IIceAppPrx::uncheckedCast(
                         appWithoutToken()->ice_context(tokenContext(token->value() + "0")))},
        {"forged identity", KvrQxreceiver::IIceAppPrx::uncheckedCast(
                                app()->ice_identity(Ice::stringToIdentity("QxreceiverApp")))},
    };
    const struct
    {
        const char* name;
        // The proxy is a parameter, so the same 16 operations run for each of the 6 callers, 96
        // requests in all.
        std::function<void(const KvrQxreceiver::IIceAppPrx&)> call;
    } operations[] = {
        {"ice_ping", [](const KvrQxreceiver::IIceAppPrx& p) { p->ice_ping(); }},
        {"ice_isA", [](const KvrQxreceiver::IIceAppPrx& p) { p->ice_isA(KvrQxreceiver::IIceApp::ice_staticId()); }},
        {"ice_id", [](const KvrQxreceiver::IIceAppPrx& p) { p->ice_id(); }},
        {"GetVersion", [](const KvrQxreceiver::IIceAppPrx& p) { std::string v; p->GetVersion(v); }},
        {"Start", [](const KvrQxreceiver::IIceAppPrx& p) { p->Start(); }},
        {"Stop", [](const KvrQxreceiver::IIceAppPrx& p) { p->Stop(); }},
        {"GetProperty", [](const KvrQxreceiver::IIceAppPrx& p) { std::string v; p->GetProperty("Log.Level", v); }},
        {"SetProperty", [](const KvrQxreceiver::IIceAppPrx& p) { p->SetProperty("Qxreceiver.Log.Level", "ERROR"); }},
        {"LoadProperties", [&](const KvrQxreceiver::IIceAppPrx& p) { p->LoadProperties(file("load.cfg")); }},
        {"SaveProperties", [&](const KvrQxreceiver::IIceAppPrx& p) { p->SaveProperties(file("saved.cfg")); }},
        {"CreateReceiverSession",
         [](const KvrQxreceiver::IIceAppPrx& p) { KvrQxreceiver::IIceSessionPrx s; p->CreateReceiverSession(s); }},
        {"AddEventHandler", [&](const KvrQxreceiver::IIceAppPrx& p) { p->AddEventHandler(handler); }},
        {"RemoveEventHandler", [](const KvrQxreceiver::IIceAppPrx& p) { p->RemoveEventHandler(); }},
        {"IsEventHandlerInstalled", [](const KvrQxreceiver::IIceAppPrx& p) { bool b; p->IsEventHandlerInstalled(b); }},
        {"CreateControlPanel",
         [](const KvrQxreceiver::IIceAppPrx& p) { KvrQxreceiver::IIceControlPanelPrx c; p->CreateControlPanel(c); }},
        {"DisableSplash", [](const KvrQxreceiver::IIceAppPrx& p) { p->DisableSplash(); }},
    };
    for (const auto& caller : callers) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(caller.name) + ": " + operation.name);
            // The GUI thread runs meanwhile: a request that got through would be served.
            callWhileGuiRuns([&] { EXPECT_THROW(operation.call(caller.proxy), Ice::ObjectNotExistException); });
        }
    }

    EXPECT_FALSE(Receiver::AutomationControls::isStarted());
    // SetProperty and LoadProperties both carry ERROR, so the untouched INFO covers the two of
    // them.
    EXPECT_EQ("INFO", store->getProperty("Qxreceiver.Log.Level")->getValue());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file("saved.cfg"))));
    EXPECT_TRUE(Receiver::StartupOptions::instance().splashRequested);
    // Starts as true, so the false expected below must come from the server's reply. The call also
    // shows that a client with the right token is still served after the refusals.
    bool installed = true;
    app()->IsEventHandlerInstalled(installed);
    EXPECT_FALSE(installed);
    EXPECT_EQ(0, application.exits.load());
    // One warning for the one connection all of them came over; neither the
    // token nor the object's identity in the log.
    EXPECT_EQ(1, log.count("WARN  - IceAutomationToken::admits"));
    const std::string identity = app()->ice_getIdentity().name;
    EXPECT_EQ(0, log.count(token->value()));
    EXPECT_EQ(0, log.count(identity));

    // The objects the application object makes sit behind the token as well.
    startWhileWaiting();
    KvrQxreceiver::IIceSessionPrx session;
    // The call blocks its thread until the reply arrives. Made directly from here, it would keep
    // the GUI thread from the events that the request may need.
    callWhileGuiRuns([&] { app()->CreateReceiverSession(session); });
    ASSERT_TRUE(session);
    // A proxy's string form does not include its context, so the round trip gives a session proxy
    // without a token, as the refusal of the plain ice_ping below requires.
    const Ice::ObjectPrx clientSession = client->stringToProxy(client->proxyToString(session));
    EXPECT_NO_THROW(clientSession->ice_context(tokenContext(token->value()))->ice_ping());
    EXPECT_THROW(clientSession->ice_ping(), Ice::ObjectNotExistException);
    EXPECT_THROW(clientSession->ice_context(tokenContext(wrong))->ice_ping(), Ice::ObjectNotExistException);
}

TEST_F(IceAutomationHostileTest, AForgedStringCountFailsThatCallOnly)
{
    enable();
    const struct
    {
        const char* name;
        std::function<void(Ice::OutputStream&)> writeCount;
    } counts[] = {
        {"a million", [](Ice::OutputStream& out) { out.writeSize(1000000); }},
        {"the largest", [](Ice::OutputStream& out) { out.writeSize(INT_MAX); }},
        {"negative", [](Ice::OutputStream& out) {
             // Ice writes a size of 255 or more as the byte 255 followed by a 32-bit integer. The
             // negative count is put together by hand in that form.
             out.write(Ice::Byte(255));
             out.write(Ice::Int(-1));
         }},
    };
    for (const char* operation : {"SetProperty", "LoadProperties"}) {
        for (const auto& count : counts) {
            SCOPED_TRACE(std::string(operation) + ": " + count.name);
            Ice::OutputStream out(client, Ice::Encoding_1_0);
            // The encapsulation's own length is filled in correctly when it ends, so the string
            // count inside it is the one false number in the request.
            out.startEncapsulation();
            count.writeCount(out);
            // Three bytes follow the count, far fewer than the million or more that the positive
            // counts announce.
            for (Ice::Byte b : {'Q', 'x', 'r'})
                out.write(b);
            out.endEncapsulation();
            Ice::ByteSeq request;
            out.finished(request);
            Ice::ByteSeq reply;
            // ice_invoke sends the prepared bytes as they are, where the generated proxy methods
            // would write a correct count. The token is right, so the request gets as far as the
            // reading of its arguments; the server's local exception there reaches the client as
            // UnknownLocalException.
            EXPECT_THROW(app()->ice_invoke(operation, Ice::Normal, request, reply), Ice::UnknownLocalException);
        }
    }
    // An ordinary change after the six forged requests shows that the server still works. It is
    // set under the full name and read back without the "Qxreceiver." prefix, and both lead to the
    // same property.
    app()->SetProperty("Qxreceiver.Log.Level", "WARN");
    std::string value;
    app()->GetProperty("Log.Level", value);
    EXPECT_EQ("WARN", value);
}

} // namespace
} // namespace QxAutomationTest
