// A program under test, run as a child process: its standard output goes to
// a regular file, a pseudo-terminal or a pipe whose reader has already gone;
// its standard error always goes to a file. The child starts with every
// signal at its default action and none blocked, whatever the test runner
// inherited, with the extra environment entries and the descriptor limit
// that the caller gives.
// A child still running when its handle dies is killed and reaped.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace site {

using std::chrono::milliseconds;

// How a child ended.
struct ExitStatus {
    bool exited = false;  // by exit(): `code` holds its status
    int code = -1;
    int signal = 0;  // by this signal

    static ExitStatus ofCode(int code) { return {true, code, 0}; }
    static ExitStatus ofSignal(int signal) { return {false, -1, signal}; }
    bool operator==(const ExitStatus&) const = default;
};

std::string describe(const ExitStatus& status);

enum class Stdout {
    File,         // a regular file: not a terminal
    Terminal,     // the slave of a pseudo-terminal in raw mode, so bytes arrive unchanged
    PipeNoReader  // the write end of a pipe whose read end is closed
};

struct LaunchOptions {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // "NAME=value": added, or replacing the inherited value
    Stdout out = Stdout::File;
    std::optional<rlimit> descriptorLimit;  // RLIMIT_NOFILE of the child; unset: inherited
};

class ChildProcess {
public:
    // Starts `path`; throws std::runtime_error when the process cannot be made.
    static ChildProcess launch(const std::string& path, const LaunchOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // False once the child has ended (its status is then kept).
    bool running();

    // The exit status, once the child has ended within `timeout`.
    std::optional<ExitStatus> waitExit(milliseconds timeout);

    // Sends `signal` and waits for the end; kills the child when it outlives
    // `timeout` (the status then shows SIGKILL).
    ExitStatus stop(int signal, milliseconds timeout);

    // Everything the child has written so far.
    std::string out();
    std::string err();

    // Waits until standard output holds `needle`, or the child ends, or the
    // time is up.
    bool waitForOut(std::string_view needle, milliseconds timeout);

private:
    ChildProcess() = default;
    void release();
    void drainTerminal(milliseconds wait);

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    int outFile_ = -1;  // Stdout::File: the parent's descriptor of the file
    int errFile_ = -1;
    int terminal_ = -1;  // Stdout::Terminal: the master side
    std::string terminalBytes_;
};

}  // namespace site
