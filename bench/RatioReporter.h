#pragma once
// Prints, after the timed runs, how a candidate's time per item compares
// with a reference's for every case they share (same arguments and thread
// count): the candidate's time divided by the reference's, so 1.0 is as fast
// and 3.0 three times as slow. With --benchmark_repetitions the medians are
// compared.
#include "PeakMemory.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchpeak {

class RatioReporter : public Reporter
{
public:
    // Cases named "<candidate>/<rest>" are compared with "<reference>/<rest>".
    RatioReporter(std::string candidate, std::string reference)
        : m_candidate(std::move(candidate) + "/"), m_reference(std::move(reference) + "/")
    {
    }

    void printRatios() const
    {
        if (isChild())
            return;
        bool header = false;
        for (const std::string& rest : m_order) {
            const auto candidate = m_rates.find(m_candidate + rest);
            const auto reference = m_rates.find(m_reference + rest);
            if (candidate == m_rates.end() || reference == m_rates.end() || candidate->second <= 0)
                continue;
            if (!header) {
                std::printf("\nTime per item of %.*s against %.*s (1.0 = as fast):\n",
                            int(m_candidate.size() - 1), m_candidate.c_str(), int(m_reference.size() - 1),
                            m_reference.c_str());
                header = true;
            }
            std::printf("%-50s %10.3g\n", rest.c_str(), reference->second / candidate->second);
        }
        std::fflush(stdout);
    }

protected:
    void caseMeasured(const std::string& name, double itemsPerSecond, bool) override
    {
        m_rates[name] = itemsPerSecond;
        for (const std::string* prefix : {&m_candidate, &m_reference}) {
            if (name.compare(0, prefix->size(), *prefix) == 0) {
                const std::string rest = name.substr(prefix->size());
                bool known = false;
                for (const std::string& seen : m_order)
                    known = known || seen == rest;
                if (!known)
                    m_order.push_back(rest);
            }
        }
    }

private:
    std::string m_candidate;
    std::string m_reference;
    std::map<std::string, double> m_rates;
    std::vector<std::string> m_order; // the shared case names, first seen first
};

} // namespace benchpeak
