// The image and display page: the minimum quality held below the slider,
// adaptive quality stored as a word, compression against the core count, the
// two encoding buttons on one key, and a core count of 0.
#include "PageFixture.h"

#include "configurator/ReceiverImagePage.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "../widgets/QtTextPrinting.h"

#include <algorithm>

namespace QxPagesTest {
namespace {

// Checks how the image page's controls limit and enable one another and which keys and values they
// report. The accessors look a control up by its object name at the time of the call, so a test
// calls open() with the stored lines first. It then moves or clicks controls and compares what
// they show, the collected reports and the bytes from saveAndRead(). The derived fixtures repeat
// this for the mode words and for compression on and off.
class ImagePageTest : public PageFixture
{
protected:
    QSlider* slider() const { return editor<QSlider>(Image, "Qxreceiver_ImageCodec_Quality"); }
    CustomSpinBox* minimumQuality() const
    {
        return editor<CustomSpinBox>(Image, "Qxreceiver_Experience_MinImageQuality");
    }
    CustomSpinBox* updateRate() const
    {
        return editor<CustomSpinBox>(Image, "Qxreceiver_Experience_MinUpdateRate");
    }
    QCheckBox* experience() const { return editor<QCheckBox>(Image, "Qxreceiver_Experience_Mode"); }
    QCheckBox* h264() const { return editor<QCheckBox>(Image, "Qxreceiver_ImageCodec_IsH264Enabled"); }
    QRadioButton* gpu() const { return editor<QRadioButton>(Image, "Qxreceiver_ImageCodec_UseGPU"); }
    QRadioButton* cpu() const { return editor<QRadioButton>(Image, "Qxreceiver_ImageCodec_UseCPU"); }
    QComboBox* cores() const { return editor<QComboBox>(Image, "Qxreceiver_Decoder_ThreadPoolSize"); }
    QString qualityLabel() const { return editor<QLabel>(Image, "currentQuality")->text(); }

    bool reported(const QString& key, const QString& value) const
    {
        return std::find(reports.begin(), reports.end(), Report(key, value)) != reports.end();
    }
    // Searches the keys alone, whatever the value, to show that no report mentions a given name.
    bool reportedKeyHolding(const QString& part) const
    {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const Report& report) { return report.first.contains(part); });
    }
};

TEST_F(ImagePageTest, AStoredMinimumAboveTheSliderShowsAsTheSlidersValue)
{
    open("Qxreceiver.ImageCodec.Quality=50\nQxreceiver.Experience.MinImageQuality=70\n");
    EXPECT_EQ(slider()->value(), 50);
    EXPECT_EQ(qualityLabel(), "(50)");
    // The slider's value is the spin box's maximum, which is what cuts the stored 70 down to 50.
    EXPECT_EQ(minimumQuality()->maximum(), 50);
    EXPECT_EQ(minimumQuality()->value(), 50);
}

TEST_F(ImagePageTest, MovingTheSliderBelowTheMinimumLowersItAndReportsIt)
{
    open("Qxreceiver.ImageCodec.Quality=80\nQxreceiver.Experience.MinImageQuality=40\n");
    EXPECT_EQ(minimumQuality()->value(), 40);
    // 30 lies below the minimum of 40, so the spin box's maximum drops to 30 and takes its value
    // along. Both keys are then reported.
    slider()->setValue(30);
    EXPECT_EQ(qualityLabel(), "(30)");
    EXPECT_EQ(minimumQuality()->value(), 30);
    EXPECT_EQ(minimumQuality()->maximum(), 30);
    EXPECT_TRUE(reported("Qxreceiver.ImageCodec.Quality", "30"));
    EXPECT_TRUE(reported("Qxreceiver.Experience.MinImageQuality", "30"));
    const QByteArray saved = saveAndRead();
    EXPECT_TRUE(saved.contains("Qxreceiver.Experience.MinImageQuality=30\n"));

    // Moving up again leaves the minimum where it is.
    slider()->setValue(90);
    // The maximum follows the slider to 90, but the value stays at 30 and does not return to the
    // earlier 40.
    EXPECT_EQ(minimumQuality()->value(), 30);
    EXPECT_EQ(minimumQuality()->maximum(), 90);
}

// One case: the word in the file, whether the box starts checked, and the word one click must
// store.
struct ModeRow
{
    const char* stored;
    bool checked;
    const char* afterClick;
};

class ImagePageModeTest : public ImagePageTest, public ::testing::WithParamInterface<ModeRow>
{
};

TEST_P(ImagePageModeTest, AdaptiveQualityIsStoredAsAWord)
{
    const ModeRow& row = GetParam();
    open(QByteArray("Qxreceiver.Experience.Mode=") + row.stored + "\n");
    EXPECT_EQ(experience()->isChecked(), row.checked);
    // Loading must not rewrite the word: "Adjust" stays as it is although the box shows unchecked.
    EXPECT_EQ(current("Qxreceiver.Experience.Mode"), row.stored);
    EXPECT_EQ(minimumQuality()->isEnabled(), row.checked);
    EXPECT_EQ(updateRate()->isEnabled(), row.checked);
    experience()->click();
    EXPECT_EQ(minimumQuality()->isEnabled(), !row.checked);
    EXPECT_EQ(updateRate()->isEnabled(), !row.checked);
    EXPECT_TRUE(reported("Qxreceiver.Experience.Mode", row.afterClick));
    // A check box usually stands for 0 or 1; neither may reach this key, whose values are words.
    EXPECT_FALSE(reported("Qxreceiver.Experience.Mode", "0"));
    EXPECT_FALSE(reported("Qxreceiver.Experience.Mode", "1"));
    EXPECT_EQ(saveAndRead(), QByteArray("Qxreceiver.Experience.Mode=") + row.afterClick + "\n");
}

INSTANTIATE_TEST_SUITE_P(BothWays, ImagePageModeTest,
                         ::testing::Values(ModeRow{"FixedImageQuality", false, "AdjustImageQuality"},
                                           ModeRow{"AdjustImageQuality", true, "FixedImageQuality"},
                                           // A word the receiver does not know is kept until changed.
                                           ModeRow{"Adjust", false, "AdjustImageQuality"}));

class ImagePageCompressionTest : public ImagePageTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ImagePageCompressionTest, CompressionEnablesTheEncodingAndDisablesTheCoreCount)
{
    const bool on = GetParam();
    open(QByteArray("Qxreceiver.ImageCodec.IsH264Enabled=") + (on ? "1" : "0") + "\n");
    // The encoding buttons follow compression and the core count goes against it. The same check
    // runs before and after the click, so both directions are covered for either starting state.
    const auto matches = [&](bool compression) {
        EXPECT_EQ(h264()->isChecked(), compression);
        EXPECT_EQ(gpu()->isEnabled(), compression);
        EXPECT_EQ(cpu()->isEnabled(), compression);
        EXPECT_EQ(cores()->isEnabled(), !compression);
    };
    matches(on);
    h264()->click();
    matches(!on);
    EXPECT_TRUE(reported("Qxreceiver.ImageCodec.IsH264Enabled", on ? "0" : "1"));
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, ImagePageCompressionTest, ::testing::Bool());

// The two buttons share one key: choosing the CPU is reported and saved as UseGPU=0, and no key
// named after the CPU button may appear.
TEST_F(ImagePageTest, UseCpuStoresTheGraphicsCardsKeyAsZero)
{
    open("Qxreceiver.ImageCodec.IsH264Enabled=1\nQxreceiver.ImageCodec.UseGPU=1\n");
    EXPECT_TRUE(gpu()->isChecked());
    EXPECT_FALSE(cpu()->isChecked());
    cpu()->click();
    EXPECT_TRUE(cpu()->isChecked());
    EXPECT_TRUE(reported("Qxreceiver.ImageCodec.UseGPU", "0"));
    // Has to stand before the click on the GPU button below, which does report a 1.
    EXPECT_FALSE(reported("Qxreceiver.ImageCodec.UseGPU", "1"));
    EXPECT_FALSE(reportedKeyHolding("UseCPU"));
    const QByteArray saved = saveAndRead();
    EXPECT_EQ(saved, "Qxreceiver.ImageCodec.IsH264Enabled=1\nQxreceiver.ImageCodec.UseGPU=0\n");

    gpu()->click();
    EXPECT_TRUE(reported("Qxreceiver.ImageCodec.UseGPU", "1"));
    EXPECT_FALSE(reportedKeyHolding("UseCPU"));
}

TEST_F(ImagePageTest, AStoredZeroForTheGraphicsCardSelectsTheCpu)
{
    open("Qxreceiver.ImageCodec.UseGPU=0\n");
    EXPECT_FALSE(gpu()->isChecked());
    EXPECT_TRUE(cpu()->isChecked());
    // The CPU button's state is derived from the other key, and no value is made up under its own
    // name.
    EXPECT_EQ(current("Qxreceiver.ImageCodec.UseCPU"), "<none>");
}

TEST_F(ImagePageTest, ACoreCountOfZeroShowsTheProcessorsPresentAndStaysZero)
{
    const QString key = "Qxreceiver.Decoder.ThreadPoolSize";
    const QString processors = QString::number(ConfigApp::ReceiverImagePage::processorCount());
    open();
    EXPECT_EQ(cores()->currentText(), processors);
    EXPECT_EQ(current(key.toStdString()), "0");
    // No thread pool line is saved, so showing the processor count did not count as a change by
    // the user.
    EXPECT_EQ(saveAndRead(), "Qxreceiver.Pen.EventRate=0\n");

    // Answers after the page is bound, as after a restore: a stored count is
    // shown (and reported like any other answer), a 0 is shown as the
    // processors present without turning into that number.
    const QString larger = QString::number(ConfigApp::ReceiverImagePage::processorCount() + 1);
    // Pairs of stored value and shown text. With 4 processors, 0 and 5 both show 4; the 1 between
    // them makes the box change before the second.
    const std::vector<std::pair<QString, QString>> answers = {
        {"1", "1"}, {"0", processors}, {"1", "1"}, {larger, processors}};
    for (const auto& [stored, shown] : answers) {
        // Keeps the loop below to the reports caused by this answer.
        reports.clear();
        Q_EMIT adapter->updateProperty(key, stored);
        EXPECT_EQ(cores()->currentText(), shown) << stored.toStdString();
        // Having no report is accepted, but one that comes must carry the stored value: with 4
        // processors, an answer of 0 may not be reported as 4.
        for (const Report& report : reports)
            EXPECT_EQ(report, Report(key, stored)) << stored.toStdString();
    }
}

// The display is limited to the processors present while the file keeps its number: with 4
// processors a stored 5 shows as 4 and is saved as 5.
TEST_F(ImagePageTest, ACoreCountAboveTheProcessorsPresentIsKept)
{
    const QByteArray line = "Qxreceiver.Decoder.ThreadPoolSize=" +
                            QByteArray::number(ConfigApp::ReceiverImagePage::processorCount() + 1) + "\n";
    open(line);
    EXPECT_EQ(cores()->currentText().toInt(), ConfigApp::ReceiverImagePage::processorCount());
    EXPECT_EQ(saveAndRead(), line);
}

} // namespace
} // namespace QxPagesTest
