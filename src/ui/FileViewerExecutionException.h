#pragma once
// The viewer's program did not start.
#include "ui/FileViewerException.h"

namespace Utilities {

class FileViewerExecutionException : public FileViewerException
{
public:
    FileViewerExecutionException();
    ~FileViewerExecutionException() override;
};

} // namespace Utilities
