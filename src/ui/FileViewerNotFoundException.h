#pragma once
// Neither the viewer's program nor its default program exists.
#include "ui/FileViewerException.h"

namespace Utilities {

class FileViewerNotFoundException : public FileViewerException
{
public:
    FileViewerNotFoundException();
    ~FileViewerNotFoundException() override;
};

} // namespace Utilities
