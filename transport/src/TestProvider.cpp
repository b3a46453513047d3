/*
 * Runs numbered self-tests for callers that reach them through the registered API table. The case
 * number selects a function whose 0 or 1 is both logged as the result and returned.
 */
#include "TestProvider.h"

#include "ApiRegistry.h"
#include "CoreOsif.h"
#include "Log.h"

namespace {

// Locks: a reader-writer lock is taken shared twice, released, taken
// exclusively and released.
int runLockCase()
{
    const keloCoreOsif_t* osif = kelo_coreOsif();
    void* lock = nullptr;
    if (osif->lockCreate("test lock", 1, &lock) != 0) {
        return 1;
    }
    // Steps go on after a failure and each nonzero result adds one, so the lock is still destroyed
    // at the end.
    int failures = 0;
    failures += osif->lockAcquire(lock, 1) != 0;
    failures += osif->lockAcquire(lock, 1) != 0;
    failures += osif->lockRelease(lock) != 0;
    failures += osif->lockRelease(lock) != 0;
    failures += osif->lockAcquire(lock, 0) != 0;
    failures += osif->lockRelease(lock) != 0;
    failures += osif->lockDestroy(lock) != 0;
    return failures == 0 ? 0 : 1;
}

int runCase(uint32_t number)
{
    int rc;
    switch (number) {
    case KELO_TEST_CASE_LOCKS:
        rc = runLockCase();
        break;
    default:
        kelo_log(KELO_LOGCAT_TEST, KELO_LOG_WARNING, "test case %u: unknown\n", number);
        // Returns before the result line, so an unknown number is never logged as passed or
        // failed.
        return KELO_ERR_BAD;
    }
    kelo_log(KELO_LOGCAT_TEST, KELO_LOG_INFO, "test case %u: %s\n", number, rc == 0 ? "passed" : "FAILED");
    return rc;
}

const keloTestApi_t g_testApiTable = {1, runCase};

} // namespace

int kelo_testProviderStart()
{
    return registerApiProvider(KELO_API_TEST, "test_api_provider",
                               const_cast<keloTestApi_t*>(&g_testApiTable), nullptr);
}
