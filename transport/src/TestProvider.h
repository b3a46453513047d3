// The built-in diagnostic provider (API id 18, "test_api_provider"): runs
// numbered self-test cases and logs their results; no part of normal work.
#pragma once

#include <cstdint>

enum { KELO_TEST_CASE_LOCKS = 1 };

struct keloTestApi_t
{
    uint32_t kind; // 1
    // 0 when the case passed, 1 when it failed, 7 for an unknown case.
    int (*runCase)(uint32_t number);
};

int kelo_testProviderStart();
