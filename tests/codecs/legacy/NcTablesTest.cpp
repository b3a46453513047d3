// NC's quantisation tables against values computed independently in single
// precision from the table rules.
#include "codecs/legacy/NcQuantTables.h"

#include <gtest/gtest.h>

TEST(NcQuantTables, KnownEntriesAtQualities49_50_65And101)
{
    struct Case
    {
        int quality;
        int32_t entries[4][5]; // raster positions 0, 1, 9, 18, 63 of tables 0 ... 3
    };
    const Case cases[] = {
        {49,
         {{2951290, 3670016, 4440895, 10694962, 22204474},
          {2951290, 4718592, 4934328, 12477456, 44408948},
          {2951290, 2083264, 2614213, 7082757, 9803300},
          {2951290, 2777685, 2940990, 7082757, 13071066}}},
        {50,
         {{3026890, 3739099, 4524488, 10896280, 22622440},
          {3026890, 4807413, 5027209, 12712326, 45244880},
          {3026890, 2136628, 2681178, 7264187, 10054418},
          {3026890, 2848837, 3016326, 7264187, 13405892}}},
        {65,
         {{2431143, 2702859, 3270588, 7876525, 16352942},
          {2431143, 3475104, 3633987, 9189280, 32705882},
          {2431143, 1716101, 2153474, 5834463, 8075527},
          {2431143, 2288134, 2422658, 5834463, 10767370}}},
        {101,
         {{262144, 246723, 232203, 419410, 232203},
          {262144, 246723, 232203, 419410, 232203},
          {262144, 246723, 232203, 419410, 232203},
          {262144, 246723, 232203, 419410, 232203}}},
    };
    const int positions[5] = {0, 1, 9, 18, 63};
    NcQuantTables tables;
    EXPECT_EQ(tables.quality(), 65) << "built for 65 at construction";
    for (const Case& c : cases) {
        tables.build(c.quality);
        EXPECT_EQ(tables.quality(), c.quality);
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(tables.table(t)[positions[i]], c.entries[t][i])
                    << "quality " << c.quality << " table " << t << " position " << positions[i];
    }
}

TEST(NcQuantTables, Quality101IsTheWeightTableEverywhere)
{
    NcQuantTables tables;
    tables.build(101);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(tables.table(t)[i], int32_t(NcQuantTables::weight(i) * 262144.0f)) << t << " " << i;
    EXPECT_EQ(tables.table(0)[0], 262144);
    EXPECT_EQ(tables.table(3)[18], int32_t(1.59992325f * 262144.0f));
    EXPECT_EQ(tables.table(3)[63], int32_t(0.885786593f * 262144.0f));
}

TEST(NcQuantTables, EntriesStayInsideInt32ExceptAtQualityZero)
{
    // From quality 1 on every entry is positive. At quality 0 the largest
    // entries of the chroma table pass 2^31 (60 / 8 * 1.6 * 262144 * 801 at
    // position 54): they take the value the processor's conversion gives for
    // a number out of range, INT32_MIN, as they did on the Sender's side.
    NcQuantTables tables;
    for (int q = 1; q <= NcQuantTables::kMaxQuality; ++q) {
        tables.build(q);
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < 64; ++i)
                ASSERT_GT(tables.table(t)[i], 0) << "quality " << q << " table " << t << " position " << i;
    }
    tables.build(0);
    EXPECT_EQ(tables.table(1)[54], INT32_MIN);
    EXPECT_EQ(tables.table(0)[54], 1469771008);
    EXPECT_EQ(tables.table(1)[55], INT32_MIN);
    EXPECT_EQ(tables.table(1)[62], INT32_MIN);
    EXPECT_EQ(tables.table(1)[1], 222328944);
}
