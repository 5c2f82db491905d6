/*
 * Starts and watches helper processes for the end-to-end tests. ChildProcess forks and execs a
 * program with a merged environment, reaps it without blocking, and ends it when destroyed. Once
 * reaped, it keeps the exit status, so running() and waitForExit() give the same answer on every
 * later call. Free functions read a process's CPU time and children from /proc, pick the viewer
 * binary, poll for a condition or a path, and make temporary folders and copies with widened
 * permissions.
 */
#include "Processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, int keepOpenFd, int errorFd)
{
    std::vector<std::string> argumentStrings { program };
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers into argumentStrings stay valid until exec, because the strings live in this
    // frame, which fork copies.
    for (std::string& argument : argumentStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Everything the child needs is made before the fork: the test process
    // may have threads, and the child must not allocate.
    std::vector<std::string> environmentStrings;
    // Only entries holding '=' are added. A bare name only removes that variable from the
    // inherited environment.
    for (const std::string& added : environment) {
        if (added.find('=') != std::string::npos)
            environmentStrings.push_back(added);
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        const std::string name = setting.substr(0, setting.find('=') + 1);
        bool replaced = false;
        for (const std::string& added : environment)
            replaced = replaced || added.starts_with(name) || added + '=' == name;
        if (!replaced)
            environmentStrings.push_back(setting);
    }
    std::vector<char*> envp;
    for (std::string& setting : environmentStrings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);

    // Taken before the fork so the recorded start never comes after the child's real start.
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Ends with the test process, however that ends: an X server left
        // behind would hold the test's output open.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (errorFd >= 0)
            dup2(errorFd, STDERR_FILENO);
        // Leaves stdin, stdout, stderr and keepOpenFd as the only descriptors from the test
        // process below 256.
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepOpenFd)
                close(fd);
        }
        // execvpe searches PATH for the program. Status 127 below reports that the exec itself
        // failed.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    // Asked first, so that an X server removes its lock and socket files.
    if (running()) {
        kill(pid_, SIGTERM);
        // A child that ignores SIGTERM for 3 seconds is killed and then reaped with a blocking
        // wait.
        if (!waitForExit(std::chrono::seconds(3))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

bool ChildProcess::running()
{
    // A child already reaped cannot be waited for again, so the cached status answers.
    if (status_)
        return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // Any result other than the child's pid, including 0 for a child still running, counts as
    // running.
    if (done != pid_)
        return true;
    // A normal exit gives its status; death by signal gives the negated signal number, for example
    // -15 for SIGTERM.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // Polls every 5 ms. A child that ends just before the deadline can still be missed for up to
    // one interval.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::optional<std::chrono::milliseconds> cpuTime(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // The name in parentheses may hold spaces; the fields after it are
    // numbered from the state, field 3: utime is field 14, stime 15.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the space after it, so the first field read is the state.
    std::istringstream fields(line.substr(nameEnd + 2));
    std::string field;
    unsigned long long userTicks = 0, systemTicks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14)
            userTicks = std::stoull(field);
        else if (number == 15)
            systemTicks = std::stoull(field);
    }
    // Fewer than 15 fields leave the stream failed, giving no result.
    if (!fields)
        return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    // Example: 150 user and 50 system ticks at 100 ticks a second make 2000 ms.
    return std::chrono::milliseconds((userTicks + systemTicks) * 1000 / static_cast<unsigned long long>(ticksPerSecond));
}

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    // Lists the children recorded for the process's main thread; a missing file gives an empty
    // list.
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; list >> child;)
        children.push_back(child);
    return children;
}

std::string viewerUnderTest()
{
    const char* chosen = std::getenv("JOINT_VIEWER");
    // An empty JOINT_VIEWER counts as unset.
    return chosen != nullptr && *chosen != '\0' ? chosen : VIEWER_PATH;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix)
    : path_(prefix + "XXXXXX")
{
    // mkdtemp fills in the six X characters in place, which is why path_ is passed as writable
    // data.
    if (mkdtemp(path_.data()) == nullptr)
        throw std::runtime_error("cannot make a folder " + path_ + ": " + std::strerror(errno));
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Errors are ignored so a destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before any sleep, so one already true returns at once, even with a
    // zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool waitForPath(const std::string& path, std::chrono::milliseconds timeout)
{
    return waitFor([&path] { return std::filesystem::exists(path); }, timeout);
}

std::string copyOpenToAll(const std::string& file, const std::string& copy)
{
    namespace fs = std::filesystem;
    // With default options this throws if copy already exists.
    fs::copy_file(file, copy);
    // Only the owner's execute bit of the source decides whether the copy gets execute rights for
    // everyone.
    const bool runnable = (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::perms open = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    if (runnable)
        open |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(copy, open);
    return copy;
}
