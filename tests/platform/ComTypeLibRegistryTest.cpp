/*
 * Loads a small library description as a type library and checks what the loaded object answers
 * and what registration writes to and removes from the user's registry. The fixture gives each
 * test a temporary registry and files the description under a module path and index 7. Tests then
 * go through LoadTypeLibEx with the path "module/7", and look at the registry directly through the
 * key helpers. The load kind decides whether registry entries appear: REGKIND_NONE writes none,
 * REGKIND_REGISTER writes them and UnRegisterTypeLib takes them away again by GUID, version,
 * locale and system.
 */
#include "platform/ComTypeLib.h"
#include "platform/ComTypeLibRegistry.h"
#include "platform/RegistryModel.h"
#include "support/TemporaryUserRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Platform::ComTypeLibDescription;
using Platform::ComTypeLibRegistry;
using Platform::RegistryModel;

namespace {

// The three entries are chosen for their kinds: two interfaces, which get registry entries, around
// a record at index 1, which gets none. The index checks and the key constants below repeat these
// names, GUIDs and the version 2.3, so a change here must be made there too.
const ComTypeLibDescription& sampleLibrary()
{
    // Static, so the description and its strings stay valid for the whole run, however long the
    // registry singleton refers to them.
    static const ComTypeLibDescription library{
        "SampleLib",
        "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
        2,
        3,
        0,
        SYS_WIN32,
        "Sample library",
        {},
        {{TKIND_INTERFACE, "ISample", "{11111111-2222-3333-4444-555555555555}", "ISample interface",
          TYPEFLAG_FOLEAUTOMATION,
          {{"run", {{ComTypeLibDescription::Direction::In, "BSTR", "text"}}}},
          {},
          {}},
         {TKIND_RECORD, "SampleRecord", "{66666666-7777-8888-9999-AAAAAAAAAAAA}", nullptr, 0, {},
          {{"long", "x"}}, {}},
         {TKIND_INTERFACE, "ISampleListener", "{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}", nullptr,
          TYPEFLAG_FOLEAUTOMATION, {{"onRun", {}}}, {}, {}}}};
    return library;
}

const std::u16string kModule = u"/opt/sample/module";
// The number after the last slash is the resource index and must match the 7 that SetUp passes to
// addResource.
const std::u16string kPath = kModule + u"/7";
// The last part is major.minor, here 2.3, and sits below the library's GUID key. Removing the
// library must take away kLibraryKey as well, not just this version.
const std::u16string kVersionKey = u"Software\\Classes\\TypeLib\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\\2.3";
const std::u16string kLibraryKey = u"Software\\Classes\\TypeLib\\{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
const std::u16string kInterfaceKey = u"Software\\Classes\\Interface\\{11111111-2222-3333-4444-555555555555}";
const std::u16string kListenerKey = u"Software\\Classes\\Interface\\{BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF}";
const std::u16string kRecordKey = u"Software\\Classes\\Interface\\{66666666-7777-8888-9999-AAAAAAAAAAAA}";

class ComTypeLibRegistryTest : public ::testing::Test
{
protected:
    // Runs before each test with the same module, index and description, while the registry it
    // goes to is a singleton shared by the tests.
    void SetUp() override { ComTypeLibRegistry::instance().addResource(kModule, 7, sampleLibrary()); }

    static bool keyExists(const std::u16string& path) { return QxTest::TemporaryUserRegistry::keyExists(path); }
    static std::u16string text(const std::u16string& path, const std::u16string& name = u"")
    {
        return QxTest::TemporaryUserRegistry::text(path, name);
    }

    // Takes the identity from the library itself, so the values that unregister it are the ones it
    // was loaded with. It returns void because ASSERT_EQ needs that. A failed assertion leaves
    // only this helper, and the calling test goes on.
    static void unregister(ITypeLib* library)
    {
        TLIBATTR* attributes = nullptr;
        ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
        EXPECT_EQ(UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                    attributes->lcid, attributes->syskind),
                  S_OK);
        library->ReleaseTLibAttr(attributes);
    }

    // A member, so it is set up before SetUp runs and torn down after the test body. Each test has
    // its own fixture object and therefore its own registry.
    QxTest::TemporaryUserRegistry registry;
};

// Argument errors give E_INVALIDARG, while a well-formed call whose path leads to no library gives
// TYPE_E_CANTLOADLIBRARY. An empty path counts as the second kind, a null path as the first.
TEST_F(ComTypeLibRegistryTest, LoadArgumentsAndUnknownPaths)
{
    struct Case
    {
        const char* what;
        const char16_t* path;
        REGKIND kind;
        bool withOut;
        HRESULT expected;
    };
    const std::u16string otherIndex = kModule + u"/8";
    // Every case but the unknown kind asks for registration, so the key checks in the loop would
    // notice entries written before the failure was found.
    const Case cases[] = {
        {"null out pointer", kPath.c_str(), REGKIND_REGISTER, false, E_INVALIDARG},
        {"null path", nullptr, REGKIND_REGISTER, true, E_INVALIDARG},
        {"unknown kind", kPath.c_str(), static_cast<REGKIND>(9), true, E_INVALIDARG},
        {"index the module lacks", otherIndex.c_str(), REGKIND_REGISTER, true, TYPE_E_CANTLOADLIBRARY},
        {"module alone", kModule.c_str(), REGKIND_REGISTER, true, TYPE_E_CANTLOADLIBRARY},
        {"empty path", u"", REGKIND_REGISTER, true, TYPE_E_CANTLOADLIBRARY},
    };
    for (const Case& c : cases) {
        // A value that is not null, so the later check proves that the failed call itself cleared
        // the out pointer. It is never dereferenced.
        ITypeLib* library = reinterpret_cast<ITypeLib*>(0x1);
        EXPECT_EQ(LoadTypeLibEx(c.path, c.kind, c.withOut ? &library : nullptr), c.expected) << c.what;
        if (c.withOut)
            EXPECT_EQ(library, nullptr) << c.what;
        EXPECT_FALSE(keyExists(kLibraryKey)) << c.what;
        EXPECT_FALSE(keyExists(kInterfaceKey)) << c.what;
    }
}

// Index -1 asks for the library itself, 0 to 2 for its types. With three types, 3 is the first
// index past the end and -2 the first below the range.
TEST_F(ComTypeLibRegistryTest, LoadedLibraryAnswersFromItsDescription)
{
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(kPath.c_str(), REGKIND_NONE, &library), S_OK);
    EXPECT_FALSE(keyExists(kLibraryKey)) << "loading alone registers nothing";

    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(attributes->guid == Platform::guidLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
    EXPECT_EQ(attributes->wMajorVerNum, 2);
    EXPECT_EQ(attributes->wMinorVerNum, 3);
    EXPECT_EQ(attributes->lcid, 0u);
    EXPECT_EQ(attributes->syskind, SYS_WIN32);
    library->ReleaseTLibAttr(attributes);

    ASSERT_EQ(library->GetTypeInfoCount(), 3u);
    TYPEKIND kind = TKIND_ENUM;
    EXPECT_EQ(library->GetTypeInfoType(1, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_RECORD);
    EXPECT_EQ(library->GetTypeInfoType(3, &kind), TYPE_E_ELEMENTNOTFOUND);
    // Index 0 exists, so the error can only come from the null out pointer.
    EXPECT_EQ(library->GetTypeInfoType(0, nullptr), E_INVALIDARG);
    GUID guid{};
    EXPECT_EQ(library->GetTypeInfoGuid(3, &guid), TYPE_E_ELEMENTNOTFOUND);

    struct Case
    {
        int32_t index;
        HRESULT expected;
        const char16_t* name;
        const char16_t* help; // nullptr: a null BSTR
    };
    const Case cases[] = {
        {-1, S_OK, u"SampleLib", u"Sample library"}, {0, S_OK, u"ISample", u"ISample interface"},
        {1, S_OK, u"SampleRecord", nullptr},         {3, TYPE_E_ELEMENTNOTFOUND, nullptr, nullptr},
        {-2, TYPE_E_ELEMENTNOTFOUND, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        BSTR name = nullptr;
        BSTR help = nullptr;
        // Both texts start null and are compared as "<null>" when they stay so. That separates a
        // missing help text from an empty one and avoids building a string from a null pointer.
        EXPECT_EQ(library->GetDocumentation(c.index, &name, &help), c.expected) << c.index;
        EXPECT_EQ(name == nullptr ? std::u16string(u"<null>") : std::u16string(name),
                  c.name == nullptr ? std::u16string(u"<null>") : std::u16string(c.name))
            << c.index;
        EXPECT_EQ(help == nullptr ? std::u16string(u"<null>") : std::u16string(help),
                  c.help == nullptr ? std::u16string(u"<null>") : std::u16string(c.help))
            << c.index;
        // The caller owns both texts. SysFreeString accepts null, so the failing cases need no
        // branch.
        SysFreeString(name);
        SysFreeString(help);
    }
    // A count of 0 shows that the load handed out exactly one reference and that none of the calls
    // above kept another.
    EXPECT_EQ(library->Release(), 0u);
}

TEST_F(ComTypeLibRegistryTest, RegistrationWritesTheEntriesAndUnregistrationRemovesThem)
{
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(kPath.c_str(), REGKIND_REGISTER, &library), S_OK);

    EXPECT_EQ(text(kVersionKey), u"SampleLib");
    // Below the version key come the locale, 0, and the system, win32. The value is the path as
    // given to the load, with its index, so the library can be found again.
    EXPECT_EQ(text(kVersionKey + u"\\0\\win32"), kPath);
    EXPECT_EQ(text(kInterfaceKey), u"ISample");
    // The interface points back to its library: the GUID is the default value of the TypeLib
    // subkey and the version a named value beside it.
    EXPECT_EQ(text(kInterfaceKey + u"\\TypeLib"), u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    EXPECT_EQ(text(kInterfaceKey + u"\\TypeLib", u"Version"), u"2.3");
    EXPECT_EQ(text(kListenerKey), u"ISampleListener");
    EXPECT_FALSE(keyExists(kRecordKey)) << "records get no interface entry";

    unregister(library);
    // The GUID key above the version must go too, since no other version of the library is left
    // below it.
    for (const std::u16string& key : {kLibraryKey, kInterfaceKey, kListenerKey})
        EXPECT_FALSE(keyExists(key)) << std::string(key.begin(), key.end());
    EXPECT_TRUE(keyExists(u"Software\\Classes\\TypeLib")) << "the registry's own keys stay";

    // Unregistering touches the registry only. The loaded object still answers until its last
    // reference is released.
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_EQ(UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                attributes->lcid, attributes->syskind),
              TYPE_E_REGISTRYACCESS)
        << "unregistering twice";
    EXPECT_EQ(UnRegisterTypeLib(attributes->guid, 9, 0, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS)
        << "a version never loaded";
    library->ReleaseTLibAttr(attributes);
    EXPECT_EQ(library->Release(), 0u);
}

// Unregistering removes an interface entry only while its TypeLib subkey still names the library
// being removed. Here ISampleListener is given to another GUID, so its key stays while ISample's
// goes.
TEST_F(ComTypeLibRegistryTest, AnInterfaceAnotherLibraryTookOverStays)
{
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(kPath.c_str(), REGKIND_REGISTER, &library), S_OK);
    Platform::RegKey key = 0;
    ASSERT_EQ(RegistryModel::instance().createKey(Platform::kHkeyCurrentUser, kListenerKey + u"\\TypeLib",
                                                  Platform::kKeyAllAccess, key),
              0);
    const char16_t other[] = u"{99999999-0000-0000-0000-000000000000}";
    // An empty value name means the key's default value. The size is in bytes and includes the
    // terminating NUL, as sizeof of the array gives it.
    ASSERT_EQ(RegistryModel::instance().setValue(key, u"", Platform::kRegSz,
                                                 reinterpret_cast<const uint8_t*>(other), sizeof other),
              0);
    RegistryModel::instance().closeKey(key);

    unregister(library);
    EXPECT_FALSE(keyExists(kInterfaceKey));
    EXPECT_TRUE(keyExists(kListenerKey));
    EXPECT_FALSE(keyExists(kLibraryKey));
    library->Release();
}

TEST_F(ComTypeLibRegistryTest, ARegistrationThatCannotBeWrittenLoadsNothingAndLeavesNothing)
{
    // The user's hive sits below a plain file: no write reaches it.
    const fs::path blocker = registry.folder() / "blocker";
    std::ofstream(blocker).put('x');
    const std::string machineHive = (registry.folder() / "machine" / "registry").string();
    // Only the user's hive is moved below the blocker, so the registration fails when it writes
    // and not when it looks up the library.
    RegistryModel::instance().setHiveFiles(machineHive, (blocker / "registry").string());

    ITypeLib* library = reinterpret_cast<ITypeLib*>(0x1);
    EXPECT_EQ(LoadTypeLibEx(kPath.c_str(), REGKIND_REGISTER, &library), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(library, nullptr);

    // The user's hive must point into the fixture's configuration folder again before the checks,
    // or they would say nothing about what the failed load left there.
    RegistryModel::instance().setHiveFiles(machineHive, RegistryModel::userHiveFileIn(registry.configFolder()));
    EXPECT_FALSE(keyExists(kLibraryKey));
    EXPECT_FALSE(keyExists(kInterfaceKey));
}

} // namespace
