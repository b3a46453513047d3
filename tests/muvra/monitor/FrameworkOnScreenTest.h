#pragma once
// Fixture of the tests that open monitor windows over a running framework:
// they need an X display, and the framework runs from SetUp to TearDown
// unless the test ends it itself (endFramework).
#include "muvra/Framework.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace QxTest {

class FrameworkOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (platform is " << QGuiApplication::platformName().toStdString() << ")";
        Muvra::begin();
        m_begun = true;
    }
    void TearDown() override { endFramework(); }

    void endFramework()
    {
        if (m_begun)
            Muvra::end();
        m_begun = false;
    }

private:
    bool m_begun = false;
};

} // namespace QxTest
