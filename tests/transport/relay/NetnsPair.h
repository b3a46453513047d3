#pragma once
// Two network namespaces made for one run ("A" and "B"), removed again when
// the pair ends, and the `ip` (iproute2) runner that makes them. Needs root.

#include <string>
#include <vector>

namespace KeloTest {

class NetnsPair
{
public:
    NetnsPair();
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // Whether namespaces can be made here; why not otherwise.
    static bool available(std::string* why);
    // Runs `ip` with these arguments (no shell); true on exit status 0.
    static bool ip(const std::vector<std::string>& arguments);
    // Runs `tc` inside a namespace (ip netns exec); true on exit status 0.
    static bool tc(const std::string& ns, const std::vector<std::string>& arguments);

    // Makes both namespaces with their loopback up; false (and why) on failure.
    bool make(std::string* why);
    // Removes both namespaces (devices in them go with them).
    void remove();
    // Names for `ip netns exec`, side 0 (A) or 1 (B).
    const std::string& name(int side) const { return names_[side & 1]; }
    // Moves the calling thread into a side's namespace.
    bool enter(int side) const;

private:
    std::string names_[2];
    bool made_[2] = {false, false};
};

} // namespace KeloTest
