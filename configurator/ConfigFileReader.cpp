#include "configurator/ConfigFileReader.h"

#include "app/ConfigLine.h"
#include "app/ConfigText.h"
#include "configurator/EmptyFileException.h"
#include "configurator/FileNotFoundException.h"

#include <fstream>
#include <iterator>

namespace ConfigApp {

ConfigFileReader::ConfigFileReader(const std::string& fileName) : m_fileName(fileName) {}

ConfigFileReader::~ConfigFileReader() = default;

void ConfigFileReader::read()
{
    m_bytes.clear();
    m_properties.clear();
    m_parseErrors.clear();

    std::ifstream in(m_fileName, std::ios::in | std::ios::binary);
    if (in.is_open())
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad())
        throw FileNotFoundException("ConfigFileReader::openConfigFile - config file could not be opened: " +
                                    m_fileName);
    if (m_bytes.empty())
        throw EmptyFileException("ConfigFileReader::openConfigFile - config file is empty: " + m_fileName);

    const Receiver::ConfigText text(m_bytes);
    std::size_t number = 0;
    for (const Receiver::ConfigText::Line& line : text.lines()) {
        ++number;
        const Receiver::ConfigLine parsed = Receiver::ConfigLine::parse(line.text);
        if (parsed.isSetting())
            m_properties[parsed.key()] = parsed.value();
        else if (parsed.kind() == Receiver::ConfigLine::Malformed)
            m_parseErrors.push_back({number, parsed.problem()});
    }
}

std::string ConfigFileReader::describeParseErrors() const
{
    if (m_parseErrors.empty())
        return std::string();
    std::string text = "Config file '" + m_fileName + "' has lines that cannot be read:";
    for (std::size_t i = 0; i < m_parseErrors.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += "line " + std::to_string(m_parseErrors[i].lineNumber) + " (" + m_parseErrors[i].problem + ")";
    }
    text += ".";
    return text;
}

} // namespace ConfigApp
