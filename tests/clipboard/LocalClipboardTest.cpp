// The local desktop's clipboard end on the model clipboard through the real
// hook library: formats of the other end offered locally through the filter,
// local copies announced, local data read for the other end, and pastes of
// the other end's data with their checks, bound and stop.
#include "clipboard/LocalClipboardFixture.h"

#include <climits>
#include <cstdint>
#include <thread>

namespace ClipboardTesting {
namespace {

using LocalFormats = std::vector<uint32_t>;
using KvrClipboard::ClipboardData;

class LocalClipboardTest : public LocalClipboardFixture
{
};

TEST_F(LocalClipboardTest, OffersTheFilteredFormatsInTheirOrder)
{
    m_end->setFilter("|1|13|HTML Format|");
    m_end->update({"1", "7", "13", "HTML Format", "HTML Format2"});
    EXPECT_EQ((LocalFormats{1, 13, registered("HTML Format")}), model()->formats());
    const HWND owner = model()->owner();
    EXPECT_NE(nullptr, owner);

    // A filter that accepts nothing leaves the clipboard empty, and ours.
    m_end->setFilter("|1");
    m_end->update({"1", "13"});
    EXPECT_EQ(LocalFormats{}, model()->formats());
    EXPECT_EQ(owner, model()->owner());
}

TEST_F(LocalClipboardTest, AFilterOverItsMatchingBudgetOffersNothingUntilTheNextFilter)
{
    // Forty "a" and a "!" make the group of one or two "a" backtrack
    // without end.
    std::vector<std::string> offered = {"aa"};
    for (int i = 0; i < 100; ++i)
        offered.push_back(std::string(40, 'a') + "!" + std::to_string(i));
    m_end->setFilter("|(a|aa)+$|");
    m_end->update(offered);
    EXPECT_EQ(LocalFormats{}, model()->formats());
    m_end->update(offered);
    m_end->update({"aa"});
    EXPECT_EQ(LocalFormats{}, model()->formats());
    EXPECT_EQ(1u, m_log.count("over its matching budget"));

    m_end->setFilter("|aa|");
    m_end->update(offered);
    EXPECT_EQ(LocalFormats{registered("aa")}, model()->formats());
}

TEST_F(LocalClipboardTest, ANameIsANumberOnlyWhenItIsAllDigits)
{
    m_end->update({"", "4294967296", "0", std::string(65536, 'x'), "2D Shape", "13"});
    EXPECT_EQ((LocalFormats{registered("2D Shape"), 13}), model()->formats());
}

TEST_F(LocalClipboardTest, AnnouncesAnotherProgramsCopyOnceAndItsOwnOffersNever)
{
    m_end->update({"13"});
    // The offer waited for the listener, which told what the clipboard held
    // as it began to watch (what an earlier test left on the shared model),
    // maybe before the recorder listened.
    const size_t before = m_recorder->updates().size();
    ASSERT_LE(before, 1u);
    ASSERT_TRUE(
        model()->copyByOtherProgram({{13, bytes("a\0\0\0")}, {registered("HTML Format"), bytes("<b>")}}));
    ASSERT_TRUE(m_recorder->waitForUpdates(before + 1));
    ASSERT_TRUE(model()->copyByOtherProgram({{1, bytes("b")}}));
    ASSERT_TRUE(m_recorder->waitForUpdates(before + 2));
    const auto updates = m_recorder->updates();
    ASSERT_EQ(before + 2, updates.size());
    EXPECT_EQ((std::vector<std::string>{"13", "HTML Format"}), updates[before]);
    EXPECT_EQ((std::vector<std::string>{"1"}), updates[before + 1]);
}

TEST_F(LocalClipboardTest, ReadsLocalDataForTheOtherEnd)
{
    const Bytes text = bytes("local text");
    ASSERT_TRUE(model()->copyByOtherProgram({{1, text}}));
    m_end->render("1");
    m_end->render("8");          // not on the clipboard: answered empty
    m_end->render("4294967296"); // no local number: not answered
    m_end->render("1");
    ASSERT_TRUE(m_recorder->waitForRecords(3));
    const auto records = m_recorder->records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(text, records[0].data);
    EXPECT_EQ(static_cast<int>(text.size()), records[0].size);
    EXPECT_EQ(0, records[0].remaining);
    EXPECT_EQ(0, records[1].size);
    EXPECT_TRUE(records[1].data.empty());
    EXPECT_EQ(text, records[2].data);
}

struct PiecesCase
{
    const char* name;
    std::vector<ClipboardData> pieces;
    std::optional<Bytes> pasted;
};

void PrintTo(const PiecesCase& c, std::ostream* os)
{
    *os << c.name;
}

Bytes localCpbFilled(size_t size, uint8_t first)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(first + i);
    return data;
}

ClipboardData localCpbRecord(int size, const Bytes& data, int remaining)
{
    ClipboardData r;
    r.size = size;
    r.data = data;
    r.remaining = remaining;
    return r;
}

class LocalClipboardPiecesTest : public LocalClipboardFixture,
                                 public ::testing::WithParamInterface<PiecesCase>
{
};

TEST_P(LocalClipboardPiecesTest, PasteGetsOnlyPiecesThatAddUp)
{
    m_end->update({"13"});
    auto paste = pasteByOtherProgram(13);
    ASSERT_TRUE(m_recorder->waitForRenders(1));
    EXPECT_EQ(std::vector<std::string>{"13"}, m_recorder->renders());
    for (const ClipboardData& p : GetParam().pieces)
        m_end->setData(p);
    EXPECT_EQ(GetParam().pasted, outcome(paste));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, LocalClipboardPiecesTest,
    ::testing::Values(
        PiecesCase{"ThreePieces",
                   {localCpbRecord(10, localCpbFilled(10, 0), 15),
                    localCpbRecord(10, localCpbFilled(10, 10), 5),
                    localCpbRecord(5, localCpbFilled(5, 20), 0)},
                   localCpbFilled(25, 0)},
        PiecesCase{"OneRecord", {localCpbRecord(5, localCpbFilled(5, 1), 0)}, localCpbFilled(5, 1)},
        PiecesCase{
            "ShortOfTheTotal",
            {localCpbRecord(10, localCpbFilled(10, 0), 15), localCpbRecord(10, localCpbFilled(10, 10), 0)},
            std::nullopt},
        PiecesCase{
            "PastTheTotal",
            {localCpbRecord(10, localCpbFilled(10, 0), 5), localCpbRecord(10, localCpbFilled(10, 10), 0)},
            std::nullopt},
        PiecesCase{"SizeAboveTheBytes", {localCpbRecord(10, localCpbFilled(9, 0), 0)}, std::nullopt},
        PiecesCase{"SizeBelowTheBytes", {localCpbRecord(8, localCpbFilled(9, 0), 0)}, std::nullopt},
        PiecesCase{"NegativeSize", {localCpbRecord(-1, Bytes(), 0)}, std::nullopt},
        PiecesCase{"NegativeCountsThatAddUp",
                   {localCpbRecord(3, localCpbFilled(3, 0), -1), localCpbRecord(-1, Bytes(), 0)},
                   std::nullopt},
        PiecesCase{"LaterPieceLiesAboutItsSize",
                   {localCpbRecord(4, localCpbFilled(4, 0), 4), localCpbRecord(4, localCpbFilled(8, 4), 0)},
                   std::nullopt},
        PiecesCase{
            "TotalPastTheCap",
            {localCpbRecord(1, localCpbFilled(1, 0), INT32_MAX), localCpbRecord(1, localCpbFilled(1, 1), 0)},
            std::nullopt},
        PiecesCase{"SumOverflows32Bits",
                   {localCpbRecord(16, localCpbFilled(16, 0), INT32_MAX - 8),
                    localCpbRecord(16, localCpbFilled(16, 16), 0)},
                   std::nullopt}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

TEST_F(LocalClipboardTest, AnAnswerInsideTheRenderRequestIsKept)
{
    const Bytes text = bytes("fast answer");
    m_recorder->onRender([&](const std::string&) { m_end->setData(piece(text, 0)); });
    m_end->update({"13"});
    auto paste = pasteByOtherProgram(13);
    EXPECT_EQ(std::optional<Bytes>(text), outcome(paste));
    // What was handed over stays: a second paste asks the other end nothing.
    auto again = pasteByOtherProgram(13);
    EXPECT_EQ(std::optional<Bytes>(text), outcome(again));
    EXPECT_EQ(1u, m_recorder->renders().size());
}

TEST_F(LocalClipboardTest, APasteWithoutAnswerEndsAtTheBoundAndALateAnswerIsDropped)
{
    KvrClipboard::WinLocalCpb::setPasteWait(std::chrono::milliseconds(200));
    m_end->update({"13"});
    auto silent = pasteByOtherProgram(13);
    EXPECT_EQ(std::nullopt, outcome(silent));
    EXPECT_EQ(
        1u,
        m_log.count("WARN  - WinLocalCpb::LocalCpbThread::WindowProc: no data for format 13 within 200 ms"));

    // The answer that comes too late goes nowhere; the next paste gets its own.
    m_end->setData(piece(bytes("late"), 0));
    const Bytes fresh = bytes("fresh");
    m_recorder->onRender([&](const std::string&) { m_end->setData(piece(fresh, 0)); });
    auto next = pasteByOtherProgram(13);
    EXPECT_EQ(std::optional<Bytes>(fresh), outcome(next));
}

TEST_F(LocalClipboardTest, StopEndsAWaitingPasteAndWithdrawsTheOffers)
{
    KvrClipboard::WinLocalCpb::setPasteWait(std::chrono::hours(1));
    m_end->update({"13", "1"});
    auto paste = pasteByOtherProgram(13);
    ASSERT_TRUE(m_recorder->waitForRenders(1));
    // Half of the data has come when the end stops: the paste gets nothing.
    m_end->setData(piece(bytes("half"), 4));
    m_end->stop();
    EXPECT_EQ(std::nullopt, outcome(paste));
    EXPECT_EQ(LocalFormats{}, model()->formats());
}

TEST_F(LocalClipboardTest, BothDirectionsAtOnce)
{
    constexpr int kRounds = 8;
    constexpr int kPieces = 32;
    constexpr size_t kPieceSize = 1024;
    constexpr int kRendersPerRound = 4;
    const Bytes whole = localCpbFilled(kPieces * kPieceSize, 3);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        m_end->update({"13"});
        auto paste = pasteByOtherProgram(13);
        // The other end answers piece by piece from its own thread while it
        // also asks for local data.
        std::thread feeder([&] {
            if (m_recorder->waitForRenders(static_cast<size_t>(round) + 1)) {
                for (int i = 0; i < kPieces; ++i) {
                    const auto from = whole.begin() + static_cast<std::ptrdiff_t>(i * kPieceSize);
                    m_end->setData(
                        piece(Bytes(from, from + kPieceSize), static_cast<int>((kPieces - 1 - i) * kPieceSize)));
                }
            }
        });
        std::thread asker([&] {
            for (int i = 0; i < kRendersPerRound; ++i)
                m_end->render("1");
        });
        feeder.join();
        asker.join();
        EXPECT_EQ(std::optional<Bytes>(whole), outcome(paste));
        // The requests for local data are answered after the paste. Their
        // reads hold the clipboard open, as another program's would, so the
        // next round's offer waits for them.
        EXPECT_TRUE(m_recorder->waitForRecords(static_cast<size_t>(round + 1) * kRendersPerRound));
    }
}

} // namespace
} // namespace ClipboardTesting
