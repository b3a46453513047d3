/*
 * Finds out at compile time, from a predefined macro or the compiler's feature test, whether a
 * sanitizer is built in, and calls LeakSanitizer only then.
 */
#include "core/ExitLeakCheck.h"

#if defined(__SANITIZE_ADDRESS__)
#define QX_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QX_LEAK_CHECK 1
#endif
#endif

#ifdef QX_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace Utilities {

void ExitLeakCheck::runNow()
{
#ifdef QX_LEAK_CHECK
    __lsan_do_leak_check();
#endif
}

} // namespace Utilities
