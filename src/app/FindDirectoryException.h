#pragma once
// The directory of Senders is not found or cannot be read.
#include "core/Exception.h"

namespace KvrEs {

class FindDirectoryException : public Utilities::Exception
{
public:
    // "Directory not found or can't access!"
    FindDirectoryException();
    ~FindDirectoryException() override;
};

} // namespace KvrEs
