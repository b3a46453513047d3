#pragma once
// File and folder helpers of the framework's operating-system layer. Paths
// separate folders with "/" (a backslash is taken as a separator as well).
// Failures throw a std::string with the message.
#include <cstdint>
#include <string>
#include <vector>

namespace Tolm {

// Creates the directory and every missing parent; an existing directory is
// left as it is. Failure messages begin with messagePrefix.
void createDirectory(const std::string& path, const char* messagePrefix = "Tolm::createDirectory: ");
bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
// Deletes a file; returns whether it succeeded.
bool deleteFile(const std::string& path);
// The current directory (at most 1024 characters).
std::string getCurrentDirectory();
// The file's last modification time in 100-nanosecond units since 1601.
uint64_t getModificationTime(const std::string& path);
// Splits a path into drive (always empty here), directory (with its trailing
// separator), name and extension (with its dot); each part is at most 1023
// characters.
void splitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name,
               std::string& extension);

} // namespace Tolm

// Fills the list with the entries matching a wildcard pattern ("*", "?" and
// "[...]" in its last component), each as the pattern's folder, "/" and the
// entry name, sorted in ascending byte order. mode 0 keeps files, 1 folders,
// any other both; the "." and ".." entries count as folders. No match gives
// an empty list.
void sortFiles(std::vector<std::string>& list, const std::string& pattern, int mode);
