/*
 * Ends the media usages that an input pin's slots hold, on request or when the pin is destroyed.
 */
#include "muvra/InputPin.h"

#include "core/Log.h"
#include "muvra/Media.h"

#include <exception>

namespace Muvra {

InputPin::InputPin(const std::string& pinName, const std::string& type, InputGroup* owner)
    : name(pinName), mediaType(type), group(owner)
{
}

InputPin::~InputPin()
{
    // endMediaUsage throws both strings and C strings, and an exception leaving a destructor would
    // terminate the process.
    try {
        releaseSlots();
    } catch (const std::string& e) {
        QX_LOG_ERROR("InputPin::~InputPin: " << e);
    } catch (const char* e) {
        QX_LOG_ERROR("InputPin::~InputPin: " << e);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("InputPin::~InputPin: " << e.what());
    } catch (...) {
        QX_LOG_ERROR("InputPin::~InputPin: unknown exception");
    }
}

void InputPin::releaseSlots()
{
    // Swapped out first, so stageSlots is already empty while the usages end.
    std::vector<Media*> held;
    held.swap(stageSlots);
    for (Media* media : held)
        if (media)
            endMediaUsage(media);
}

} // namespace Muvra
