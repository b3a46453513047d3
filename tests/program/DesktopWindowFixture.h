#pragma once
// A UI director over recording doubles on a desktop machine: the touch
// preference the program's display windows ask for while they are built says
// no touch.
#include "app/TouchPreference.h"
#include "director/DirectorFixture.h"

#include <memory>

namespace QxProgramTest {

class DesktopWindowFixture : public DirectorTest::DirectorFixture
{
protected:
    void SetUp() override
    {
        Zindra::ZindraRegistry::instance()->set(
            Receiver::TouchPreference::zindraName(),
            std::make_shared<Receiver::TouchPreference>([] { return false; }));
    }
    void TearDown() override
    {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry->contains(Receiver::TouchPreference::zindraName()))
            registry->remove(Receiver::TouchPreference::zindraName());
    }
};

} // namespace QxProgramTest
