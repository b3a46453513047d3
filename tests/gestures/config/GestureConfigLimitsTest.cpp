// The user's gesture configuration file at the reader's limits: a file too
// large, nested too deeply, with a document type declaration, or not a
// regular file is unreadable at start-up; it is kept as the backup and the
// default comes back, without a crash.
#include "GestureMappingFixtures.h"

#include "app/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace GestureConfigTest {

namespace {

const std::size_t kMaxSize = GestureToActionStorage::kMaxFileSize;
const int kMaxDepth = GestureToActionStorage::kMaxNestingDepth;
const int kMaxAttributes = GestureToActionStorage::kMaxAttributesPerElement;

// An unknown element with `count` attributes of distinct three-letter names
// and empty values, in quotes of both kinds.
std::string elementWithAttributes(int count)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string element = "<Extra";
    for (int i = 0; i < count; ++i) {
        element += ' ';
        element += letters[i / (52 * 52) % 52];
        element += letters[i / 52 % 52];
        element += letters[i % 52];
        element += i % 2 ? "=''" : "=\"\"";
    }
    return element + "/>";
}

// The copy example with an unknown element holding `levels` nested
// elements below the root element (the innermost holding `inner`), padded
// with blanks after the root element to `size` bytes when that is larger.
std::string exampleWithNesting(int levels, std::size_t size = 0, const std::string& inner = std::string())
{
    std::string nested;
    for (int i = 0; i < levels; ++i)
        nested += "<Extra>";
    nested += inner;
    for (int i = 0; i < levels; ++i)
        nested += "</Extra>";
    std::string document = copyExampleDocument();
    const std::string root = "<GestureToActionConfig>\n";
    document.insert(document.find(root) + root.size(), nested + "\n");
    if (document.size() < size)
        document.append(size - document.size(), ' ');
    return document;
}

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

Collections defaultsAtLimits()
{
    GestureToActionStorage storage;
    Collections c;
    std::istringstream in(shippedDefault());
    storage.readConfigStream(in, c.gestures, c.actions, c.mappings);
    return c;
}

} // namespace

TEST(GestureConfigLimits, AFileOverALimitIsKeptAsBackupAndTheDefaultComesBack)
{
    std::string deepDocument = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 20000; ++i)
        deepDocument += "<a>";
    for (int i = 0; i < 20000; ++i)
        deepDocument += "</a>";
    const struct
    {
        const char* name;
        std::string bytes;
        const char* failure; // empty: the file is read as the copy example
    } rows[] = {
        {"at both limits", exampleWithNesting(kMaxDepth - 1, kMaxSize), ""},
        {"one byte over the size", exampleWithNesting(1, kMaxSize + 1), "is larger than 1 MiB"},
        {"a level too deep", exampleWithNesting(kMaxDepth), "nests elements deeper than 64 levels"},
        {"20,000 levels", deepDocument, "nests elements deeper than 64 levels"},
        // Markup in comments, attribute values and text sections is no
        // element.
        {"markup in a comment, a text section and a value",
         exampleWithNesting(kMaxDepth - 2, 0,
                            "<!--" + std::string(1000, '<') + "--><![CDATA[" + std::string(1000, '<') +
                                "]]><Extra a='>>/>' b=\"&lt;&lt;>\"/>"),
         ""},
        {"attributes at the limit", exampleWithNesting(1, 0, elementWithAttributes(kMaxAttributes)), ""},
        {"an attribute over the limit", exampleWithNesting(1, 0, elementWithAttributes(kMaxAttributes + 1)),
         "has an element with more than 16 attributes"},
    };
    const Collections defaults = defaultsAtLimits();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MappingStage stage;
        stage.folders.writeUserFile(row.bytes);
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        const Collections loaded = MappingStage::collectionsOf(*mapping);
        if (*row.failure == '\0') {
            EXPECT_EQ(describe(loaded), describe(copyExample()));
            EXPECT_FALSE(std::filesystem::exists(stage.folders.backupFile()));
            continue;
        }
        EXPECT_TRUE(log.contains("ERROR - GestureToActionStorage::readConfigFile - the config file " +
                                 stage.folders.userFile().string() + " " + row.failure))
            << joinedLines(log.lines());
        EXPECT_EQ(describe(loaded), describe(defaults));
        EXPECT_EQ(readBytes(stage.folders.userFile()), shippedDefault());
        EXPECT_TRUE(readBytes(stage.folders.backupFile()) == row.bytes);
    }
}

// A well-formed file of nearly a megabyte with 120,000 attributes on one
// element: Qt's reader would check each against every other one for a
// minute. It is refused when its attributes are counted, kept as the
// backup, and the defaults come back at once.
TEST(GestureConfigLimits, AnElementFloodedWithAttributesIsRefusedWithoutReadingThemAll)
{
    std::string flood = exampleWithNesting(1, 0, elementWithAttributes(120000));
    ASSERT_LE(flood.size(), kMaxSize);
    MappingStage stage;
    stage.folders.writeUserFile(flood);
    QxAppTest::LogCapture log(TRACE_DEBUG);
    const auto started = std::chrono::steady_clock::now();
    const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(log.contains("ERROR - GestureToActionStorage::readConfigFile - the config file " +
                             stage.folders.userFile().string() + " has an element with more than 16 attributes"))
        << joinedLines(log.lines());
    EXPECT_TRUE(log.contains("WARN  - GestureToActionConfigRestorer::createConfigFile - the previous config "
                             "file is kept as " +
                             stage.folders.backupFile().string()))
        << joinedLines(log.lines());
    EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(defaultsAtLimits()));
    EXPECT_TRUE(readBytes(stage.folders.backupFile()) == flood);
    // Counting takes milliseconds; reading them all took 53 s and more.
    EXPECT_LT(tookMs, 10000);
    std::cout << "[ measured ] 120,000 attributes refused in " << tookMs << " ms" << std::endl;
}

TEST(GestureConfigLimits, AFileWithADocumentTypeDeclarationIsKeptAsBackupAndTheDefaultComesBack)
{
    // A comment opened inside the declaration's subset that only the end of
    // the file closes, with nearly a megabyte of start tags between.
    std::string openComment = "<!DOCTYPE x [<!--]>";
    for (int i = 0; i < 300000; ++i)
        openComment += "<a>";
    openComment += "<!---->";
    // A declaration that reads well, with an entity whose text nests
    // elements where the copy example uses it.
    std::string nestingEntity;
    for (int i = 0; i < kMaxDepth; ++i)
        nestingEntity += "<b>";
    for (int i = 0; i < kMaxDepth; ++i)
        nestingEntity += "</b>";
    std::string usingEntity = copyExampleDocument();
    const std::string root = "<GestureToActionConfig>\n";
    usingEntity.insert(usingEntity.find(root) + root.size(), "&e;\n");
    usingEntity.insert(usingEntity.find(root),
                       "<!DOCTYPE GestureToActionConfig [<!ENTITY e '" + nestingEntity + "'>]>\n");
    const struct
    {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"a comment open to the end", openComment},
        {"an entity that nests elements", usingEntity},
    };
    const Collections defaults = defaultsAtLimits();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.bytes.size(), kMaxSize);
        MappingStage stage;
        stage.folders.writeUserFile(row.bytes);
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        EXPECT_TRUE(log.contains("ERROR - GestureToActionStorage::readConfigFile - could not parse the config file. "))
            << joinedLines(log.lines());
        EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(defaults));
        EXPECT_EQ(readBytes(stage.folders.userFile()), shippedDefault());
        EXPECT_TRUE(readBytes(stage.folders.backupFile()) == row.bytes);
        EXPECT_TRUE(log.contains("WARN  - GestureToActionConfigRestorer::createConfigFile - the previous config "
                                 "file is kept as " +
                                 stage.folders.backupFile().string()))
            << joinedLines(log.lines());
    }
}

TEST(GestureConfigLimits, AFileThatIsNoRegularFileIsSetAsideWithoutBlocking)
{
    const struct
    {
        const char* name;
        std::function<bool(const std::filesystem::path&)> make;
    } rows[] = {
        {"a FIFO without a writer",
         [](const std::filesystem::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        {"a link to /dev/zero",
         [](const std::filesystem::path& p) { return ::symlink("/dev/zero", p.c_str()) == 0; }},
    };
    const Collections defaults = defaultsAtLimits();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MappingStage stage;
        std::filesystem::create_directories(stage.folders.userDirectory());
        ASSERT_TRUE(row.make(stage.folders.userFile()));
        QxAppTest::LogCapture log(TRACE_DEBUG);
        const std::shared_ptr<GestureToActionMappingFacade> mapping = stage.makeMapping();
        EXPECT_TRUE(log.contains("ERROR - GestureToActionStorage::readConfigFile - the config file " +
                                 stage.folders.userFile().string() + " is not a regular file"))
            << joinedLines(log.lines());
        EXPECT_EQ(describe(MappingStage::collectionsOf(*mapping)), describe(defaults));
        EXPECT_EQ(readBytes(stage.folders.userFile()), shippedDefault());
        struct stat kept;
        ASSERT_EQ(::lstat(stage.folders.backupFile().c_str(), &kept), 0);
        EXPECT_FALSE(S_ISREG(kept.st_mode));
    }
}

} // namespace GestureConfigTest
