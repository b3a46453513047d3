/*
 * Answers the widgets from two static slots that install() fills. An empty preference slot falls
 * back to the registry, and an empty keyboard slot to one launcher object that forwards to the
 * shared keyboard process. The two slots fall back independently of each other.
 */
#include "ui/TouchKeyboardEnvironment.h"

#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "input/keybd/Win32KeyboardProcess.h"

namespace Receiver {

namespace {

// The program's launcher behind the widgets' keyboard interface.
class ProgramVirtualKeyboard : public IVirtualKeyboard
{
public:
    void launch() override { Utilities::Win32KeyboardProcess::shared().launch(); }
    void close() override { Utilities::Win32KeyboardProcess::shared().close(); }
};

} // namespace

// Returned by reference so that install() can assign to the slot; it is created on first use.
std::shared_ptr<TouchPreference>& TouchKeyboardEnvironment::installedPreference()
{
    static std::shared_ptr<TouchPreference> preference;
    return preference;
}

std::shared_ptr<IVirtualKeyboard>& TouchKeyboardEnvironment::installedKeyboard()
{
    static std::shared_ptr<IVirtualKeyboard> keyboard;
    return keyboard;
}

bool TouchKeyboardEnvironment::isTouchEnabled()
{
    // The registry's answer stays in this local copy and never fills the slot, so a preference
    // registered later is found by the next call.
    std::shared_ptr<TouchPreference> preference = installedPreference();
    if (!preference) {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry && registry->contains<TouchPreference>())
            preference = registry->get<TouchPreference>();
    }
    return preference && preference->isTouchEnabled();
}

IVirtualKeyboard& TouchKeyboardEnvironment::keyboard()
{
    // The slot keeps ownership, so callers should not hold the reference across install() or
    // reset().
    if (IVirtualKeyboard* keyboard = installedKeyboard().get())
        return *keyboard;
    static ProgramVirtualKeyboard programKeyboard;
    return programKeyboard;
}

void TouchKeyboardEnvironment::install(std::shared_ptr<TouchPreference> preference,
                                       std::shared_ptr<IVirtualKeyboard> keyboard)
{
    installedPreference() = std::move(preference);
    installedKeyboard() = std::move(keyboard);
}

void TouchKeyboardEnvironment::reset()
{
    install(nullptr, nullptr);
}

} // namespace Receiver
