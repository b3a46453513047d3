#pragma once
// The handler of the setting "ParentProcessId".
#include "director/UIDirectorHandlerInt.h"

namespace Receiver {

class ParentProcessIdHandler : public UIDirectorHandlerInt
{
public:
    static constexpr const char* kKey = "ParentProcessId";

    explicit ParentProcessIdHandler(UIDirector* owner);

    // In automation mode: the parent-process monitor watches the process,
    // once; a later different id is refused.
    void updateDomain(int value) override;
    void updateProperty(int value) override;
};

} // namespace Receiver
