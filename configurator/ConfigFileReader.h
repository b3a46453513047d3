#pragma once
// Reads the receiver's configuration file into a map from key to value, line
// by line as the receiver's settings store reads it (Receiver::ConfigLine):
// comments and blank lines are passed over, a repeated key keeps its later
// value. Lines that cannot be read (an empty key, a NUL byte) are passed over
// too and listed with their line numbers, so the editor can open with the
// values it could read and refuse to save over the file.
#include <map>
#include <string>
#include <vector>

namespace ConfigApp {

class ConfigFileReader
{
public:
    typedef std::map<std::string, std::string> PropertyMap;

    struct ParseError
    {
        std::size_t lineNumber; // from 1
        std::string problem;
    };

    explicit ConfigFileReader(const std::string& fileName);
    virtual ~ConfigFileReader();

    // Reads and parses the file. Raises FileNotFoundException when there is
    // no such file, FailedToReadException (naming the file and the system's
    // reason) when it cannot be opened or read for any other reason, and
    // EmptyFileException when it holds no byte.
    void read();

    PropertyMap getProperties() const { return m_properties; }
    const std::vector<ParseError>& getParseErrors() const { return m_parseErrors; }
    // The file's bytes as read.
    const std::string& getBytes() const { return m_bytes; }
    // "Config file '<name>' has lines that cannot be read: line 12 (empty
    // key), ..." or empty when every line could be read.
    std::string describeParseErrors() const;

private:
    std::string m_fileName;
    std::string m_bytes;
    PropertyMap m_properties;
    std::vector<ParseError> m_parseErrors;
};

} // namespace ConfigApp
