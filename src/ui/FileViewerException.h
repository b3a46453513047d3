#pragma once
// Base of the failures of the file and help viewers: a missing file, a
// missing viewer program or a viewer program that does not start. Each kind
// carries its class name as its message.
#include "core/Exception.h"

namespace Utilities {

class FileViewerException : public Exception
{
public:
    ~FileViewerException() override;

protected:
    explicit FileViewerException(const std::string& message);
};

} // namespace Utilities
