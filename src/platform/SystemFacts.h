#pragma once
// Facts about the operating system as the receiver's Windows-minded code asks
// for them. Linux reports a fixed modern Windows version so that callers take
// their modern paths; there is no WOW64 and no Windows domain here.
#include <string>

namespace Platform {

struct OsVersion
{
    unsigned major = 0;
    unsigned minor = 0;
};

// The version reported for this system (GetVersionEx): 10.0.
OsVersion osVersion();
// The host name (gethostname); false when it cannot be read.
bool hostName(std::string& name);
// Whether the process runs as 32-bit code on a 64-bit system: never here.
bool isWow64Process();
// Whether the machine is joined to a Windows domain: never here.
bool isDomainMember();
// The folder that stands for the Windows system folder.
std::string systemDirectory();
// The path of the running program (/proc/self/exe); empty when unreadable.
std::string modulePath();

} // namespace Platform
