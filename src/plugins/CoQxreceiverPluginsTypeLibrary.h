#pragma once
// The description of the plug-in type library that the program carries as
// its type-library resource 1: the COM form of the plug-in interfaces. Plug-in
// libraries compile against CoQxreceiverPluginsTypeInfo.h, which declares the
// same interfaces, records and GUIDs in C++.
#include "platform/ComTypeLibDescription.h"

namespace KvrPlugin {

class CoQxreceiverPluginsTypeLibrary
{
public:
    static const Platform::ComTypeLibDescription& description();

    CoQxreceiverPluginsTypeLibrary() = delete;
};

} // namespace KvrPlugin
