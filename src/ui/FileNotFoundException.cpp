/*
 * Sets the class name as the message; the path isn't included.
 */
#include "ui/FileNotFoundException.h"

namespace Utilities {

FileNotFoundException::FileNotFoundException() : FileViewerException("FileNotFoundException") {}
FileNotFoundException::~FileNotFoundException() = default;

} // namespace Utilities
