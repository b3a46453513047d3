// Type libraries shipped as text files: written and read back, refused when
// malformed, loaded and registered through LoadTypeLibEx by their file name.
#include "platform/ComTypeLib.h"
#include "platform/ComTypeLibText.h"
#include "support/TemporaryUserRegistry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using Description = Platform::ComTypeLibDescription;
using Platform::ComTypeLibText;

// Fills every part the text form can hold: an import, a method with parameters and one without,
// fields, a default and a plain implemented interface, and both present and null help texts. The
// odd locale 9 and win64 differ from zero defaults, so a value lost on the way shows up.
const Description& sample()
{
    // Built once by the lambda and kept for the whole run, so the returned reference stays valid.
    static const Description library = [] {
        const auto In = Description::Direction::In;
        const auto Out = Description::Direction::OutRetval;
        Description d{"SampleLib", "{11111111-2222-3333-4444-555555555555}", 2, 7, 9, SYS_WIN64, "A sample library",
                      {{"stdole", "{00020430-0000-0000-C000-000000000046}", 2, 0}}, {}};
        d.typeInfos = {
            {TKIND_INTERFACE, "ISample", "{11111111-2222-3333-4444-555555555556}", "Sample interface",
             TYPEFLAG_FOLEAUTOMATION,
             {Description::Method{"Send", {{In, "SAFEARRAY(unsigned char)", "message"}, {Out, "BSTR*", "answer"}}},
              Description::Method{"Ping", {}}},
             {}, {}},
            {TKIND_RECORD, "SampleRecord", "{11111111-2222-3333-4444-555555555557}", nullptr, 0, {},
             {{"unsigned long", "size"}, {"BSTR", "name"}}, {}},
            {TKIND_COCLASS, "Sample", "{11111111-2222-3333-4444-555555555558}", nullptr, TYPEFLAG_FCANCREATE, {}, {},
             {{"ISample", true}, {"IUnknown", false}}},
        };
        return d;
    }();
    return library;
}

// Compares member by member because the texts are C strings, whose pointers differ between the two
// sides. EXPECT_STREQ treats two nulls as equal but null and "" as different, so a missing help
// text must come back as null.
void expectEqual(const Description& a, const Description& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_STREQ(a.guid, b.guid);
    EXPECT_EQ(a.majorVersion, b.majorVersion);
    EXPECT_EQ(a.minorVersion, b.minorVersion);
    EXPECT_EQ(a.localeId, b.localeId);
    EXPECT_EQ(a.systemKind, b.systemKind);
    EXPECT_STREQ(a.helpString, b.helpString);
    // The sizes are asserted, not just expected: the loops index both sides by a's size and would
    // run past the end of a shorter b.
    ASSERT_EQ(a.imports.size(), b.imports.size());
    ASSERT_EQ(a.typeInfos.size(), b.typeInfos.size());
    for (size_t i = 0; i < a.typeInfos.size(); ++i) {
        const auto& x = a.typeInfos[i];
        const auto& y = b.typeInfos[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_STREQ(x.name, y.name);
        EXPECT_STREQ(x.guid, y.guid);
        EXPECT_STREQ(x.helpString, y.helpString);
        EXPECT_EQ(x.typeFlags, y.typeFlags);
        ASSERT_EQ(x.methods.size(), y.methods.size());
        for (size_t m = 0; m < x.methods.size(); ++m) {
            EXPECT_STREQ(x.methods[m].name, y.methods[m].name);
            ASSERT_EQ(x.methods[m].parameters.size(), y.methods[m].parameters.size());
            for (size_t p = 0; p < x.methods[m].parameters.size(); ++p) {
                EXPECT_EQ(x.methods[m].parameters[p].direction, y.methods[m].parameters[p].direction);
                EXPECT_STREQ(x.methods[m].parameters[p].type, y.methods[m].parameters[p].type);
                EXPECT_STREQ(x.methods[m].parameters[p].name, y.methods[m].parameters[p].name);
            }
        }
        ASSERT_EQ(x.fields.size(), y.fields.size());
        for (size_t f = 0; f < x.fields.size(); ++f) {
            EXPECT_STREQ(x.fields[f].type, y.fields[f].type);
            EXPECT_STREQ(x.fields[f].name, y.fields[f].name);
        }
        ASSERT_EQ(x.implemented.size(), y.implemented.size());
        for (size_t c = 0; c < x.implemented.size(); ++c) {
            EXPECT_STREQ(x.implemented[c].name, y.implemented[c].name);
            EXPECT_EQ(x.implemented[c].isDefault, y.implemented[c].isDefault);
        }
    }
}

// Goes from description to text, back to a description and to text again. The second text must
// match the first byte for byte.
TEST(ComTypeLibTextTest, WrittenTextReadsBackAsTheSameLibrary)
{
    const std::string text = ComTypeLibText::format(sample());
    std::string error;
    // The added comment and blank line must be skipped without changing the result.
    const auto library = ComTypeLibText::parse("# comment\n\n" + text, &error);
    ASSERT_TRUE(library) << error;
    expectEqual(sample(), library->description());
    // Covers what expectEqual leaves out, such as the contents of the imports, of which it
    // compares only the number.
    EXPECT_EQ(text, ComTypeLibText::format(library->description()));
}

TEST(ComTypeLibTextTest, MalformedTextsAreRefusedWithTheirLine)
{
    const std::string head = "library L {11111111-2222-3333-4444-555555555555} 1.0 0 win32\n";
    struct Case
    {
        // A std::string and not a C string, because the last case holds a NUL inside its text.
        std::string text;
        const char* where;
    };
    // Each text has one fault, and the error must name its line. 1.70000 fails because a version
    // part has 16 bits, at most 65535, and 99999999999 does not fit the 32 bits of a locale. Lines
    // that are valid alone fail in the wrong place: a method in a record, implements in an
    // interface, or an import after the first type. The last text gets its length, 9, so that the
    // NUL and what follows it reach the parser.
    const Case cases[] = {
        {"", "no library line"},
        {"interface I {11111111-2222-3333-4444-555555555556} 0\n", "line 1"},
        {"library L {11111111-2222-3333-4444-55555555555} 1.0 0 win32\n", "line 1"},  // short GUID
        {"library L {11111111-2222-3333-4444-555555555555} 1 0 win32\n", "line 1"},    // no minor version
        {"library L {11111111-2222-3333-4444-555555555555} 1.70000 0 win32\n", "line 1"}, // too large
        {"library L {11111111-2222-3333-4444-555555555555} 1.0 0 os2\n", "line 1"},
        {"library L {11111111-2222-3333-4444-555555555555} 1.0 99999999999 win32\n", "line 1"},
        {head + head, "line 2"},
        {head + "method M\n", "line 2"},                                                   // no item
        {head + "interface I {11111111-2222-3333-4444-555555555556} 0\nin x\n", "line 3"}, // no method, no type
        {head + "interface I {11111111-2222-3333-4444-555555555556} 0\nmethod M\nin x\n", "line 4"},
        {head + "interface 9I {11111111-2222-3333-4444-555555555556} 0\n", "line 2"},
        {head + "record R {11111111-2222-3333-4444-555555555556} 0\nmethod M\n", "line 3"},
        {head + "interface I {11111111-2222-3333-4444-555555555556} 0\nimplements J\n", "line 3"},
        {head + "interface I {11111111-2222-3333-4444-555555555556} 0\nimport x {11111111-2222-3333-4444-555555555556} 1.0\n",
         "line 3"},
        {head + "frobnicate\n", "line 2"},
        {head + std::string("help a\0b\n", 9), "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ComTypeLibText::parse(c.text, &error));
        // Looks for a part of the message only, so its wording may change as long as the line
        // number, or "no library line", stays in it.
        EXPECT_NE(std::string::npos, error.find(c.where)) << error;
    }
}

// Loads by a relative name from inside the folder, then expects the absolute path in the registry.
// A relative one would stop working as soon as the process changed its folder.
TEST(ComTypeLibTextTest, LoadTypeLibExReadsAFileAndRegistersItUnderItsFullPath)
{
    QxTest::TemporaryUserRegistry registry;
    const std::string file = (registry.folder() / "Sample.tlb").string();
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before it is loaded.
    std::ofstream(file) << ComTypeLibText::format(sample());
    // Back to the test's own folder however the test ends.
    struct Return
    {
        // O_PATH gives a descriptor that serves fchdir without needing read permission on the
        // folder.
        int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ~Return()
        {
            if (folder >= 0 && fchdir(folder) == 0)
                close(folder);
        }
    } back;
    ASSERT_GE(back.folder, 0);
    ASSERT_EQ(0, chdir(registry.folder().c_str()));

    ITypeLib* library = nullptr;
    ASSERT_EQ(S_OK, LoadTypeLibEx(u"Sample.tlb", REGKIND_REGISTER, &library));
    EXPECT_EQ(3u, library->GetTypeInfoCount());
    // Released before the registry is read: the entries do not depend on the loaded object.
    library->Release();
    const std::u16string version = u"Software\\Classes\\TypeLib\\{11111111-2222-3333-4444-555555555555}\\2.7";
    EXPECT_EQ(u"SampleLib", QxTest::TemporaryUserRegistry::text(version));
    // The locale 9 and the system win64 from the sample form the subkeys. The value is the full
    // path, although the load was given only "Sample.tlb".
    EXPECT_EQ(std::u16string(file.begin(), file.end()), QxTest::TemporaryUserRegistry::text(version + u"\\9\\win64"));
    // The same five values that were registered: GUID, version 2.7, locale 9 and win64. As this
    // was the only version, the GUID key must go as well.
    EXPECT_EQ(S_OK, UnRegisterTypeLib(*Platform::parseGuid(sample().guid), 2, 7, 9, SYS_WIN64));
    EXPECT_FALSE(QxTest::TemporaryUserRegistry::keyExists(u"Software\\Classes\\TypeLib"
                                                          u"\\{11111111-2222-3333-4444-555555555555}"));

    // Not a library: missing, malformed, a folder, a FIFO (refused at once),
    // too large.
    const std::string fifo = (registry.folder() / "fifo.tlb").string();
    // Nobody opens the FIFO for writing, so a plain blocking open for reading would wait forever
    // and hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::ofstream(registry.folder() / "bad.tlb") << "library\n";
    // One byte above the limit, the smallest size that must be refused.
    std::ofstream(registry.folder() / "large.tlb") << std::string(ComTypeLibText::kMaxFileSize + 1, '#');
    for (const char16_t* name : {u"missing.tlb", u"bad.tlb", u".", u"fifo.tlb", u"large.tlb", u""}) {
        // Any address that is not null will do, as it is only compared. The failed load must
        // replace it with null.
        library = reinterpret_cast<ITypeLib*>(&registry);
        EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLibEx(name, REGKIND_NONE, &library));
        EXPECT_EQ(nullptr, library);
    }
}

} // namespace
