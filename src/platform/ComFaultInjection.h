#pragma once
// Failures that tests make the component layer report. An armed operation
// succeeds `after` more times and then fails with the code until it is
// disarmed; allocations report theirs as a null result. One setting per
// operation for the whole process.
//
//   Platform::ComFaultInjection::arm(Platform::ComOperation::RegisterActiveObject, E_FAIL);
//   ...
//   Platform::ComFaultInjection::disarmAll();
#include "platform/ComResult.h"

namespace Platform {

enum class ComOperation {
    InitializeSecurity,
    RegisterClassObject,
    ResumeClassObjects,
    CreateInstance,
    RegisterActiveObject,
    AllocString, // every BSTR allocation
    CreateArray, // SafeArrayCreate and SafeArrayCreateVector
    AccessData,  // SafeArrayAccessData
    RegisterInterfaceInGlobal,
    CreateGlobalInterfaceTable,
    Count
};

class ComFaultInjection
{
public:
    static void arm(ComOperation operation, HRESULT failure, int after = 0);
    static void disarm(ComOperation operation);
    static void disarmAll();
    // The layer's check before an operation: S_OK, or the failure to report.
    static HRESULT check(ComOperation operation);
};

} // namespace Platform
