#pragma once
// The handler of the setting "ParentProcessId".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ParentProcessIdHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "ParentProcessId";

    explicit ParentProcessIdHandler(UIDirector* owner);
};

} // namespace Receiver
