/*
 * Loads a whole file into memory with POSIX calls, then splits the bytes into lines and sorts each
 * one into the property map or the list of parse errors. read() does all the work and fills the
 * fields that the getters and describeParseErrors() report, so they are empty until it has run. A
 * failure to open or read ends in an exception, while a malformed line is only recorded and the
 * rest of the file is still parsed.
 */
#include "configurator/ConfigFileReader.h"

#include "app/ConfigLine.h"
#include "app/ConfigText.h"
#include "configurator/EmptyFileException.h"
#include "configurator/FailedToReadException.h"
#include "configurator/FileNotFoundException.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace ConfigApp {
namespace {

// Takes the error number as an argument because building the message may itself change errno.
[[noreturn]] void failRead(const std::string& fileName, int error)
{
    throw FailedToReadException("Could not read the config file '" + fileName + "': " + std::strerror(error));
}

} // namespace

ConfigFileReader::ConfigFileReader(const std::string& fileName) : m_fileName(fileName) {}

ConfigFileReader::~ConfigFileReader() = default;

void ConfigFileReader::read()
{
    // A reader can be used again: nothing from an earlier read() survives, even if this one
    // throws.
    m_bytes.clear();
    m_properties.clear();
    m_parseErrors.clear();

    // Only a file that is not there is missing; any other failure (no right
    // to read it, a folder in its place, a read error) leaves a file that
    // must not be taken for missing and replaced.
    const int fd = ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            throw FileNotFoundException("ConfigFileReader::openConfigFile - config file could not be opened: " +
                                        m_fileName);
        failRead(m_fileName, error);
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            m_bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // Zero bytes mean the end of the file; a read interrupted by a signal (EINTR) goes
            // round the loop again.
            break;
        } else if (errno != EINTR) {
            // Saved first, since close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            // Keeps getBytes() from handing out the first part of a file whose rest could not be
            // read.
            m_bytes.clear();
            failRead(m_fileName, error);
        }
    }
    ::close(fd);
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
