#pragma once
// The file to show is missing, a directory or unreadable.
#include "ui/FileViewerException.h"

namespace Utilities {

class FileNotFoundException : public FileViewerException
{
public:
    FileNotFoundException();
    ~FileNotFoundException() override;
};

} // namespace Utilities
