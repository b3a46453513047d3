#pragma once
// The processor's SIMD support, read with CPUID leaf 1 when built.
//
//   CpuFeatures().endMmx();   // program entry: leave a clean MMX state
class CpuFeatures
{
public:
    CpuFeatures();
    ~CpuFeatures();

    bool hasMmx() const { return m_mmx; }
    bool hasSse2() const { return m_sse2; }
    // EMMS when the processor has MMX, so that floating-point code that follows
    // finds a clean register state.
    void endMmx() const;

private:
    bool m_mmx = false;
    bool m_sse2 = false;
};
