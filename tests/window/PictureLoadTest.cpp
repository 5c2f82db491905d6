#include "Pictures.h"

#include <gtest/gtest.h>

#include <sched.h>

TEST(EmbeddedPictures, AllTwentyFiveDecodeAtTheirSizesInCompactForm)
{
    const LoadedPictures pictures = loadEmbeddedPictures();
    ASSERT_TRUE(pictures) << pictures.error;
    EXPECT_EQ(QSize(223, 63), pictures.images[0].size());
    for (int i = 1; i < 25; ++i)
        EXPECT_EQ(QSize(800, 600), pictures.images[i].size()) << "picture " << i;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(QImage::Format_RGB888, pictures.images[i].format()) << "picture " << i;
    // Every frame differs from the one before it: no holder got another's file.
    for (int i = 2; i < 25; ++i)
        EXPECT_NE(pictures.images[i - 1], pictures.images[i]) << "pictures " << i - 1 << " and " << i;
}

namespace {

// Restricts this thread to the first `count` CPUs it may run on now, and
// gives it back its whole mask when it goes.
class AffinityGuard {
public:
    AffinityGuard() { sched_getaffinity(0, sizeof original_, &original_); }
    ~AffinityGuard() { sched_setaffinity(0, sizeof original_, &original_); }
    int available() const { return CPU_COUNT(&original_); }
    bool restrictTo(int count) const
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&set) < count; ++cpu)
            if (CPU_ISSET(cpu, &original_))
                CPU_SET(cpu, &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }

private:
    cpu_set_t original_;
};

}

// Under taskset or a container's CPU set the frames decode on as many threads
// as there are CPUs to run them, not as many as the machine has.
TEST(EmbeddedPictures, DecodeOnOneThreadForEachCpuOfTheAffinityMask)
{
    const AffinityGuard affinity;
    if (affinity.available() < 2)
        GTEST_SKIP() << "needs two CPUs in the affinity mask";
    const LoadedPictures onAll = loadEmbeddedPictures();
    ASSERT_TRUE(onAll) << onAll.error;

    ASSERT_TRUE(affinity.restrictTo(1));
    EXPECT_EQ(1u, decodingWorkerCount(24));
    ASSERT_TRUE(affinity.restrictTo(2));
    EXPECT_EQ(2u, decodingWorkerCount(24));
    EXPECT_EQ(1u, decodingWorkerCount(1));
    // Split between two threads, every picture is decoded, to the same pixels.
    const LoadedPictures onTwo = loadEmbeddedPictures();
    ASSERT_TRUE(onTwo) << onTwo.error;
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(onAll.images[i], onTwo.images[i]) << "picture " << i;
}
