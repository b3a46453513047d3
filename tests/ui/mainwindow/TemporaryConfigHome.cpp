// The main window's tests never read or write the user's own configuration:
// with the touch user interface on, the settings page's gesture list reads
// (and may create) the user's gesture file under XDG_CONFIG_HOME, which
// points into a folder of the test run for the whole program.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

class TemporaryConfigHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        setenv("XDG_CONFIG_HOME", m_folder->path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

::testing::Environment* const g_mainWindowConfigHome =
    ::testing::AddGlobalTestEnvironment(new TemporaryConfigHome);

} // namespace
