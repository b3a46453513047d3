#pragma once
// Replaces the user's gesture configuration file by a byte-for-byte copy of
// the default file that ships in the program's folder. An existing user file
// is first renamed to "<file name>.bak" (replacing an older backup), so a
// file that could not be read is kept for the user. Failures are logged
// only; the user's file is replaced only when the copy succeeds.
#include <filesystem>
#include <istream>
#include <string>

namespace Receiver {

class GestureToActionConfigRestorer
{
public:
    // programDirectory: the folder the default file is looked for in; empty
    // means the folder of the running program.
    explicit GestureToActionConfigRestorer(std::string programDirectory = std::string());
    virtual ~GestureToActionConfigRestorer() = default;

    void restoreDefaultConfigFile(const std::filesystem::path& directory, const std::string& fileName,
                                  const std::string& defaultFileName);
    // The folder of the running program (or the one given at construction),
    // empty when it cannot be found.
    std::string getDefaultConfigFilePath();
    // True when the folder exists afterwards; missing parents are created.
    bool createDirectoryStructure(const std::filesystem::path& directory);
    // Copies every remaining byte of the default file to the target.
    void createConfigFile(std::istream& defaultFile, const std::string& targetPath);

    // The name an existing user file is kept under by a restore.
    static std::string backupPath(const std::string& targetPath) { return targetPath + ".bak"; }

private:
    std::string m_programDirectory;
};

} // namespace Receiver
