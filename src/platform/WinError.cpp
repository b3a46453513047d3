/*
 * Keeps a per-thread error code and turns errno values into Windows codes, and codes into text. A
 * failing call stores a code with setLastError, or hands its errno to setLastErrorFromErrno, and
 * the same thread reads it back with getLastError. Errno values with no Windows code here travel
 * in a range of their own, so winErrorMessage can turn them back and ask the C library for the
 * text.
 */
#include "platform/WinError.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace Platform {
namespace {

// Each thread starts at 0 (kErrorSuccess) and sees only its own failures, so no lock is needed.
// The value stays until the next setLastError on that thread.
thread_local uint32_t t_lastError = 0;

// Codes the receiver's code paths test for, with their system texts. Codes not
// listed here that stem from an errno value take the C library's text.
const std::map<uint32_t, const char*>& messageTable()
{
    // Built once, on the first call, even when threads race for it, and constant afterwards, so
    // concurrent lookups need no lock.
    static const std::map<uint32_t, const char*> table = {
        {kErrorSuccess, "The operation completed successfully."},
        {kErrorFileNotFound, "The system cannot find the file specified."},
        {kErrorPathNotFound, "The system cannot find the path specified."},
        {kErrorAccessDenied, "Access is denied."},
        {kErrorInvalidHandle, "The handle is invalid."},
        {kErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
        {kErrorInvalidData, "The data is invalid."},
        {kErrorNoMoreFiles, "There are no more files."},
        {kErrorSharingViolation,
         "The process cannot access the file because it is being used by another process."},
        {kErrorInvalidParameter, "The parameter is incorrect."},
        {kErrorBrokenPipe, "The pipe has been ended."},
        {kErrorDiskFull, "There is not enough space on the disk."},
        {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
        {kErrorPipeNotConnected, "No process is on the other end of the pipe."},
        {kErrorMoreData, "More data is available."},
        {kErrorNoMoreItems, "No more data is available."},
        {kErrorOperationAborted, "The I/O operation has been aborted because of either a thread exit or an "
                                 "application request."},
        {kErrorRegistryCorrupt, "The configuration registry database is corrupt."},
        {kErrorKeyDeleted, "Illegal operation attempted on a registry key that has been marked for deletion."},
        {kErrorServiceDoesNotExist, "The specified service does not exist as an installed service."},
        {kErrorDeviceNotConnected, "The device is not connected."},
        {kErrorUnidentifiedError, "Unidentified error."},
        {kErrorPrivilegeNotHeld, "A required privilege is not held by the client."},
        {kErrorInvalidWindowHandle, "Invalid window handle."},
        {kErrorCannotFindWindowClass, "Cannot find window class."},
        {kErrorClassAlreadyExists, "Class already exists."},
        {kErrorClipboardNotOpen, "Thread does not have a clipboard open."},
        {kErrorInvalidThreadId, "Invalid thread identifier."},
        {kErrorTimeout, "This operation returned because the timeout period expired."},
    };
    return table;
}

// errno values without a Windows counterpart of their own are carried in a
// private range so that their text can still be found.
const uint32_t kErrnoBase = 0x20000000;

} // namespace

uint32_t getLastError()
{
    return t_lastError;
}

void setLastError(uint32_t code)
{
    t_lastError = code;
}

// Some errno values share one code (EACCES and EPERM both give 5), so a code from the switch
// cannot be turned back into its errno.
uint32_t errnoToWinError(int e)
{
    switch (e) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EINVAL:
    case ESRCH: return kErrorInvalidParameter; // OpenProcess on a process that does not exist
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC: return kErrorDiskFull;
    case EEXIST: return kErrorAlreadyExists;
    case ENOTCONN: return kErrorPipeNotConnected;
    case ECANCELED: return kErrorOperationAborted;
    case ENODEV:
    case ENXIO: return kErrorDeviceNotConnected;
    case ETIMEDOUT: return kErrorTimeout;
    // The errno value survives in the low bits: EINTR, 4 on Linux, becomes 0x20000004, and
    // winErrorMessage subtracts the base again to find its text.
    default: return kErrnoBase + static_cast<uint32_t>(e);
    }
}

uint32_t setLastErrorFromErrno(int errnoValue)
{
    const uint32_t code = errnoToWinError(errnoValue);
    setLastError(code);
    return code;
}

std::string winErrorMessage(uint32_t code)
{
    const auto& table = messageTable();
    auto it = table.find(code);
    if (it != table.end())
        return std::string(it->second) + "\n";
    // Both bounds are exclusive: the base itself would mean errno 0, and the last code looked up
    // is 0x20000FFF, errno 4095. Codes outside both the table and this range get the empty string.
    if (code > kErrnoBase && code < kErrnoBase + 4096) {
        char buffer[256] = {};
        // This is the GNU strerror_r, which returns the text's address and may leave the buffer
        // untouched, so the returned pointer is read and not the buffer.
        const char* text = strerror_r(static_cast<int>(code - kErrnoBase), buffer, sizeof buffer);
        if (text && *text)
            return std::string(text) + "\n";
    }
    return std::string();
}

} // namespace Platform
