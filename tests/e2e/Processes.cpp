#include "Processes.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, int keepOpenFd, int errorFd)
{
    std::vector<std::string> argumentStrings { program };
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Everything the child needs is made before the fork: the test process
    // may have threads, and the child must not allocate.
    std::vector<std::string> environmentStrings;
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

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        if (errorFd >= 0)
            dup2(errorFd, STDERR_FILENO);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepOpenFd)
                close(fd);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    // Asked first, so that an X server removes its lock and socket files.
    if (running()) {
        kill(pid_, SIGTERM);
        if (!waitForExit(std::chrono::seconds(3))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

bool ChildProcess::running()
{
    if (status_)
        return false;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done != pid_)
        return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}
