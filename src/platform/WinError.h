#pragma once
// Windows-style error codes on Linux: a per-thread "last error", the mapping
// from errno to the Windows codes the receiver tests for, and their texts.
#include <cstdint>
#include <string>

namespace Platform {

enum WinErrorCode : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidData = 13,
    kErrorNoMoreFiles = 18,
    kErrorSharingViolation = 32,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorDiskFull = 112,
    kErrorAlreadyExists = 183,
    kErrorPipeNotConnected = 233,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorOperationAborted = 995,
    kErrorRegistryCorrupt = 1009,
    kErrorKeyDeleted = 1018,
    kErrorServiceDoesNotExist = 1060,
    kErrorDeviceNotConnected = 1167,
    kErrorUnidentifiedError = 1287,
    kErrorPrivilegeNotHeld = 1314,
    kErrorInvalidWindowHandle = 1400,
    kErrorCannotFindWindowClass = 1407,
    kErrorClassAlreadyExists = 1410,
    kErrorClipboardNotOpen = 1418,
    kErrorInvalidThreadId = 1444,
    kErrorTimeout = 1460,
};

// The calling thread's last error code (GetLastError).
uint32_t getLastError();
// Sets the calling thread's last error code (SetLastError).
void setLastError(uint32_t code);
// Sets the last error from an errno value and returns the Windows code.
uint32_t setLastErrorFromErrno(int errnoValue);
// The Windows code that stands for an errno value.
uint32_t errnoToWinError(int errnoValue);
// The text of a code, ending with a line end; empty for a code without text.
std::string winErrorMessage(uint32_t code);

} // namespace Platform
