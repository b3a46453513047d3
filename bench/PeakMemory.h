#pragma once
// Peak memory beside throughput. A process's max RSS only grows, so one case
// cannot be told from the next inside one process: after the timed runs every
// case is run again on its own in a fresh copy of this program (same binary,
// --benchmark_filter naming just that case, output discarded). The child
// reports the high-water mark of its own address space (VmHWM) into a file
// named by the parent: wait4's ru_maxrss would not do, since Linux carries the
// spawning parent's high-water mark over into the child at exec.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace benchpeak {

constexpr const char* childVariable = "QX_BENCH_PEAK_CHILD";

inline bool isChild()
{
    const char* path = std::getenv(childVariable);
    return path != nullptr && *path != '\0';
}

// In the child: this process's peak resident set in KiB, into the parent's file.
inline void reportChildPeak()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    if (FILE* out = std::fopen(std::getenv(childVariable), "w")) {
        std::fprintf(out, "%ld\n", kib);
        std::fclose(out);
    }
}

// The name google benchmark prints for a run, as a filter that matches only it.
inline std::string exactFilter(const std::string& name)
{
    std::string escaped;
    for (char c : name) {
        if (std::string(".[]()*+?^$|\\{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return "^" + escaped + "$";
}

// Max RSS in KiB of a fresh process that runs only the named case; -1 when
// the child could not be started or failed.
inline long childPeakKiB(const std::string& name)
{
    const std::string filter = "--benchmark_filter=" + exactFilter(name);
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
    // The child's environment is this one with the child variable set to the
    // file: an entry of that name already here (even an empty one) is
    // replaced, never given twice.
    const std::string prefix = std::string(childVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).compare(0, prefix.size(), prefix) != 0)
            env.emplace_back(*e);
    char path[] = "/tmp/qx-bench-peak-XXXXXX";
    const int pathFd = mkstemp(path);
    if (pathFd < 0)
        return -1;
    close(pathFd);
    env.push_back(prefix + path);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    long kib = -1;
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (FILE* in = std::fopen(path, "r")) {
            if (std::fscanf(in, "%ld", &kib) != 1)
                kib = -1;
            std::fclose(in);
        }
    }
    unlink(path);
    return kib;
}

// Console output as usual; remembers every measured case with its items per
// second (the median when repetitions are asked for) so that peak memory can
// be printed beside it at the end, and whether any case failed.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                m_failed = true;
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const std::string name = run.benchmark_name();
            const std::string plain = median ? name.substr(0, name.rfind("_median")) : name;
            runMeasured(plain, run, median);
            const auto items = run.counters.find("items_per_second");
            if (items == run.counters.end())
                continue;
            if (!m_rates.count(plain))
                m_order.push_back(plain);
            if (median || !m_medians.count(plain))
                m_rates[plain] = items->second.value;
            if (median)
                m_medians.insert(plain);
            caseMeasured(plain, m_rates[plain], median);
        }
    }

    // Runs every measured case again in a fresh process and prints its
    // throughput with that process's peak memory.
    void printPeakMemory()
    {
        if (isChild()) {
            reportChildPeak();
            return;
        }
        if (m_order.empty())
            return;
        std::printf("\nPeak memory (max RSS of a fresh process running only that case):\n");
        std::printf("%-60s %14s %12s\n", "case", "items/s", "max RSS MiB");
        for (const std::string& name : m_order) {
            if (!measuresPeak(name))
                continue;
            const long kib = childPeakKiB(name);
            m_peakKiB[name] = kib;
            if (kib < 0)
                std::printf("%-60s %14.0f %12s\n", name.c_str(), m_rates[name], "failed");
            else
                std::printf("%-60s %14.0f %12.1f\n", name.c_str(), m_rates[name], double(kib) / 1024.0);
            std::fflush(stdout);
        }
    }

    // Whether a case failed (it skipped with an error: a refused input, a
    // result that differs from the reference).
    bool failed() const { return m_failed; }

    long peakKiB(const std::string& name) const
    {
        const auto found = m_peakKiB.find(name);
        return found == m_peakKiB.end() ? -1 : found->second;
    }

protected:
    virtual void caseMeasured(const std::string&, double, bool) {}
    // Every run kept (each iteration run, or the median of repetitions),
    // under the case's name, for reporters that read its other counters.
    virtual void runMeasured(const std::string&, const Run&, bool) {}
    // Whether the case is run again in a fresh process for its peak memory.
    virtual bool measuresPeak(const std::string&) const { return true; }

private:
    std::vector<std::string> m_order;
    std::map<std::string, double> m_rates;
    std::set<std::string> m_medians;
    std::map<std::string, long> m_peakKiB;
    bool m_failed = false;
};

} // namespace benchpeak
