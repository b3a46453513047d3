// The COM objects a plug-in reaches: identity, hostile input, and calls
// after the receiver's object behind them is gone.
#include "ComFamilyFixture.h"

#include "platform/ComFaultInjection.h"

namespace QxComAdapterTest {
namespace {

// Counts over everything captured so far, so a check for exactly one error line needs
// LogCapture::clear() just before the call under test.
size_t errorLines()
{
    return QxTest::LogCapture::count("ERROR");
}

// A new one-dimensional array of the type and bytes, lower bound 0.
SAFEARRAY* byteArray(VARTYPE type, const Bytes& bytes)
{
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    // An empty input skips the copy but still returns a valid array with no elements. Access locks
    // the array, and it must be unlocked again before SafeArrayDestroy will free it.
    if (array && !bytes.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        SafeArrayUnaccessData(array);
    }
    return array;
}

// Only reads the array; the caller still owns it and must destroy it. A failed conversion marks
// the test as failed but does not stop it.
Bytes bytesOf(SAFEARRAY* array)
{
    Bytes bytes;
    EXPECT_EQ(KvrPlugin::safeArrayToBytes(array, bytes), S_OK);
    return bytes;
}

using ComToAdaptersTest = ComFamilyFixture;

TEST_F(ComToAdaptersTest, EachObjectAnswersItsOwnInterfaceAndIUnknownOnly)
{
    openAll();
    struct Case
    {
        const char* name;
        IUnknown* object;
        IID own;
        IID foreign;
    };
    // Each foreign id is a real interface id of the same family, so a refusal shows that the
    // object tells the interfaces apart.
    const Case cases[] = {
        {"manager", manager.get(), IID_ICoReceiverSessionManager, IID_ICoReceiverSession},
        {"session", session.get(), IID_ICoReceiverSession, IID_ICoReceiverSessionManager},
        {"channel", channel.get(), IID_ICoVirtualChannel, IID_ICoVirtualChannelListener},
        {"window", window.get(), IID_ICoDisplayWindow, IID_ICoPluginManager},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* own = nullptr;
        void* unknown = nullptr;
        ASSERT_EQ(c.object->QueryInterface(c.own, &own), S_OK);
        ASSERT_EQ(c.object->QueryInterface(IID_IUnknown, &unknown), S_OK);
        // Both answers must be the object's own address. COM identity asks that a query for
        // IUnknown gives the same pointer each time.
        EXPECT_EQ(own, static_cast<void*>(c.object));
        EXPECT_EQ(unknown, static_cast<void*>(c.object));
        // The fixture's pointer holds one reference, the two answers above one each, and this
        // AddRef makes 1 + 2 + 1 = 4. The Release below takes back only the last one; the two
        // answers are released at the end of the loop body.
        EXPECT_EQ(c.object->AddRef(), 4u) << "the plug-in's reference and one per answer";
        c.object->Release();

        for (IID refused : {IID_IDispatch, c.foreign}) {
            // Starts as a non-null pointer, so the null check below proves that the refusal
            // cleared it and did not just leave it alone.
            void* out = c.object;
            EXPECT_EQ(c.object->QueryInterface(refused, &out), E_NOINTERFACE);
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(c.object->QueryInterface(c.own, nullptr), E_INVALIDARG);
        static_cast<IUnknown*>(own)->Release();
        static_cast<IUnknown*>(unknown)->Release();
    }

    const auto before = liveCounts();
    // detach gives up the pointer without releasing it, so this Release is the one that counts. A
    // result of 0 means nothing else kept the window object, and its live count must drop by one.
    EXPECT_EQ(window.detach()->Release(), 0u) << "the one reference of a handed-out object";
    EXPECT_EQ(liveCounts()[3], before[3] - 1);
}

TEST_F(ComToAdaptersTest, SessionIdsThatTheReceiverRefusesGiveNoSessionAndOneErrorLine)
{
    struct Case
    {
        const char* name;
        const char* id; // null: a null BSTR
    };
    // "99" is a well-formed number that names no session, while "abc" and "-1" fail as ids; the
    // plug-in must see the same result for each case.
    const Case cases[] = {{"letters", "abc"}, {"empty", ""}, {"null", nullptr}, {"negative", "-1"}, {"unknown", "99"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QxTest::LogCapture::clear();
        BSTR id = c.id ? KvrPlugin::stringToBstr(c.id) : nullptr;
        // A non-null address that is never followed. It is there only so that the later check
        // shows getSession writing null on failure.
        ICoReceiverSession* out = reinterpret_cast<ICoReceiverSession*>(&listener);
        EXPECT_EQ(manager->getSession(id, &out), E_FAIL);
        SysFreeString(id);
        EXPECT_EQ(out, nullptr);
        // The two counts work together: one error line in all, and that line is the one getSession
        // writes, so the failure is not reported twice.
        EXPECT_EQ(errorLines(), 1u);
        EXPECT_EQ(QxTest::LogCapture::count("ComToReceiverSessionManagerAdapter::getSession: unable to obtain session"),
                  1u);
    }
    // A missing out pointer is an argument error, E_INVALIDARG, and wins over the bad id, which
    // alone would give E_FAIL.
    EXPECT_EQ(manager->getSession(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComToAdaptersTest, ManySessionObjectsComeAndGoWithoutResidue)
{
    const auto before = liveCounts();
    BSTR id = KvrPlugin::stringToBstr("1");
    for (int i = 0; i < 10000; ++i) {
        ICoReceiverSession* out = nullptr;
        ASSERT_EQ(manager->getSession(id, &out), S_OK);
        // Zero shows that getSession handed out exactly one reference. An object left behind in
        // each round would put the live counts 10000 off at the end.
        ASSERT_EQ(out->Release(), 0u);
    }
    SysFreeString(id);
    EXPECT_EQ(liveCounts(), before);
}

TEST_F(ComToAdaptersTest, SessionListsAreArraysOfStrings)
{
    struct Case
    {
        const char* name;
        bool empty;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{"two sessions", false, {"1", "2"}}, {"none", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeManager.lock()->noSessions = c.empty;
        // Not initialised here, because the callee must fill the whole VARIANT and may not read
        // what was in it.
        VARIANT ids;
        ASSERT_EQ(manager->getAvailableSessionIds(&ids), S_OK);
        ASSERT_EQ(ids.vt, VT_ARRAY | VT_VARIANT);
        // An empty array has the upper bound -1, so the start value is -2: if the bound were never
        // written, -2 + 1 = -1 would match no list size. Two ids give 1 + 1 = 2, and none give -1
        // + 1 = 0.
        LONG upper = -2;
        SafeArrayGetUBound(ids.parray, 1, &upper);
        ASSERT_EQ(upper + 1, static_cast<LONG>(c.ids.size()));
        for (LONG i = 0; i <= upper; ++i) {
            VARIANT element;
            VariantInit(&element);
            // SafeArrayGetElement hands back a copy with its own string, so each element is
            // cleared in the loop and the array once after it.
            ASSERT_EQ(SafeArrayGetElement(ids.parray, &i, &element), S_OK);
            EXPECT_EQ(element.vt, VT_BSTR);
            EXPECT_EQ(KvrPlugin::bstrToString(element.bstrVal), c.ids[static_cast<size_t>(i)]);
            VariantClear(&element);
        }
        VariantClear(&ids);
    }
    EXPECT_EQ(manager->getAvailableSessionIds(nullptr), E_INVALIDARG);

    QxTest::LogCapture::clear();
    // The fault is disarmed right after the one call it is meant for, before anything else can
    // create an array and run into it.
    Platform::ComFaultInjection::arm(Platform::ComOperation::CreateArray, E_OUTOFMEMORY);
    VARIANT none;
    EXPECT_EQ(manager->getAvailableSessionIds(&none), E_OUTOFMEMORY);
    Platform::ComFaultInjection::disarmAll();
    EXPECT_EQ(none.vt, VT_EMPTY);
    EXPECT_EQ(QxTest::LogCapture::count("getAvailableSessionIds: stringsToVariant failed"), 1u);

    QxTest::LogCapture::clear();
    // Has to come last in this test: nothing sets ended back, so the list calls above would fail
    // after it.
    fakeManager.lock()->ended = true;
    VARIANT ids;
    EXPECT_EQ(manager->getAvailableSessionIds(&ids), E_FAIL);
    EXPECT_EQ(ids.vt, VT_EMPTY);
    EXPECT_EQ(errorLines(), 1u);
}

TEST_F(ComToAdaptersTest, EverySessionCallAfterTheSessionEndedFails)
{
    openAll();
    // 7 is neither answer the call can give, so reading 1 below proves that the value was written.
    char connected = 7;
    ASSERT_EQ(session->isConnected(&connected), S_OK);
    EXPECT_EQ(connected, 1);
    fakeSession()->connected = false;
    ASSERT_EQ(session->isConnected(&connected), S_OK);
    EXPECT_EQ(connected, 0);

    fakeSession()->end();
    // The id of the channel opened above, valid while the session lived. The failures below
    // therefore come from the ended session and not from a bad id.
    BSTR id = KvrPlugin::stringToBstr("1-ch-1");
    // The calls are stored as functions and run only in the loop below, so what they capture by
    // reference, such as id and connected, must outlive that loop. Calls with an object or value
    // to hand out also check that it stays empty on failure.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"addListener", [&] { return session->addListener(&listener); }},
        {"getSessionId",
         [&] {
             BSTR out = nullptr;
             const HRESULT result = session->getSessionId(&out);
             EXPECT_EQ(out, nullptr);
             return result;
         }},
        {"getVirtualChannelIds",
         [&] {
             VARIANT out;
             const HRESULT result = session->getVirtualChannelIds(&out);
             EXPECT_EQ(out.vt, VT_EMPTY);
             return result;
         }},
        {"createVirtualChannel",
         [&] {
             ComPtr<ICoVirtualChannel> out;
             const HRESULT result = session->createVirtualChannel(id, out.put());
             EXPECT_FALSE(out);
             return result;
         }},
        {"getVirtualChannel",
         [&] {
             ComPtr<ICoVirtualChannel> out;
             const HRESULT result = session->getVirtualChannel(id, out.put());
             EXPECT_FALSE(out);
             return result;
         }},
        {"isConnected", [&] { return session->isConnected(&connected); }},
        {"getDisplayWindow",
         [&] {
             ComPtr<ICoDisplayWindow> out;
             const HRESULT result = session->getDisplayWindow(out.put());
             EXPECT_FALSE(out);
             return result;
         }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        QxTest::LogCapture::clear();
        EXPECT_EQ(call.second(), E_FAIL);
        EXPECT_EQ(errorLines(), 1u);
    }
    SysFreeString(id);
    // An addListener that fails must not keep a reference, so only the listener's own one is left.
    EXPECT_EQ(listener.refs(), 1);
}

TEST_F(ComToAdaptersTest, AChannelOfAnotherSessionIsNotFoundAndNullOutsAreRefused)
{
    openAll();
    ComPtr<ICoReceiverSession> other = getSession("2");
    BSTR id = nullptr;
    ASSERT_EQ(channel->getId(&id), S_OK);
    EXPECT_EQ(KvrPlugin::bstrToString(id), "1-ch-1");
    ComPtr<ICoVirtualChannel> found;
    // The same id is asked of two sessions: session 2 must not find a channel of session 1, while
    // session 1 finds it.
    EXPECT_EQ(other->getVirtualChannel(id, found.put()), E_FAIL);
    EXPECT_FALSE(found);
    EXPECT_EQ(session->getVirtualChannel(id, found.put()), S_OK);
    EXPECT_TRUE(found);
    // Both objects are alive at this point, so different addresses really mean two objects and not
    // one address used again.
    EXPECT_NE(found.get(), channel.get()) << "every call makes a new object";
    SysFreeString(id);

    EXPECT_EQ(session->getSessionId(nullptr), E_INVALIDARG);
    EXPECT_EQ(session->isConnected(nullptr), E_INVALIDARG);
    EXPECT_EQ(session->getDisplayWindow(nullptr), E_INVALIDARG);
    EXPECT_EQ(session->createVirtualChannel(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(channel->getType(nullptr), E_INVALIDARG);
    EXPECT_EQ(channel->isReadyToSend(nullptr), E_INVALIDARG);
    EXPECT_EQ(window->getGeometry(nullptr), E_INVALIDARG);
    EXPECT_EQ(window->getScaleFactors(nullptr), E_INVALIDARG);
}

TEST_F(ComToAdaptersTest, OnlyOneDimensionalByteArraysFromZeroAreSent)
{
    openAll();
    // Each bound is the number of elements followed by the lowest index: square is 2 by 2 from 0,
    // and fromOne has the indexes 1 to 3.
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAYBOUND fromOne = {3, 1};
    struct Case
    {
        const char* name;
        SAFEARRAY* array;
        HRESULT result;
        Bytes sent;
    };
    // Signed and unsigned one-byte elements are both accepted, and \x80 must arrive unchanged. An
    // array with no elements is a valid message, but a null array is not.
    const Case cases[] = {
        {"two dimensions", SafeArrayCreate(VT_UI1, 2, square), E_INVALIDARG, {}},
        {"four-byte elements", SafeArrayCreateVector(VT_I4, 0, 2), E_INVALIDARG, {}},
        {"lower bound 1", SafeArrayCreate(VT_UI1, 1, &fromOne), E_INVALIDARG, {}},
        {"null", nullptr, E_INVALIDARG, {}},
        {"signed bytes", byteArray(VT_I1, {'\x80', 'a'}), S_OK, {'\x80', 'a'}},
        {"empty", byteArray(VT_UI1, {}), S_OK, {}},
        {"bytes", byteArray(VT_UI1, {'\0', 'x', '\xff'}), S_OK, {'\0', 'x', '\xff'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sync : {false, true}) {
            SCOPED_TRACE(sync ? "sendMsgSync" : "sendMsgAsync");
            QxTest::LogCapture::clear();
            // Earlier cases leave their messages in the fake channel, so each pass checks how much
            // the list grew and not its total length.
            const size_t sentBefore = fakeChannel()->sent().size();
            SAFEARRAY* response = nullptr;
            EXPECT_EQ(sync ? channel->sendMsgSync(c.array, &response) : channel->sendMsgAsync(c.array), c.result);
            const auto sent = fakeChannel()->sent();
            // A refused array must leave no trace: nothing sent, no log line at all, and no
            // response array. The continue leaves only the inner loop, so the array is still
            // destroyed below.
            if (FAILED(c.result)) {
                EXPECT_EQ(sent.size(), sentBefore);
                EXPECT_TRUE(QxTest::LogCapture::lines().empty());
                EXPECT_EQ(response, nullptr);
                continue;
            }
            ASSERT_EQ(sent.size(), sentBefore + 1);
            EXPECT_EQ(sent.back(), c.sent);
            if (sync) {
                ASSERT_NE(response, nullptr) << "an empty answer is an empty array";
                // The fake channel answers with the message reversed, so \0 x \xff must come back
                // as \xff x \0. An adapter that returned its own input would fail here.
                EXPECT_EQ(bytesOf(response), Bytes(c.sent.rbegin(), c.sent.rend()));
                SafeArrayDestroy(response);
            }
        }
        // Destroyed only after both passes, because the asynchronous and the synchronous call send
        // the same array.
        SafeArrayDestroy(c.array);
    }
    EXPECT_EQ(channel->sendMsgSync(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ComToAdaptersTest, ArrayFailuresAreReportedAndNeverLookLikeSuccess)
{
    openAll();
    SAFEARRAY* message = byteArray(VT_UI1, {'h', 'i'});

    // Armed after byteArray has run, since that helper needs data access itself. The caller must
    // get the code of the failed step, E_UNEXPECTED, and not a general E_FAIL.
    Platform::ComFaultInjection::arm(Platform::ComOperation::AccessData, E_UNEXPECTED);
    EXPECT_EQ(channel->sendMsgAsync(message), E_UNEXPECTED);
    Platform::ComFaultInjection::disarmAll();
    EXPECT_TRUE(fakeChannel()->sent().empty()) << "data that cannot be read is not sent";

    // The message array exists already, so the fault can only hit the array made for the answer.
    // The response starts as a non-null address to show that the failure clears it.
    Platform::ComFaultInjection::arm(Platform::ComOperation::CreateArray, E_OUTOFMEMORY);
    SAFEARRAY* response = reinterpret_cast<SAFEARRAY*>(&listener);
    EXPECT_EQ(channel->sendMsgSync(message, &response), E_OUTOFMEMORY);
    Platform::ComFaultInjection::disarmAll();
    EXPECT_EQ(response, nullptr);
    EXPECT_EQ(errorLines(), 1u);
    SafeArrayDestroy(message);
}

TEST_F(ComToAdaptersTest, ChannelCallsAfterTheChannelIsGoneFail)
{
    openAll();
    char ready = 7;
    ASSERT_EQ(channel->isReadyToSend(&ready), S_OK);
    EXPECT_EQ(ready, 0);
    fakeChannel()->ready = true;
    ASSERT_EQ(channel->isReadyToSend(&ready), S_OK);
    EXPECT_EQ(ready, 1);
    BSTR type = nullptr;
    ASSERT_EQ(channel->getType(&type), S_OK);
    EXPECT_EQ(KvrPlugin::bstrToString(type), "type");
    SysFreeString(type);

    fakeChannel()->ended = true;
    SAFEARRAY* message = byteArray(VT_UI1, {'x'});
    // A marker address that must never be followed or destroyed. The check after the loop expects
    // it unchanged: on an ended channel sendMsgSync does not touch the out pointer, so a caller
    // has to set it to null beforehand.
    SAFEARRAY* untouched = reinterpret_cast<SAFEARRAY*>(&listener);
    BSTR text = nullptr;
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"addListener", [&] { return channel->addListener(&listener); }},
        {"getId", [&] { return channel->getId(&text); }},
        {"getType", [&] { return channel->getType(&text); }},
        {"isReadyToSend", [&] { return channel->isReadyToSend(&ready); }},
        {"sendMsgAsync", [&] { return channel->sendMsgAsync(message); }},
        {"sendMsgSync", [&] { return channel->sendMsgSync(message, &untouched); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        QxTest::LogCapture::clear();
        EXPECT_EQ(call.second(), E_FAIL);
        EXPECT_EQ(errorLines(), 1u);
    }
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<SAFEARRAY*>(&listener));
    // The loop clears the log before each call, so only the lines of the last one are left here.
    // sendMsgSync must stay the last entry of the table for this check to hold.
    EXPECT_EQ(QxTest::LogCapture::count("ComToVirtualChannelAdapter::sendMsgSync: Exception."), 1u);
    SafeArrayDestroy(message);
}

TEST_F(ComToAdaptersTest, WindowObjectsAreIndependentAndFailOnceTheWindowIsGone)
{
    openAll();
    ComPtr<ICoDisplayWindow> second;
    ASSERT_EQ(session->getDisplayWindow(second.put()), S_OK);
    EXPECT_NE(second.get(), window.get());

    ICoWindowRect rect{};
    ASSERT_EQ(second->getGeometry(&rect), S_OK);
    // The negative x shows that positions keep their sign on the way to the plug-in.
    EXPECT_EQ((std::array<LONG, 4>{rect.x, rect.y, rect.width, rect.height}), (std::array<LONG, 4>{-20, 30, 640, 480}));
    ICoWindowScaleFactors scale{};
    ASSERT_EQ(second->getScaleFactors(&scale), S_OK);
    // 0.5 and 2.0 have exact float values, so comparing with EXPECT_EQ needs no tolerance.
    EXPECT_EQ(scale.scaleX, 0.5f);
    EXPECT_EQ(scale.scaleY, 2.0f);

    // Letting go of the first object must not disturb the second, which has to go on answering
    // from the same window.
    window.reset();
    LONG id = 0;
    char visible = 7;
    EXPECT_EQ(second->getWindowId(&id), S_OK);
    EXPECT_EQ(id, 0x5a01);
    EXPECT_EQ(second->isVisible(&visible), S_OK);
    EXPECT_EQ(visible, 1);

    // Ends the receiver's window while the plug-in still holds its object. The object stays
    // callable, but each call must now fail with one error line.
    fakeWindow(1)->ended = true;
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"addListener", [&] { return second->addListener(&listener); }},
        {"getWindowId", [&] { return second->getWindowId(&id); }},
        {"isVisible", [&] { return second->isVisible(&visible); }},
        {"getGeometry", [&] { return second->getGeometry(&rect); }},
        {"getScaleFactors", [&] { return second->getScaleFactors(&scale); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        QxTest::LogCapture::clear();
        EXPECT_EQ(call.second(), E_FAIL);
        EXPECT_EQ(errorLines(), 1u);
    }
}

} // namespace
} // namespace QxComAdapterTest
