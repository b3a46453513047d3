#pragma once
// Default state: a name, and nothing done on entry or exit.
#include "core/IState.h"

#include <string>

namespace Utilities {

// IState is a virtual base so that a class reaching it along several paths holds one of it.
class State : public virtual IState
{
public:
    explicit State(const std::string& name);
    ~State() override;

    void onEnter() override;
    void onExit() override;
    std::string getName() const override;

private:
    std::string m_name;
};

} // namespace Utilities
