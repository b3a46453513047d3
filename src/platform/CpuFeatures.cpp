/*
 * Reads two SIMD flags from the EDX word of CPUID leaf 1 and runs EMMS only if the MMX one is set;
 * on other architectures both stay false.
 */
#include "platform/CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <mmintrin.h>
#endif

namespace {

constexpr unsigned MmxBit = 1u << 23;
constexpr unsigned Sse2Bit = 1u << 26;

} // namespace

CpuFeatures::CpuFeatures()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Zero means the processor lacks this leaf, and the flags keep their false defaults.
    if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) != 0) {
        m_mmx = (edx & MmxBit) != 0;
        m_sse2 = (edx & Sse2Bit) != 0;
    }
#endif
}

CpuFeatures::~CpuFeatures() = default;

void CpuFeatures::endMmx() const
{
#if defined(__i386__) || defined(__x86_64__)
    if (m_mmx) {
        _mm_empty();
    }
#endif
}
