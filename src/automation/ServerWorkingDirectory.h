#pragma once
// The working folder of a receiver started for a component client.
namespace Receiver {

// Makes the folder of the registered server program (the LocalServer32 path
// of the server class, read whole, cut at its last "/") the current folder.
// False when the class is not registered or its path names no folder; true
// once the folder is known, also when it cannot be entered (the type library
// then is not found, and the server says so when it is enabled).
bool setServerWorkingDirectory();

} // namespace Receiver
