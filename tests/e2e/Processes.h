#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A child process, killed when this object goes if it still runs.
class ChildProcess {
public:
    // Starts `program` with `arguments`, adding `environment` ("NAME=value")
    // to this process's environment; "NAME" alone removes NAME from it. The
    // child's standard error goes to `errorFd` when one is given. Throws
    // std::runtime_error on failure.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& environment = {}, int keepOpenFd = -1, int errorFd = -1);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The exit status once the process has ended by itself within `timeout`;
    // -signal if a signal ended it; nothing if it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);
    bool running();
    pid_t pid() const { return pid_; }
    // When it was started, just before it was forked.
    std::chrono::steady_clock::time_point started() const { return started_; }

private:
    pid_t pid_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::optional<int> status_;
};

// The processor time a process has used so far, user and system together;
// nothing once it has gone.
std::optional<std::chrono::milliseconds> cpuTime(pid_t pid);

// The processes `pid` started that still run.
std::vector<pid_t> childrenOf(pid_t pid);

// The program under test: the build's own, or the one JOINT_VIEWER names, to
// run these tests on another build of it.
std::string viewerUnderTest();

// A new, empty folder whose path starts with `prefix`, removed with all it
// holds when this object goes. Throws std::runtime_error if it cannot be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whether `condition` holds within `timeout`, checked every few milliseconds.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Whether `path` exists within `timeout`, looked for every few milliseconds.
bool waitForPath(const std::string& path, std::chrono::milliseconds timeout);

// Copies `file` to `copy`, readable by every user, and runnable by every user
// if it was runnable: a user a test runs a program as need not be able to
// read the build tree. Returns `copy`.
std::string copyOpenToAll(const std::string& file, const std::string& copy);
