#pragma once
// Writes settings into the receiver's configuration file without rebuilding
// it: the file is read again, only the lines of the given keys change, and
// every other byte (comments, blank lines, order, unknown keys, the blanks of
// untouched lines, line ends) stays as it was.
//
// For each key K with value V:
// - the lines whose key, read as the receiver reads it, is K (compared
//   literally) become "K=V" and keep their own line end; a line that already
//   holds V is left alone;
// - only when K has no such line, its first commented line ("#", blanks or
//   tabs, K, blanks, "=") is made active;
// - otherwise "K=V" is appended; such keys go after the last line in byte
//   order, with the file's usual line end (a last line without one gets it).
// The file is replaced atomically (AtomicFileWriter), and not at all when its
// bytes would not change.
#include <map>
#include <memory>
#include <string>

namespace ConfigApp {

class AtomicFileWriter;

class ConfigFileWriter
{
public:
    typedef std::map<std::string, std::string> PropertyMap;

    explicit ConfigFileWriter(const std::string& fileName,
                              std::shared_ptr<AtomicFileWriter> file = std::shared_ptr<AtomicFileWriter>());
    virtual ~ConfigFileWriter();

    // Applies the pairs to the file as it is now; returns whether the file was
    // written. Raises FileNotFoundException, FailedToReadException or
    // EmptyFileException when the file cannot be read, PropertyFormatException when it has lines that
    // cannot be read or a pair cannot be written as a line (nothing is
    // written then), FailedToWriteException when the write fails.
    bool writeProperties(const PropertyMap& properties);
    // Replaces the whole file with the text. Raises FailedToWriteException.
    void writeContent(const std::string& text);
    // Whether the file could be written; creates nothing.
    bool isWritable() const;

    // The bytes with the pairs applied as above.
    static std::string applyProperties(const std::string& bytes, const PropertyMap& properties);

private:
    std::string m_fileName;
    std::shared_ptr<AtomicFileWriter> m_file;
};

} // namespace ConfigApp
