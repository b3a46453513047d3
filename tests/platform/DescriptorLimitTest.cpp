// The start-up's raise of the descriptor limit: from a lowered soft limit to
// the hard one, and from an equal one without change.
#include "platform/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Puts the soft limit back as it was, whatever the test did.
class SoftLimitRestore
{
public:
    SoftLimitRestore() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
    ~SoftLimitRestore() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    const struct rlimit& saved() const { return m_saved; }

private:
    struct rlimit m_saved {};
};

struct rlimit currentLimit()
{
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
}

TEST(DescriptorLimitTest, TheSoftLimitIsRaisedToTheHardLimit)
{
    SoftLimitRestore restore;
    const rlim_t hard = restore.saved().rlim_max;
    if (hard != RLIM_INFINITY && hard < 64)
        GTEST_SKIP() << "the hard limit (" << hard << ") leaves no room to lower the soft one";
    for (const rlim_t soft : {rlim_t(32), hard}) {
        SCOPED_TRACE(soft);
        struct rlimit lowered = restore.saved();
        lowered.rlim_cur = soft;
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &lowered));
        std::string why;
        EXPECT_TRUE(Platform::DescriptorLimit::raiseSoftToHard(&why)) << why;
        EXPECT_EQ(hard, currentLimit().rlim_cur);
        EXPECT_EQ(hard, currentLimit().rlim_max);
    }
}

} // namespace
