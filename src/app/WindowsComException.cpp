/*
 * An exception whose fixed text is its own class name.
 */
#include "app/WindowsComException.h"

namespace Receiver {

WindowsComException::WindowsComException() : Utilities::Exception("WindowsComException") {}

WindowsComException::~WindowsComException() = default;

} // namespace Receiver
