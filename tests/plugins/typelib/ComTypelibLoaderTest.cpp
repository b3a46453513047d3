/*
 * Checks the type library embedded in the program from three sides: as COM loads it, as the
 * compiled-in description table states it, and as the registry shows it while a ComTypelibLoader
 * lives. The expected rows in kTypeInfos serve both the load test and the registration test. The
 * remaining tests compare the description with sample signatures and with the header's
 * identifiers, and check that a failed load raises and leaves no keys. Each test gets its own
 * TemporaryUserRegistry from the fixture, and the loaders are made inside the test bodies, so they
 * end before it does.
 */
#include "plugins/ComTypelibLoader.h"

#include "core/PluginException.h"
#include "platform/ComPtr.h"
#include "platform/ComTypeLib.h"
#include "plugins/CoQxreceiverPluginsTypeInfo.h"
#include "plugins/CoQxreceiverPluginsTypeLibrary.h"
#include "support/TemporaryUserRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using KvrPlugin::CoQxreceiverPluginsTypeLibrary;
using QxTest::TemporaryUserRegistry;

namespace {

const std::u16string kLibraryKey = u"Software\\Classes\\TypeLib\\{46167F5F-1AFB-4DFE-9310-165C0273232E}";

// The expected identity of one type info. The GUID is kept as text because it is compared with
// formatGuid's output and also builds registry key names.
struct TypeInfoRow
{
    TYPEKIND kind;
    const char16_t* name;
    const char* guid;
    const char16_t* help; // nullptr: none
};

// The library's type infos in library order.
const TypeInfoRow kTypeInfos[] = {
    {TKIND_INTERFACE, u"ICoPlugin", "{47583FF3-6BFB-42C5-830E-44F697AD0245}", u"ICoPlugin interface"},
    {TKIND_INTERFACE, u"ICoPluginManager", "{7A40D9AF-D032-4B8F-9659-99A14F91FA93}", u"ICoPluginManager interface"},
    {TKIND_RECORD, u"ICoPluginInfo", "{410A0521-0FB1-4AC3-A918-D41B1B40C9E1}", nullptr},
    {TKIND_COCLASS, u"CoPluginManager", "{CAB0071F-015F-41DD-9B02-EF36375E909A}", nullptr},
    {TKIND_INTERFACE, u"ICoReceiverSessionManagerListener", "{367BACD5-1BAF-4047-BAD2-5AFA1B87D2B9}", nullptr},
    {TKIND_INTERFACE, u"ICoVirtualChannelListener", "{3F7819BD-1749-4F24-9DA4-116C9B920363}", nullptr},
    {TKIND_INTERFACE, u"ICoVirtualChannel", "{04685AD3-CC03-4153-BC82-97417568C82B}", nullptr},
    {TKIND_INTERFACE, u"ICoReceiverSessionListener", "{8DAA108E-1980-483A-B8DE-E69C1970D0C2}", nullptr},
    {TKIND_RECORD, u"ICoWindowRect", "{0FE676CD-F2C6-4FCC-A7D3-988EF7DFE4EE}", nullptr},
    {TKIND_RECORD, u"ICoWindowScaleFactors", "{2AF184C0-773B-420A-8962-2DB2B66E24B1}", nullptr},
    {TKIND_INTERFACE, u"ICoDisplayWindowListener", "{57CEFB30-596C-4199-A6BB-4727AA208A1A}", nullptr},
    {TKIND_INTERFACE, u"ICoDisplayWindow", "{9F743A60-1C04-4CE9-B142-EA1264EA686C}", nullptr},
    {TKIND_INTERFACE, u"ICoReceiverSession", "{E8D4730B-07D3-4801-9F20-78E78000994B}", nullptr},
    {TKIND_INTERFACE, u"ICoReceiverSessionManager", "{33D6B555-5DC3-4176-B239-D7787EC33E4A}", nullptr},
};

// A null BSTR becomes a visible marker: building a string from null would be undefined, and an
// empty help text stays distinct from a missing one.
std::u16string orNone(BSTR text)
{
    return text == nullptr ? u"<none>" : std::u16string(text);
}

// Widens char by char, which is right only for ASCII. The GUID texts passed here are ASCII.
std::u16string widen(const char* text)
{
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

class ComTypelibLoaderTest : public ::testing::Test
{
protected:
    // The library the program carries, loaded again without registering.
    static Platform::ComPtr<ITypeLib> programLibrary()
    {
        Platform::ComPtr<ITypeLib> library;
        // The "/1" after the file name selects the type library resource with number 1 inside the
        // program.
        const std::u16string path = ComTypelibLoader::programFile() + u"/1";
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. The caller has to check the returned pointer.
        EXPECT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put()), S_OK);
        return library;
    }

    TemporaryUserRegistry registry;
};

TEST_F(ComTypelibLoaderTest, ResourceOneIsThePluginLibraryWithItsTypeInfosInOrder)
{
    ComTypelibLoader loader(1);
    const Platform::ComPtr<ITypeLib> library = programLibrary();
    ASSERT_TRUE(library);

    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(attributes->guid == Platform::guidLiteral("{46167F5F-1AFB-4DFE-9310-165C0273232E}"));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    EXPECT_EQ(attributes->lcid, 0u);
    EXPECT_EQ(attributes->syskind, SYS_WIN32);
    // The attribute block belongs to the library and has to be handed back through it, not freed
    // by the caller.
    library->ReleaseTLibAttr(attributes);

    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 asks for the documentation of the library itself; the loop below passes the index
    // of a type info instead.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help), S_OK);
    EXPECT_EQ(orNone(name), u"CoQxreceiverPluginsTypeInfo");
    EXPECT_EQ(orNone(help), u"<none>");
    SysFreeString(name);
    SysFreeString(help);

    // Has to stop the test on a mismatch, since the loop uses the same index for the library and
    // for the table.
    ASSERT_EQ(library->GetTypeInfoCount(), std::size(kTypeInfos));
    for (uint32_t i = 0; i < std::size(kTypeInfos); ++i) {
        const TypeInfoRow& row = kTypeInfos[i];
        // Starts as a kind that no row expects, so a call that leaves it unset can't pass the
        // comparison.
        TYPEKIND kind = TKIND_ENUM;
        GUID guid{};
        EXPECT_EQ(library->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, row.kind) << i;
        EXPECT_EQ(library->GetTypeInfoGuid(i, &guid), S_OK);
        EXPECT_EQ(Platform::formatGuid(guid), row.guid) << i;
        ASSERT_EQ(library->GetDocumentation(static_cast<int32_t>(i), &name, &help), S_OK);
        EXPECT_EQ(orNone(name), row.name) << i;
        EXPECT_EQ(orNone(help), row.help == nullptr ? u"<none>" : row.help) << i;
        // GetDocumentation allocates new strings in each round, so they are freed before the
        // pointers are reused.
        SysFreeString(name);
        SysFreeString(help);
    }
}

TEST_F(ComTypelibLoaderTest, MethodsParametersAndFieldsFollowTheirDeclarations)
{
    using Direction = Platform::ComTypeLibDescription::Direction;
    // This test reads the description table directly, without loading the library through COM.
    const Platform::ComTypeLibDescription& library = CoQxreceiverPluginsTypeLibrary::description();
    // Indexes count from zero. For example {1, 2, 3} is the second type info, ICoPluginManager,
    // its third method and that method's fourth parameter, "sessionKey".
    struct Row
    {
        size_t typeInfo;
        size_t method;
        size_t parameter;
        Direction direction;
        const char* type;
        const char* name;
    };
    // Every method's result is its last parameter; a few signatures in full.
    const Row rows[] = {
        {1, 2, 0, Direction::In, "ICoPlugin*", "plugin"},
        {1, 2, 1, Direction::In, "ICoPluginInfo*", "pluginInfo"},
        {1, 2, 2, Direction::In, "BSTR", "password"},
        {1, 2, 3, Direction::OutRetval, "BSTR*", "sessionKey"},
        {5, 2, 1, Direction::OutRetval, "SAFEARRAY(unsigned char)*", "response"},
        {11, 3, 0, Direction::OutRetval, "ICoWindowRect*", "rect"},
        {12, 2, 0, Direction::OutRetval, "VARIANT*", "sessionIds"},
        {13, 2, 1, Direction::OutRetval, "ICoReceiverSession**", "session"},
    };
    for (const Row& row : rows) {
        // at() throws on an index out of range, so a shortened table fails the test instead of
        // being read past its end.
        const auto& parameter = library.typeInfos.at(row.typeInfo).methods.at(row.method).parameters.at(row.parameter);
        EXPECT_EQ(parameter.direction, row.direction) << row.name;
        EXPECT_STREQ(parameter.type, row.type) << row.name;
        EXPECT_STREQ(parameter.name, row.name);
    }
    for (const auto& info : library.typeInfos) {
        // Compares two truth values, so it checks both directions: an interface has exactly this
        // flag, and a record or coclass must not have it as its whole flag value.
        EXPECT_EQ(info.kind == TKIND_INTERFACE, info.typeFlags == TYPEFLAG_FOLEAUTOMATION) << info.name;
        // The inner loop leaves out the last parameter, which carries the result. Writing i + 1 <
        // size() also copes with a method without parameters, where size() - 1 would wrap round.
        for (const auto& method : info.methods)
            for (size_t i = 0; i + 1 < method.parameters.size(); ++i)
                EXPECT_EQ(method.parameters[i].direction, Direction::In) << info.name << "::" << method.name;
    }
    // Index 2 is ICoPluginInfo. The size is asserted first because the fifth field is then read by
    // index.
    const auto& pluginInfo = library.typeInfos.at(2).fields;
    ASSERT_EQ(pluginInfo.size(), 5u);
    EXPECT_STREQ(pluginInfo[4].name, "vendor");
    const auto& coclass = library.typeInfos.at(3);
    ASSERT_EQ(coclass.implemented.size(), 1u);
    EXPECT_STREQ(coclass.implemented[0].name, "ICoPluginManager");
    EXPECT_TRUE(coclass.implemented[0].isDefault);
    EXPECT_EQ(coclass.typeFlags, TYPEFLAG_FCANCREATE);
}

TEST_F(ComTypelibLoaderTest, RegisteredWhileTheLoaderLivesAndGoneAfter)
{
    // Held by pointer so that the test can end the loader halfway and look at the registry
    // afterwards.
    auto loader = std::make_unique<ComTypelibLoader>(1);
    EXPECT_EQ(registry.text(kLibraryKey + u"\\1.0"), u"CoQxreceiverPluginsTypeInfo");
    // Below the version, "0" is the neutral locale, matching the lcid of 0 in the library's
    // attributes, and win32 matches its SYS_WIN32.
    EXPECT_EQ(registry.text(kLibraryKey + u"\\1.0\\0\\win32"), ComTypelibLoader::programFile() + u"/1");
    for (const TypeInfoRow& row : kTypeInfos) {
        const std::u16string key = u"Software\\Classes\\Interface\\" + widen(row.guid);
        // Only interfaces get a key under Interface; for the records and the coclass the test
        // insists that none was written.
        if (row.kind != TKIND_INTERFACE) {
            EXPECT_FALSE(registry.keyExists(key)) << row.guid;
            continue;
        }
        EXPECT_EQ(registry.text(key), row.name);
        EXPECT_EQ(registry.text(key + u"\\TypeLib"), u"{46167F5F-1AFB-4DFE-9310-165C0273232E}") << row.guid;
    }

    // Destroying the loader must remove the library key and the key of every interface.
    loader.reset();
    EXPECT_FALSE(registry.keyExists(kLibraryKey));
    for (const TypeInfoRow& row : kTypeInfos)
        EXPECT_FALSE(registry.keyExists(u"Software\\Classes\\Interface\\" + widen(row.guid))) << row.guid;
}

TEST_F(ComTypelibLoaderTest, APathThatNamesNoLibraryRaisesAndRegistersNothing)
{
    // The constructor is what throws, so each case wraps it in a callable that the loop can run
    // inside its try block.
    struct Case
    {
        const char* what;
        std::function<void()> construct;
    };
    // The last case uses braces because with parentheses the line would declare a function named
    // loader instead of constructing one.
    const Case cases[] = {
        {"index 2", [] { ComTypelibLoader loader(2); }},
        {"index 0", [] { ComTypelibLoader loader(0); }},
        {"index -1", [] { ComTypelibLoader loader(-1); }},
        {"a path beside the program", [] { ComTypelibLoader loader(ComTypelibLoader::programFile() + u"x/1"); }},
        {"an empty path", [] { ComTypelibLoader loader{std::u16string()}; }},
    };
    for (const Case& c : cases) {
        try {
            c.construct();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const KvrPlugin::PluginException& e) {
            // Every bad index or path has to give the same message. An exception of another type
            // is not caught here, and GoogleTest reports it as a failure.
            EXPECT_STREQ(e.what(), "ComTypeLibLoader: unable to load type library") << c.what;
        }
        EXPECT_FALSE(registry.keyExists(kLibraryKey)) << c.what;
        // Checks the parent key of all interfaces, which is stricter than looking for single GUIDs
        // and relies on the test's registry starting without it.
        EXPECT_FALSE(registry.keyExists(u"Software\\Classes\\Interface")) << c.what;
    }
}

// Ties the identifiers that C++ callers compile against to those in the library description. If
// the two drifted apart, a client working from the type library would ask for interfaces by other
// identifiers than the program uses.
TEST_F(ComTypelibLoaderTest, TheHeaderIdentitiesAreTheLibrarys)
{
    struct Row
    {
        const char* name;
        GUID id;
    };
    const Row rows[] = {
        {"ICoPlugin", IID_ICoPlugin},
        {"ICoPluginManager", IID_ICoPluginManager},
        {"CoPluginManager", CLSID_CoPluginManager},
        {"ICoReceiverSessionManagerListener", IID_ICoReceiverSessionManagerListener},
        {"ICoVirtualChannelListener", IID_ICoVirtualChannelListener},
        {"ICoVirtualChannel", IID_ICoVirtualChannel},
        {"ICoReceiverSessionListener", IID_ICoReceiverSessionListener},
        {"ICoDisplayWindowListener", IID_ICoDisplayWindowListener},
        {"ICoDisplayWindow", IID_ICoDisplayWindow},
        {"ICoReceiverSession", IID_ICoReceiverSession},
        {"ICoReceiverSessionManager", IID_ICoReceiverSessionManager},
    };
    const Platform::ComTypeLibDescription& library = CoQxreceiverPluginsTypeLibrary::description();
    EXPECT_EQ(Platform::parseGuid(library.guid), LIBID_CoQxreceiverPluginsTypeInfo);
    for (const Row& row : rows) {
        // Stays null when no name matches, and the ASSERT below stops the test before it is
        // dereferenced.
        const Platform::ComTypeLibDescription::TypeInfo* found = nullptr;
        for (const auto& info : library.typeInfos)
            if (std::string(info.name) == row.name)
                found = &info;
        ASSERT_NE(found, nullptr) << row.name;
        EXPECT_EQ(Platform::parseGuid(found->guid), row.id) << row.name;
    }
    size_t interfaces = 0;
    for (const auto& info : library.typeInfos)
        interfaces += info.kind == TKIND_INTERFACE ? 1 : 0;
    // The extra one stands for the CoPluginManager coclass: ten interfaces plus one make the
    // eleven rows. An interface added to the library without a row here therefore fails the test.
    EXPECT_EQ(interfaces + 1, std::size(rows)) << "every interface of the library is declared";
    EXPECT_EQ(Platform::iidOf<ICoReceiverSessionManager>(), IID_ICoReceiverSessionManager);
}

} // namespace
