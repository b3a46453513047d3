#pragma once
// GUI-thread work of the plug-in session manager's session list: the ids of
// the director's sessions in ascending number.
#include "core/PostObject.h"

#include <string>
#include <vector>

namespace Receiver {

class IPluginDirector;

class GetAvailableSessionIdsObject : public Utilities::PostObject
{
public:
    explicit GetAvailableSessionIdsObject(IPluginDirector* director);

    std::vector<std::string> result;

protected:
    ~GetAvailableSessionIdsObject() override;
    void run() override;

private:
    IPluginDirector* const m_director;
};

} // namespace Receiver
