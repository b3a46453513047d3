/*
 * Passes the text a subclass gives on to Exception unchanged.
 */
#include "ui/FileViewerException.h"

namespace Utilities {

FileViewerException::FileViewerException(const std::string& message) : Exception(message) {}
FileViewerException::~FileViewerException() = default;

} // namespace Utilities
