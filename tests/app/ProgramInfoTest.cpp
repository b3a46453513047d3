/*
 * Checks the program's descriptive data and its decision about touch input. The first tests read
 * names, version, build date, pictures and licence text from the one ReceiverProgramInfo object.
 * The last combines the ForceDesktopUI setting with a touch answer that comes from a callback or
 * from the platform's override, then registers a preference in ZindraRegistry. The current folder,
 * the licence file, the override and the registry entry outlive a single test, so each test puts
 * back what it changed.
 */
#include "SettingsTestSupport.h"

#include "app/ProgramPaths.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverProgramInfo.h"
#include "app/TouchPreference.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "platform/TouchDetector.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ReceiverProgramInfoTest, NamesVersionAndLicenceText)
{
    Receiver::ReceiverProgramInfo* info = Receiver::ReceiverProgramInfo::instance();
    EXPECT_EQ(info->getName(), QStringLiteral("Kv Qxview Receiver"));
    // The qualified call runs the base class's own getName on the same object, which gives the
    // shorter name.
    EXPECT_EQ(info->Utilities::ProgramInfo::getName(), QStringLiteral("Kv Qxview"));
    // The version the build defines for the project, in the program's form.
    EXPECT_EQ(info->getVersion(), QStringLiteral(QX_VERSION_TEXT));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Version [0-9]+(\\.[0-9]+){1,3}$"))
                    .match(info->getVersion())
                    .hasMatch())
        << info->getVersion().toStdString();
    // The day of the build, in the form "Jul 16 2016", not a date fixed in
    // the sources.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                  "(0[1-9]|[12][0-9]|3[01]) (20[2-9][0-9])$"))
                    .match(info->getBuildDate())
                    .hasMatch())
        << info->getBuildDate().toStdString();
    EXPECT_NE(info->getBuildDate(), QStringLiteral("Jul 16 2016"));
    EXPECT_FALSE(info->getNotice().isEmpty());

    // One object, also when first asked from several threads.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them; no lock is needed.
    std::vector<Receiver::ReceiverProgramInfo*> seen(4, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Receiver::ReceiverProgramInfo::instance(); });
    // The results may be read only after the joins, which make the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    for (Receiver::ReceiverProgramInfo* other : seen)
        EXPECT_EQ(other, info);

    // Pictures that are not installed are empty, and stay so.
    EXPECT_TRUE(info->getIcon().isNull());
    EXPECT_TRUE(info->getSplashPixmap().isNull());

}

// The licence text comes from the program's folder; one in the current folder
// is never read.
TEST(ReceiverProgramInfoTest, LicenceTextFromTheProgramsFolder)
{
    Receiver::ReceiverProgramInfo* info = Receiver::ReceiverProgramInfo::instance();
    const QString programLicence =
        QString::fromStdString(Receiver::ProgramPaths::getProgramFolder()) + QStringLiteral("/LICENSE.txt");
    // The test writes and then removes a file at this path, so it must not run where a real
    // licence is installed.
    if (QFile::exists(programLicence))
        GTEST_SKIP() << "a licence file is installed beside the test program already";

    QTemporaryDir folder;
    // Kept so that the last line can leave the temporary folder before QTemporaryDir deletes it.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    {
        QFile licence(QStringLiteral("LICENSE.txt"));
        ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
        licence.write("from the current folder\n");
    }
    // Only the decoy in the current folder exists now, so the text must be empty. The block above
    // has closed that file, which puts its content on disk.
    EXPECT_TRUE(info->getLicenseText().isEmpty());
    {
        QFile licence(programLicence);
        ASSERT_TRUE(licence.open(QIODevice::WriteOnly));
        licence.write("Licence \xc3\xa4\nsecond line\n");
    }
    // The two bytes c3 a4 must arrive as the single character U+00E4, so the file is read as
    // UTF-8. The earlier empty answer must not have been kept.
    EXPECT_EQ(info->getLicenseText(), QStringLiteral("Licence \u00e4\nsecond line\n"));
    // A file left here would make the next run skip this test.
    QFile::remove(programLicence);
    QDir::setCurrent(previous);
}

TEST(TouchPreferenceTest, TouchNeedsTheHardwareAndNoForcedDesktop)
{
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    // Touch is expected in one of the four combinations: the setting is "0" and the machine
    // reports touch.
    const struct
    {
        const char* forceDesktop;
        bool machineTouch;
        bool expected;
    } rows[] = {
        {"0", true, true},
        {"1", true, false},
        {"0", false, false},
        {"1", false, false},
    };
    for (const auto& row : rows) {
        Receiver::setStringProperty("ForceDesktopUI", row.forceDesktop);
        // The callback takes the place of the hardware query, so the table gives the same result
        // on any machine.
        Receiver::TouchPreference preference([&row] { return row.machineTouch; });
        EXPECT_EQ(preference.isTouchEnabled(), row.expected) << row.forceDesktop << " " << row.machineTouch;
    }
    // The machine's own answer, through its hardware facts.
    Receiver::setStringProperty("ForceDesktopUI", "0");
    Platform::setTouchScreenOverride(1);
    // Built without a callback, the preference follows the platform's answer: override 1 gives
    // touch, 0 gives none.
    EXPECT_TRUE(Receiver::TouchPreference().isTouchEnabled());
    Platform::setTouchScreenOverride(0);
    EXPECT_FALSE(Receiver::TouchPreference().isTouchEnabled());
    Platform::setTouchScreenOverride(-1);

    // Failing hardware facts count as no touch.
    Receiver::setStringProperty("ForceDesktopUI", "0");
    // The return type must be written out, because a body that only throws would be deduced as
    // void.
    Receiver::TouchPreference failing([]() -> bool { throw std::runtime_error("no facts"); });
    EXPECT_FALSE(failing.isTouchEnabled());

    // The decision is made once.
    std::shared_ptr<Receiver::TouchPreference> registered =
        Receiver::TouchPreference::create(new Receiver::TouchPreference([] { return true; }));
    // The setting was "0" when the object was registered, so a preference that read it afresh on
    // each call would now answer false.
    Receiver::setStringProperty("ForceDesktopUI", "1");
    EXPECT_TRUE(Zindra::ZindraRegistry::instance()->get<Receiver::TouchPreference>()->isTouchEnabled());
    try {
        // The name is already taken, so this must throw and leave the first object in place. The
        // exception type says "not found", but its text reports the duplicate.
        Receiver::TouchPreference::create(new Receiver::TouchPreference([] { return false; }));
        FAIL() << "second creation accepted";
    } catch (const Zindra::RegistryNotFoundException& e) {
        EXPECT_STREQ(e.what(), "TouchPreference::create - object already in registry.");
    }
    // The registry outlives this block, and an entry left in it would make a later create throw.
    Zindra::ZindraRegistry::instance()->remove("TouchPreference");
    registered.reset();
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains("TouchPreference"));
}

} // namespace
