/*
 * Reads and writes the display views' settings through the property accessors, with the session
 * number put into the key first. A std::exception from the store is logged here and goes no
 * further, so a caller can't tell a failed read from a stored false or 0.
 */
#include "program/ProgramViewSettings.h"

#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "core/Log.h"
#include "core/ZindraRegistry.h"

#include <exception>

namespace Receiver {

// Only the first # is replaced: "A.#.B.#" with session 3 gives "A.3.B.#", and a key without #
// comes back unchanged.
std::string ProgramViewSettings::keyOf(const std::string& key, int sessionId)
{
    std::string name(key);
    const std::string::size_type hash = name.find('#');
    if (hash != std::string::npos)
        name.replace(hash, 1, std::to_string(sessionId));
    return name;
}

bool ProgramViewSettings::boolValue(const std::string& key, int sessionId) const
{
    try {
        return getBoolProperty(keyOf(key, sessionId));
    } catch (const std::exception& e) {
        QX_LOG_DEBUG("ProgramViewSettings::boolValue: " << keyOf(key, sessionId) << ": " << e.what());
        return false;
    }
}

int ProgramViewSettings::intValue(const std::string& key, int sessionId) const
{
    try {
        return getIntProperty(keyOf(key, sessionId));
    } catch (const std::exception& e) {
        QX_LOG_DEBUG("ProgramViewSettings::intValue: " << keyOf(key, sessionId) << ": " << e.what());
        return 0;
    }
}

// A failed write is only logged; the caller gets no sign of it.
void ProgramViewSettings::setIntValue(const std::string& key, int sessionId, int value)
{
    try {
        setIntProperty(keyOf(key, sessionId), value);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ProgramViewSettings::setIntValue: " << keyOf(key, sessionId) << ": " << e.what());
    }
}

bool ProgramViewSettings::touchPreference() const
{
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // A missing entry and a null preference both count as touch off.
    if (!registry->contains(TouchPreference::zindraName()))
        return false;
    auto preference = registry->get<TouchPreference>();
    return preference && preference->isTouchEnabled();
}

} // namespace Receiver
