/*
 * Merges settings into the text of a configuration file and hands the result to an
 * AtomicFileWriter. writeProperties() reads the file through ConfigFileReader, lets
 * applyProperties() work out the new bytes in memory, and writes only if they differ. The checks
 * that can refuse a file or a pair all run before the write, so a refusal leaves the file as it
 * was. writeContent() skips the merge and these checks.
 */
#include "configurator/ConfigFileWriter.h"

#include "app/ConfigLine.h"
#include "app/ConfigText.h"
#include "configurator/AtomicFileWriter.h"
#include "configurator/ConfigFileReader.h"
#include "configurator/PropertyFormatException.h"

#include <vector>

namespace ConfigApp {
namespace {

using Receiver::ConfigLine;
using Receiver::ConfigText;

// The line of a pair. The receiver reads values trimmed, so blanks around a
// value are dropped; a pair that would not read back as itself is refused.
std::string lineOf(const std::string& key, const std::string& value)
{
    const std::string line = key + "=" + std::string(ConfigLine::trim(value));
    // Parsing the finished line back catches a key that would be read differently, such as one
    // that turns the line into a comment. The search for CR and LF catches text that would split
    // into two lines in the file.
    const ConfigLine parsed = ConfigLine::parse(line);
    if (!parsed.isSetting() || parsed.key() != key || line.find_first_of("\r\n") != std::string::npos)
        throw PropertyFormatException("The setting '" + key + "' cannot be written as a line of the config file.");
    return line;
}

} // namespace

// A null writer is replaced by a default one, so m_file can be used without a test.
ConfigFileWriter::ConfigFileWriter(const std::string& fileName, std::shared_ptr<AtomicFileWriter> file)
    : m_fileName(fileName), m_file(file ? std::move(file) : std::make_shared<AtomicFileWriter>())
{
}

ConfigFileWriter::~ConfigFileWriter() = default;

std::string ConfigFileWriter::applyProperties(const std::string& bytes, const PropertyMap& properties)
{
    // All lines are built before the text is touched, so one unwritable pair stops the whole
    // change.
    std::map<std::string, std::string> newLines;
    for (const auto& pair : properties)
        newLines[pair.first] = lineOf(pair.first, pair.second);

    ConfigText text(bytes);
    std::vector<ConfigText::Line>& lines = text.lines();

    // One pass over the file: the active lines and the first commented line
    // of every key to be written.
    std::map<std::string, std::vector<std::size_t>> activeLines;
    // Holds the first commented line of a key, because emplace() does not replace an entry that is
    // already there.
    std::map<std::string, std::size_t> commentedLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ConfigLine parsed = ConfigLine::parse(lines[i].text);
        if (parsed.isSetting()) {
            if (properties.count(parsed.key()) != 0)
                activeLines[parsed.key()].push_back(i);
        } else if (parsed.kind() == ConfigLine::Comment) {
            const ConfigLine commented = ConfigLine::parseCommented(lines[i].text);
            if (commented.isSetting() && properties.count(commented.key()) != 0)
                commentedLine.emplace(commented.key(), i);
        }
    }

    std::vector<std::string> appended;
    for (const auto& pair : properties) {
        const std::string& line = newLines[pair.first];
        const std::string value(ConfigLine::trim(pair.second));
        const auto active = activeLines.find(pair.first);
        if (active != activeLines.end()) {
            // Repeated lines of a key are all brought to the new value, because a reader keeps the
            // last of them. Values are compared rather than whole lines: for K with value 5, "K =
            // 5" keeps its blanks while "K=4" becomes "K=5".
            for (std::size_t index : active->second) {
                if (ConfigLine::parse(lines[index].text).value() != value)
                    lines[index].text = line;
            }
            // A key with an active line leaves its commented lines alone; activating one would add
            // a duplicate.
            continue;
        }
        const auto commented = commentedLine.find(pair.first);
        if (commented != commentedLine.end())
            lines[commented->second].text = line;
        else
            appended.push_back(line);
    }

    if (!appended.empty()) {
        const std::string ending = text.usualEnding();
        // Without this the first new line would run on from the old last one: "A=1" and "B=2"
        // would become "A=1B=2".
        if (!lines.empty() && lines.back().ending.empty())
            lines.back().ending = ending;
        for (const std::string& line : appended)
            lines.push_back({line, ending});
    }
    return text.join();
}

bool ConfigFileWriter::writeProperties(const PropertyMap& properties)
{
    // Reading at the time of the write keeps edits made to other lines since the values were last
    // loaded.
    ConfigFileReader reader(m_fileName);
    reader.read();
    if (!reader.getParseErrors().empty())
        throw PropertyFormatException(reader.describeParseErrors() + " The file was not changed.");
    const std::string bytes = applyProperties(reader.getBytes(), properties);
    if (bytes == reader.getBytes())
        return false;
    m_file->write(m_fileName, bytes);
    return true;
}

void ConfigFileWriter::writeContent(const std::string& text)
{
    m_file->write(m_fileName, text);
}

bool ConfigFileWriter::isWritable() const
{
    return m_file->canWrite(m_fileName);
}

} // namespace ConfigApp
