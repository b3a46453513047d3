// Process-wide call security: accepted and ignored in one process, with
// the failure a test injects reported.
#include "platform/ComFaultInjection.h"
#include "platform/ComRuntime.h"

#include <gtest/gtest.h>

namespace {

HRESULT initializeSecurity()
{
    return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
}

TEST(ComRuntimeSecurityTest, SettingsAreAcceptedUntilAFailureIsInjected)
{
    EXPECT_EQ(S_OK, initializeSecurity());
    Platform::ComFaultInjection::arm(Platform::ComOperation::InitializeSecurity, E_OUTOFMEMORY, 1);
    EXPECT_EQ(S_OK, initializeSecurity());
    EXPECT_EQ(E_OUTOFMEMORY, initializeSecurity());
    EXPECT_EQ(E_OUTOFMEMORY, initializeSecurity());
    Platform::ComFaultInjection::disarm(Platform::ComOperation::InitializeSecurity);
    EXPECT_EQ(S_OK, initializeSecurity());
}

} // namespace
