#pragma once
// The description of the automation type library CoQxreceiverTypeInfo
// (CoQxreceiverTypeInfo.h declares the same interfaces in C++). The build
// writes it beside the program as the text file "CoQxreceiverTypeInfo.tlb",
// which the server loads and registers.
#include "platform/ComTypeLibDescription.h"

namespace Receiver {

class CoQxreceiverTypeLibrary
{
public:
    static const Platform::ComTypeLibDescription& description();
};

} // namespace Receiver
