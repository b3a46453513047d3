/*
 * Checks the life of a media from creation to its last usage: header layout, buffers, usage count,
 * and the report of media still outstanding. A media starts with one usage, further ones are added
 * with _mediaBeginUsage, and the endMediaUsage call that ends the last one returns true and takes
 * the media off the report. The fixture demands an empty report after each test, so a test body
 * has to end the usages it holds. Error texts are compared through a helper that turns thrown
 * strings into return values.
 */
#include "muvra/Media.h"
#include "muvra/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Muvra::Media;

struct VideoMedia : Media
{
    // The base class is told the size of the whole derived object. The default of one buffer lets
    // createMedia be called without arguments.
    explicit VideoMedia(uint32_t buffers = 1) : Media("Video", sizeof(VideoMedia), buffers) {}
    int32_t frameNumber = 0;
};
static_assert(Muvra::isMediaKind<VideoMedia>, "VideoMedia must be a media kind");
static_assert(!Muvra::isMediaKind<std::string>, "unrelated types are no media kinds");
// The header test below relies on this size when it adds 16 bytes per buffer entry.
static_assert(sizeof(Muvra::MediaHeader::Buffer) == 16, "pointer-sized buffer table entries");

Media* newMedia(const char* type, uint32_t buffers)
{
    return Muvra::createMedia<Media>(type, uint32_t(sizeof(Media)), buffers);
}

std::string mediaThrownText(const std::function<void()>& call)
{
    // Both string types are caught, and the prefix keeps them apart, so a comparison also pins
    // down which type was thrown. Other exceptions pass through to the test framework.
    try {
        call();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return std::string("C string: ") + text;
    }
    return "(nothing thrown)";
}

class MediaTest : public ::testing::Test
{
protected:
    // A forgotten endMediaUsage fails here, in the test that caused it, rather than in a later
    // one.
    void TearDown() override { EXPECT_EQ(Muvra::outstandingMedia2string(), ""); }
};

TEST_F(MediaTest, HeaderHoldsEveryBufferEntry)
{
    for (uint32_t count : {0u, 1u, 4u, 6u}) {
        Media* media = newMedia("Image_Raw", count);
        EXPECT_EQ(media->getBufferCount(), count);
        // The entries are part of the header block: 4 buffers make it 64 bytes larger than the
        // bare MediaHeader. A count of 0 leaves no table at all.
        EXPECT_EQ(media->getHeader()->blockSize, sizeof(Muvra::MediaHeader) + count * 16);
        EXPECT_STREQ(media->getType(), "Image_Raw");
        EXPECT_EQ(media->getUsageCount(), 1);
        uint32_t buffers = 0;
        for (uint32_t i = 0; i < count; ++i) {
            media->allocBuffer(i, 100 + i);
            buffers += 100 + i;
        }
        // The total is header block, media object and buffer bytes. For 4 buffers the last part is
        // 100 + 101 + 102 + 103 = 406.
        EXPECT_EQ(media->getTotalSize(), media->getHeader()->blockSize + sizeof(Media) + buffers);
        // Freeing checks the guard words behind the header and every buffer.
        EXPECT_TRUE(Muvra::endMediaUsage(media));
    }
}

TEST_F(MediaTest, TypeNameMustFitItsField)
{
    // 31 characters is the longest name that is stored unchanged; 32 is the first length refused.
    const std::string longest(31, 'x');
    Media* media = newMedia(longest.c_str(), 0);
    EXPECT_EQ(media->getType(), longest);
    Muvra::endMediaUsage(media);

    // The refused creation must leave nothing on the list of outstanding media, which TearDown
    // verifies.
    const std::string tooLong(32, 'y');
    EXPECT_EQ(mediaThrownText([&] { newMedia(tooLong.c_str(), 2); }),
              "Media: Could not create a media of type " + tooLong +
                  " because the type name has 32 characters, but only 32 characters can be stored.");
}

TEST_F(MediaTest, BufferErrors)
{
    Media* media = newMedia("Video", 2);
    media->allocBuffer(0, 100);
    // Ten digits and the terminator, so the copy of 11 bytes further down stays inside the source.
    // The copy of 101 bytes would not, and must be refused before it reads anything.
    const char bytes[11] = "0123456789";
    struct Case
    {
        std::function<void()> call;
        std::string message;
    };
    // Buffer 0 holds 100 bytes, buffer 1 is never allocated and buffer 2 does not exist. The calls
    // are wrapped in lambdas so that they run inside the helper's try block.
    const Case cases[] = {
        {[&] { media->getBuffer(2); },
         "Muvra::Media::getBuffer: This Media does not have a buffer #2 (2 buffers total)."},
        {[&] { media->getBufferSize(2); },
         "Muvra::Media::getBufferSize: This Media does not have a buffer #2 (2 buffers total)."},
        {[&] { media->allocBuffer(2, 1); },
         "Muvra::Media::allocBuffer: This Media does not have a buffer #2 (2 buffers total)."},
        {[&] { media->allocBuffer(0, 1); },
         "Muvra::Media::allocBuffer: This Media already has allocated the buffer #0."},
        {[&] { media->copyToBuffer(2, bytes, 1); },
         "Muvra::Media::copyToBuffer: This Media does not have a buffer #2 (2 buffers total)."},
        {[&] { media->copyToBuffer(1, bytes, 1); },
         "Muvra::Media::copyToBuffer: The buffer 1 is still unallocated."},
        {[&] { media->copyToBuffer(0, bytes, 101); },
         "Muvra::Media::copyToBuffer: Attempting to copy more bytes than allocated: 101 > 100"},
        {[&] { media->setBufferSize(2, 1); },
         "Muvra::Media::setBufferSize: This Media does not have a buffer #2 (2 buffers total)."},
        {[&] { media->setBufferSize(1, 1); },
         "Muvra::Media::setBufferSize: The buffer 1 is still unallocated."},
        {[&] { media->setBufferSize(0, 101); },
         "Muvra::Media::setBufferSize: Attempting to increase the buffersize beyond allocated: 101 > 100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mediaThrownText(c.call), c.message);
    }
    // The refused calls must not have allocated or sized buffer 1 on the way to their errors.
    EXPECT_EQ(media->getBuffer(1), nullptr);
    EXPECT_EQ(media->getBufferSize(1), 0u);

    // Shrinking is final: the new size becomes the limit. That is why 50 is refused below although
    // 100 bytes were allocated at first.
    media->setBufferSize(0, 10);
    EXPECT_EQ(media->copyToBuffer(0, bytes, 10), media->getBuffer(0));
    EXPECT_EQ(std::memcmp(media->getBuffer(0), bytes, 10), 0);
    EXPECT_EQ(mediaThrownText([&] { media->setBufferSize(0, 50); }),
              "Muvra::Media::setBufferSize: Attempting to increase the buffersize beyond allocated: 50 > 10");
    EXPECT_EQ(mediaThrownText([&] { media->copyToBuffer(0, bytes, 11); }),
              "Muvra::Media::copyToBuffer: Attempting to copy more bytes than allocated: 11 > 10");
    Muvra::endMediaUsage(media);
}

TEST_F(MediaTest, LastUsageFreesAndUnlists)
{
    Media* media = newMedia("Video", 1);
    // The count goes from 1 to 2, so the first endMediaUsage returns false and the second returns
    // true.
    Muvra::_mediaBeginUsage(media);
    EXPECT_FALSE(media->hasSingleUsage());
    EXPECT_FALSE(Muvra::endMediaUsage(media));
    EXPECT_TRUE(media->hasSingleUsage());
    EXPECT_NE(Muvra::outstandingMedia2string(), "");
    EXPECT_TRUE(Muvra::endMediaUsage(media));

    EXPECT_EQ(mediaThrownText([] { Muvra::endMediaUsage(nullptr); }),
              "C string: Muvra::endMediaUsage: Argument was null.");
}

TEST_F(MediaTest, LeakReportCountsPerTypeInNameOrder)
{
    // Image_Raw is created third but reported first, which shows the sorting by name. The Video
    // without buffers counts like the others, giving 1 + 3 = 4.
    std::vector<Media*> media = {newMedia("Video", 1), newMedia("Video", 1), newMedia("Image_Raw", 1),
                                 newMedia("Video", 0)};
    EXPECT_EQ(Muvra::outstandingMedia2string(),
              "There are 4 outstanding media (Muvra::endMediaUsage has not been called) - if a graph is "
              "stopped, this may indicate a memory leak.\n"
              "  Image_Raw has 1 dangling handles\n"
              "  Video has 3 dangling handles\n");
    for (Media* m : media) {
        Muvra::endMediaUsage(m);
    }
}

TEST_F(MediaTest, RecycledBlockStartsWithFreshFields)
{
    VideoMedia* first = Muvra::createMedia<VideoMedia>();
    first->setTimestamp(123456789);
    first->setPriority(77);
    first->setOriginTime(5);
    first->frameNumber = 9;
    Muvra::endMediaUsage(first);

    VideoMedia* second = Muvra::createMedia<VideoMedia>();
    // The checks below mean something only if the old values were in this very memory, so a
    // different address ends the test. The freed pointer is compared but not dereferenced.
    ASSERT_EQ(second, first) << "the freed block is expected to be reused";
    EXPECT_EQ(second->getTimestamp(), 0);
    EXPECT_EQ(second->getPriority(), 0);
    EXPECT_EQ(second->getOriginTime(), second->getCreationTime());
    EXPECT_EQ(second->getUsageCount(), 1);
    EXPECT_EQ(second->frameNumber, 0);
    EXPECT_EQ(second->getBuffer(0), nullptr);
    Muvra::endMediaUsage(second);
}

TEST_F(MediaTest, ForeignMediaLeavesHeaderAndBuffersToTheirOwner)
{
    Media* media = newMedia("Video", 1);
    media->allocBuffer(0, 64);
    // Both addresses are fetched beforehand, because the media must not be used after its last
    // usage has ended.
    Muvra::MediaHeader* header = media->getHeader();
    void* buffer = media->getBuffer(0);
    media->setForeign(true);
    // A foreign media still counts as freed and leaves the report, but its header and buffer
    // blocks are not returned to the memory manager.
    EXPECT_TRUE(Muvra::endMediaUsage(media));
    // Still ours to give back; a double free would fail the guard check or ASan.
    MemoryManager::instance().free(buffer);
    MemoryManager::instance().free(header);
}

TEST_F(MediaTest, UsagesFromManyThreadsFreeExactlyOnce)
{
    constexpr int threads = 8;
    for (int round = 0; round < 200; ++round) {
        Media* media = newMedia("Video", 1);
        media->allocBuffer(0, 1500);
        // Starts at 1 because creation already holds a usage. Together that makes 8, one for each
        // thread to end.
        for (int i = 1; i < threads; ++i) {
            Muvra::_mediaBeginUsage(media);
        }
        std::atomic<int> freed{0};
        std::atomic<int> go{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                ++go;
                // Spinning until the last thread has arrived makes the threads work on the count
                // at the same time.
                while (go.load() < threads) {
                }
                // Churn on the count while the others end theirs.
                for (int k = 0; k < 50; ++k) {
                    // The thread still holds its own usage here, so the end that follows cannot be
                    // the last one. Only the call after the loop can free the media.
                    Muvra::_mediaBeginUsage(media);
                    Muvra::endMediaUsage(media);
                }
                if (Muvra::endMediaUsage(media)) {
                    ++freed;
                }
            });
        }
        for (std::thread& w : workers) {
            w.join();
        }
        ASSERT_EQ(freed.load(), 1);
    }
}

// Media stay listed after the thread that created them has ended, and leave
// the list when whichever thread ends their last usage frees them, while
// other threads create and free media of their own.
TEST_F(MediaTest, ListFollowsMediaAcrossCreatingAndFreeingThreads)
{
    constexpr int threads = 8;
    constexpr int perThread = 60;
    std::vector<Media*> made(threads * perThread);
    std::vector<std::thread> creators;
    for (int t = 0; t < threads; ++t) {
        creators.emplace_back([&made, t] {
            for (int i = 0; i < perThread; ++i) {
                // Each thread writes only its own 60 slots, so the vector needs no lock. Every
                // third media is an Image_Raw: 20 per thread, 160 for 8 threads, which leaves 320
                // Video.
                made[t * perThread + i] = newMedia(i % 3 == 0 ? "Image_Raw" : "Video", 1);
            }
        });
    }
    for (std::thread& creator : creators) {
        creator.join();
    }
    EXPECT_EQ(Muvra::outstandingMedia2string(),
              "There are 480 outstanding media (Muvra::endMediaUsage has not been called) - if a graph is "
              "stopped, this may indicate a memory leak.\n"
              "  Image_Raw has 160 dangling handles\n"
              "  Video has 320 dangling handles\n");

    // Each thread frees another creator's media, in the order they were
    // made, from the middle and from both ends of the lists.
    std::atomic<int> ready{0};
    std::vector<std::thread> freers;
    for (int t = 0; t < threads; ++t) {
        freers.emplace_back([&made, &ready, t] {
            ++ready;
            while (ready.load() < threads) {
            }
            // Thread 0 takes the media of creator 1, and thread 7 wraps round to creator 0, so
            // each range is freed by exactly one thread.
            const int from = ((t + 1) % threads) * perThread;
            for (int i = 0; i < perThread; ++i) {
                // Creating and ending a media between the frees keeps entries being added to the
                // list while others are removed.
                Media* own = newMedia("Own", 0);
                // Even steps count up from the start and odd ones down from the end: 0, 59, 1, 58
                // and so on to 29, 30. Each index is hit exactly once.
                const int k = i % 2 == 0 ? i / 2 : perThread - 1 - i / 2;
                EXPECT_TRUE(Muvra::endMediaUsage(made[from + k]));
                EXPECT_TRUE(Muvra::endMediaUsage(own));
            }
        });
    }
    for (std::thread& freer : freers) {
        freer.join();
    }
}

} // namespace
