// fork/exec with everything the child needs prepared before the fork: the
// test process may have threads, so the child only calls async-signal-safe
// functions until exec.
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/files.hpp"

// Runs a program by fork and exec, gathers what it writes and reports how it ended. launch()
// builds the files, the argument list and the environment in the parent, so that after the fork
// the child has only system calls left to make. running() polls for the end and, once the child is
// reaped, keeps the result in status_; the waiting methods loop on it and release() checks status_
// before it kills. With a terminal, the waits also move arriving bytes into terminalBytes_, from
// which out() answers.
extern char** environ;

namespace site {
namespace {

// Reads errno, so call it straight after the failing call, before anything else can overwrite the
// value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// An unnamed regular file: created and unlinked at once.
int anonymousFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/site-test-XXXXXX";
    // mkostemp writes the chosen name over the six X's, so the pattern must be writable, and the
    // same string then names the file to unlink. The file lives on until its last descriptor is
    // closed, so nothing is left behind even after a crash.
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) fail("mkostemp " + pattern);
    ::unlink(pattern.c_str());
    return fd;
}

// "TZ=UTC" gives "TZ"; an entry without "=" is taken whole, because find() then returns npos.
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The inherited environment with `extra` laid over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        // Only names are compared: an extra "TZ=UTC" drops an inherited "TZ=CET" and is itself
        // appended after the loop.
        for (const auto& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into `texts`, which must outlive it and stay unchanged. execve finds the end
// of the list by the closing null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (auto& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

// Resetting to -1 makes a second call harmless, which release() relies on when it runs for an
// assignment and again in the destructor.
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The waits here do not ask for stopped children, so a status that is no exit is a death by
// signal.
ExitStatus decode(int wstatus) {
    if (WIFEXITED(wstatus)) return ExitStatus::ofCode(WEXITSTATUS(wstatus));
    return ExitStatus::ofSignal(WTERMSIG(wstatus));
}

}  // namespace

std::string describe(const ExitStatus& status) {
    if (status.exited) return "exit status " + std::to_string(status.code);
    return std::string("signal ") + std::to_string(status.signal) + " (" +
           ::strsignal(status.signal) + ")";
}

ChildProcess ChildProcess::launch(const std::string& path, const LaunchOptions& options) {
    ChildProcess child;
    // Stored in `child` at once, so that its destructor closes the file if a later step throws.
    child.errFile_ = anonymousFile();

    int childOut = -1;  // the descriptor that becomes the child's standard output
    switch (options.out) {
        case Stdout::File:
            child.outFile_ = anonymousFile();
            childOut = child.outFile_;
            break;
        case Stdout::Terminal: {
            int master = -1;
            int slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
            // Without raw mode the terminal would turn each "\n" into "\r\n". It is set before the
            // fork, so it holds from the child's first byte.
            termios raw{};
            ::tcgetattr(slave, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            // The master is non-blocking because drainTerminal() reads until nothing is left; a
            // blocking read would hang there.
            child.terminal_ = master;
            childOut = slave;
            break;
        }
        case Stdout::PipeNoReader: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
            ::close(ends[0]);
            // No reader is left, so a write raises SIGPIPE, which ends the child unless the
            // program changes the default action restored below.
            childOut = ends[1];
            break;
        }
    }

    std::vector<std::string> argvText{path};
    argvText.insert(argvText.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envText = environmentWith(options.env);
    std::vector<char*> argv = pointers(argvText);
    std::vector<char*> envp = pointers(envText);
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // A test runner that dies (a timeout, a crash) must not leave a
        // server holding the port.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal is only sent for a parent that dies after prctl. If it died before, the
        // child already has another parent, and it leaves here.
        if (::getppid() != parent) ::_exit(127);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        // exec resets caught signals but keeps ignored ones ignored, hence the loop. The calls for
        // SIGKILL and SIGSTOP fail without effect, as their action cannot be changed.
        for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Standard input reads as empty. dup2 leaves its copies without close-on-exec, so 0 to 2
        // survive the exec; close_range must come after, since it closes the source descriptors
        // too.
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(childOut, 1);
        ::dup2(child.errFile_, 2);
        ::close_range(3, ~0U, 0);
        // Applied last, because a low limit could make the open and dup2 calls above fail. A
        // failure here or in execve reaches the caller as exit status 127, not as an exception
        // from launch().
        if (options.descriptorLimit && ::setrlimit(RLIMIT_NOFILE, &*options.descriptorLimit) != 0) {
            ::_exit(127);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    child.pid_ = pid;
    // While the parent held the slave, the master would never report that the child's side is
    // closed. For a file, childOut is outFile_ itself, which out() still needs.
    if (options.out != Stdout::File) ::close(childOut);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        // The source is left with pid -1 and no descriptors, so its destructor neither kills the
        // moved child nor closes its files.
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        outFile_ = std::exchange(other.outFile_, -1);
        errFile_ = std::exchange(other.errFile_, -1);
        terminal_ = std::exchange(other.terminal_, -1);
        terminalBytes_ = std::move(other.terminalBytes_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
    // Once reaped, the pid may belong to another process, so a kept status rules out the kill.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int wstatus = 0;
        while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    closeIfOpen(outFile_);
    closeIfOpen(errFile_);
    closeIfOpen(terminal_);
}

bool ChildProcess::running() {
    if (status_ || pid_ <= 0) return false;
    int wstatus = 0;
    pid_t r = ::waitpid(pid_, &wstatus, WNOHANG);
    if (r == pid_) {
        status_ = decode(wstatus);
        return false;
    }
    return true;
}

std::optional<ExitStatus> ChildProcess::waitExit(milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        // Checked after running(), so a timeout of 0 still makes one check and returns the status
        // of a child that has ended.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // Keep the terminal drained so that a chatty child never blocks on it.
        if (terminal_ >= 0) {
            drainTerminal(milliseconds(5));
        } else {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    return status_;
}

ExitStatus ChildProcess::stop(int signal, milliseconds timeout) {
    if (running()) ::kill(pid_, signal);
    if (auto status = waitExit(timeout)) return *status;
    ::kill(pid_, SIGKILL);
    return *waitExit(milliseconds(60000));
}

void ChildProcess::drainTerminal(milliseconds wait) {
    if (terminal_ < 0) return;
    pollfd p{terminal_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(terminal_, buffer, sizeof buffer);
        if (n > 0) {
            terminalBytes_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // EAGAIN: nothing more for now; EIO: every slave descriptor is closed.
        return;
    }
}

std::string ChildProcess::out() {
    if (terminal_ >= 0) {
        drainTerminal(milliseconds(0));
        return terminalBytes_;
    }
    return wire::readWholeFile(outFile_);
}

std::string ChildProcess::err() { return wire::readWholeFile(errFile_); }

bool ChildProcess::waitForOut(std::string_view needle, milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Sampled before the output is read: text written just before the end is still found,
        // since the last search comes after the child was seen to be gone.
        bool alive = running();
        if (out().find(needle) != std::string::npos) return true;
        if (!alive || std::chrono::steady_clock::now() >= deadline) return false;
        if (terminal_ >= 0) {
            drainTerminal(milliseconds(5));
        } else {
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
}

}  // namespace site
