/*
 * Sets the class name as the message; which programs were tried is not included.
 */
#include "ui/FileViewerNotFoundException.h"

namespace Utilities {

FileViewerNotFoundException::FileViewerNotFoundException()
    : FileViewerException("FileViewerNotFoundException")
{
}
FileViewerNotFoundException::~FileViewerNotFoundException() = default;

} // namespace Utilities
