/*
 * Sets the class name as the message; the failed program is not carried along.
 */
#include "ui/FileViewerExecutionException.h"

namespace Utilities {

FileViewerExecutionException::FileViewerExecutionException()
    : FileViewerException("FileViewerExecutionException")
{
}
FileViewerExecutionException::~FileViewerExecutionException() = default;

} // namespace Utilities
