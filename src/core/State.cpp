/*
 * Gives entry and exit empty bodies, so a derived state overrides just what it needs.
 */
#include "core/State.h"

namespace Utilities {

State::State(const std::string& name) : m_name(name) {}

State::~State() = default;

void State::onEnter() {}

void State::onExit() {}

std::string State::getName() const
{
    return m_name;
}

} // namespace Utilities
