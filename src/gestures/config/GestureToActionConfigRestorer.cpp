/*
 * Puts a default configuration file in place of the user's one. The default is opened first, then
 * the target folder is made, and only then is the existing file moved aside and the copy written.
 * This order means that a missing default or a folder that cannot be created ends the restore
 * before the user's file is touched.
 */
#include "gestures/config/GestureToActionConfigRestorer.h"

#include "core/Log.h"
#include "gestures/config/SafeFileReplacer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace Receiver {

GestureToActionConfigRestorer::GestureToActionConfigRestorer(std::string programDirectory)
    : m_programDirectory(std::move(programDirectory))
{
}

void GestureToActionConfigRestorer::restoreDefaultConfigFile(const std::filesystem::path& directory,
                                                             const std::string& fileName,
                                                             const std::string& defaultFileName)
{
    QX_LOG_INFO("GestureToActionConfigRestorer::restoreDefaultConfigFile");
    const std::string defaultPath = getDefaultConfigFilePath() + "/" + defaultFileName;
    std::ifstream defaultFile(defaultPath, std::ios::in | std::ios::binary);
    if (!defaultFile.is_open()) {
        QX_LOG_ERROR(
            "GestureToActionConfigRestorer::restoreDefaultConfigFile - Default config file not found at "
            << defaultPath);
        return;
    }
    if (!createDirectoryStructure(directory)) {
        QX_LOG_ERROR(
            "GestureToActionConfigRestorer::restoreDefaultConfigFile - Could not create directory structure "
            << directory.string());
        return;
    }
    createConfigFile(defaultFile, directory.string() + "/" + fileName);
}

std::string GestureToActionConfigRestorer::getDefaultConfigFilePath()
{
    if (!m_programDirectory.empty())
        return m_programDirectory;
    std::error_code error;
    // On Linux this link names the running executable, so the answer does not depend on the
    // working directory.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        QX_LOG_ERROR(
            "GestureToActionConfigRestorer::getDefaultConfigFilePath - reading /proc/self/exe failed: "
            << error.value());
        return std::string();
    }
    return program.parent_path().string();
}

bool GestureToActionConfigRestorer::createDirectoryStructure(const std::filesystem::path& directory)
{
    // The error_code overloads report file system errors through error but may still throw
    // bad_alloc, hence both checks.
    try {
        std::error_code error;
        // An empty path is turned into an error here, so that it is logged and refused like a
        // failed creation.
        if (directory.empty()) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        } else if (!std::filesystem::exists(directory, error) && !error) {
            std::filesystem::create_directories(directory, error);
        }
        // Judged by error alone: create_directories also returns false when the folder already
        // exists, for instance because another process made it in between.
        if (error) {
            QX_LOG_ERROR(
                "GestureToActionConfigRestorer::createDirectoryStructure - could not create directory "
                "structure: "
                << error.message());
            return false;
        }
    } catch (const std::bad_alloc& e) {
        QX_LOG_ERROR(
            "GestureToActionConfigRestorer::createDirectoryStructure - could not create directory structure: "
            << e.what());
        return false;
    }
    return true;
}

void GestureToActionConfigRestorer::createConfigFile(std::istream& defaultFile, const std::string& targetPath)
{
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(defaultFile)), std::istreambuf_iterator<char>());
    if (defaultFile.bad()) {
        QX_LOG_ERROR(
            "GestureToActionConfigRestorer::createConfigFile - could not read the default config file");
        return;
    }
    // The user's file is kept: it may hold mappings that a later version or
    // the user can still recover.
    struct stat existing;
    // lstat looks at the name itself and not at a link's target, so a symbolic link, even a
    // dangling one, counts as an existing file and is itself what gets renamed.
    const bool keptAsBackup = ::lstat(targetPath.c_str(), &existing) == 0;
    if (keptAsBackup) {
        const std::string backup = backupPath(targetPath);
        // A failed rename leaves the user's file under its own name, and stopping here keeps the
        // copy from overwriting it.
        if (::rename(targetPath.c_str(), backup.c_str()) != 0) {
            QX_LOG_ERROR(
                "GestureToActionConfigRestorer::createConfigFile - could not write XML config file at "
                << targetPath << ": rename to " << backup << " failed: " << std::strerror(errno));
            return;
        }
        QX_LOG_WARN("GestureToActionConfigRestorer::createConfigFile - the previous config file is kept as "
                    << backup);
    }
    std::string failedStep;
    // By now an existing file sits under the backup name, so a failed write is undone by the
    // rename below.
    if (!SafeFileReplacer::replace(targetPath, bytes, failedStep)) {
        QX_LOG_ERROR("GestureToActionConfigRestorer::createConfigFile - could not write XML config file at "
                     << targetPath << ": " << failedStep);
        // The user's file goes back to its name.
        if (keptAsBackup)
            ::rename(backupPath(targetPath).c_str(), targetPath.c_str());
    }
}

} // namespace Receiver
