#pragma once
// The main thread could not join the component layer, or the process-wide
// call security could not be set: "WindowsComException".
#include "core/Exception.h"

namespace Receiver {

class WindowsComException : public Utilities::Exception
{
public:
    WindowsComException();
    ~WindowsComException() override;
};

} // namespace Receiver
