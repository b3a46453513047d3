#pragma once
// An impaired link between two network namespaces made for one run: side A
// holds addressA, side B addressB, and everything between them crosses the
// link's impairments. Programs run in a side with `ip netns exec ns(side)`,
// threads move there with enter(side).

#include <string>

namespace KeloTest {

class ImpairedLink
{
public:
    static constexpr const char* addressA = "10.213.0.1";
    static constexpr const char* addressB = "10.213.0.2";

    virtual ~ImpairedLink() = default;
    // Makes the namespaces and the link; false (and why) when a step fails,
    // with everything made so far removed again.
    virtual bool start(std::string* why) = 0;
    // Ends the link and removes the namespaces.
    virtual void stop() = 0;
    virtual const std::string& ns(int side) const = 0;
    virtual bool enter(int side) const = 0;
};

} // namespace KeloTest
