// The shared set of configuration files, each with the key -> value map it
// must give, read by the receiver's settings store and by the editor's
// reader: both programs must read every file the same way.
#include "SettingsTestSupport.h"

#include "app/SettingDefinition.h"
#include "app/UserProperties.h"
#include "configurator/ConfigFileReader.h"
#include "configurator/ConfigFileWriter.h"

#include "FileBytes.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using QxConfigTest::bytesOf;
using QxConfigTest::writeBytes;

namespace {

// Runs every .conf file of the folder QX_CONFIG_FILE_SET through both programs' readers and
// compares each result with the .expected file of the same stem. The stems come from a listing of
// the folder and become the test parameters; the fixture turns a stem back into its two paths. The
// same files then go through the writer, which must give back the same bytes when a save changes
// nothing. A fixed list of names guards the listing, since a lost file would otherwise only mean
// fewer tests.
typedef std::map<std::string, std::string> Map;


// "key=value" lines; the key is everything before the first "=".
Map expectedMapOf(const fs::path& file)
{
    Map expected;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // "A=b=c" gives the key "A" and the value "b=c". Nothing is trimmed, so blanks or a "\r"
        // in an .expected file would count as part of the key or value.
        const std::size_t equals = line.find('=');
        expected[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return expected;
}

std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(QX_CONFIG_FILE_SET)) {
        if (entry.path().extension() == ".conf")
            names.push_back(entry.path().stem().string());
    }
    // A directory listing has no fixed order; sorting gives the tests the same order on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigFileSetTest : public ::testing::TestWithParam<std::string>
{
protected:
    fs::path conf() const { return fs::path(QX_CONFIG_FILE_SET) / (GetParam() + ".conf"); }
    Map expected() const { return expectedMapOf(fs::path(QX_CONFIG_FILE_SET) / (GetParam() + ".expected")); }
};

} // namespace

TEST(ConfigFileSet, HoldsEveryCase)
{
    const std::vector<std::string> names = caseNames();
    for (const char* name : {"crlf", "lf", "no-final-line-end", "blanks-and-tabs", "hash-in-value", "trailing-remark",
                             "second-equals", "repeated-key", "commented-keys", "utf8-value", "byte-order-mark",
                             "long-line", "unreadable-lines"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_P(ConfigFileSetTest, TheEditorsReaderGivesTheMap)
{
    ConfigApp::ConfigFileReader reader(conf().string());
    reader.read();
    EXPECT_EQ(reader.getProperties(), expected());
}

TEST_P(ConfigFileSetTest, TheReceiversStoreGivesTheMap)
{
    QxAppTest::TempHome home;
    Receiver::UserProperties store;
    store.load(conf().string());
    // The store also holds settings the file doesn't name, so the two maps can't be compared whole
    // as for the editor's reader.
    const Map wanted = expected();
    for (const auto& pair : wanted) {
        Utilities::QProperty* property = store.getProperty(pair.first);
        ASSERT_NE(property, nullptr) << pair.first;
        EXPECT_EQ(property->getValue(), pair.second) << pair.first;
    }
    // Every other setting of the table keeps its default: commented and
    // unreadable lines set nothing.
    for (const Receiver::SettingDefinition& definition : Receiver::getSettingDefinitions()) {
        // Definitions hold the short name, while the files and the store use the full key with its
        // prefix.
        const std::string key = "Qxreceiver." + definition.shortName;
        if (wanted.count(key) == 0)
            EXPECT_EQ(store.getProperty(key)->getValue(), definition.defaultValue) << key;
    }
}

TEST_P(ConfigFileSetTest, WritingNoChangeKeepsEveryByte)
{
    const std::string bytes = bytesOf(conf());
    EXPECT_EQ(ConfigApp::ConfigFileWriter::applyProperties(bytes, {}), bytes);
    // Writing back the values the file already holds changes nothing either.
    if (GetParam() != "repeated-key")
        EXPECT_EQ(ConfigApp::ConfigFileWriter::applyProperties(bytes, expected()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigFileSetTest, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "no-final-line-end" becomes "no_final_line_end". Two stems that
                             // differ only in such characters would clash.
                             std::string name;
                             for (char c : info.param)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ConfigFileSet, TheTemplateComesBackByteForByte)
{
    QFile resource(QStringLiteral(":/config/receiverConfig"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const std::string bytes = resource.readAll().toStdString();
    // An empty template would pass the comparison below without testing anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(ConfigApp::ConfigFileWriter::applyProperties(bytes, {}), bytes);
}
