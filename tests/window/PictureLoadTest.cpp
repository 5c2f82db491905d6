#include "Pictures.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>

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

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer an allocation the system refuses ends the program
// unless it is allowed to fail as it would without the sanitizer.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

// Kilobytes of data memory this process has now (VmData).
rlim_t dataKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmData:"))
            return std::stoul(line.substr(7));
    return 0;
}

// A resource made scarce for the loading, and given back after it.
struct Scarcity {
    const char* name;
    int resource;
    // The scarce limit, worked out in the child process.
    rlim_t (*scarceLimit)();
    bool asUnprivilegedUser;
    const char* errorStart;
};

void PrintTo(const Scarcity& scarcity, std::ostream* out)
{
    *out << scarcity.name;
}

const Scarcity scarcities[] = {
    // 16 MB more than it has: less than the frames' 35 MB block.
    { "NoMemoryForTheFrames", RLIMIT_DATA, [] { return (dataKilobytes() + 16 * 1024) * 1024; }, false,
        "not enough memory for the decoded pictures" },
    // This process and one decoding thread: with two decoders or more the
    // second cannot start while the first runs; with one, that one cannot.
    { "NoThreadForADecoder", RLIMIT_NPROC, [] { return rlim_t { decodingWorkerCount(24) >= 2 ? 2u : 1u }; }, true,
        "no thread could be started to decode the pictures: " },
};

class ScarceLoading : public testing::TestWithParam<Scarcity> { };

// Runs the loading in a child process with the resource scarce; returns the
// loading's error, or why the child failed.
std::string loadInChild(const Scarcity& scarcity, int& childStatus)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    // The child exits through exit(): nothing of ours may be left to flush twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (scarcity.asUnprivilegedUser && geteuid() == 0) {
            // Root is not held to a process limit.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            // A process that changed its user is dumpable only as the system
            // says (fs.suid_dumpable): at 2 the leak checker, which must
            // attach to its threads, could not, and would fail the child.
            if (prctl(PR_SET_DUMPABLE, 1) != 0)
                _exit(3);
        }
        rlimit original {};
        getrlimit(scarcity.resource, &original);
        rlimit scarce = original;
        scarce.rlim_cur = scarcity.scarceLimit();
        if (setrlimit(scarcity.resource, &scarce) != 0)
            _exit(4);
        std::string error;
        try {
            PictureLoading loading;
            error = loading.finish().error;
        } catch (const std::exception& thrown) {
            // Not back into the test framework, which would go on in the child.
            error = std::string("threw ") + thrown.what();
        }
        setrlimit(scarcity.resource, &original);
        if (write(fds[1], error.data(), error.size()) != static_cast<ssize_t>(error.size()))
            _exit(5);
        close(fds[1]);
        // Not _exit: the leak checker, where there is one, runs at exit.
        std::exit(error.starts_with("threw ") ? 6 : 0);
    }
    close(fds[1]);
    std::string error;
    char buffer[512];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    waitpid(child, &childStatus, 0);
    return error;
}

}

// With no memory or thread for the frames the loading gives its error to the
// caller, who reports it; it neither throws nor ends the program, and the
// threads it started are joined and nothing leaks.
TEST_P(ScarceLoading, GivesItsErrorAndEndsCleanly)
{
    int status = 0;
    const std::string error = loadInChild(GetParam(), status);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(error.starts_with(GetParam().errorStart)) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScarceLoading, testing::ValuesIn(scarcities),
    [](const testing::TestParamInfo<Scarcity>& info) { return std::string(info.param.name); });
