// The server keeps nothing on disk and reads no file of its own: run under
// strace from an empty working directory that only its owner may write to,
// with every route served, it creates, changes or removes no file, and the
// only files it opens are the two the system gives it: the kernel's cap on
// the listen backlog, and the local time zone for the time in its log lines.
//
// The dynamic loader opens its cache and the shared libraries before main
// runs; the server's own part of the trace starts at its first write to
// standard output (the banner), and before it only the loader's files may
// appear. A sanitizer's runtime opens files of its own before main too (the
// thread sanitizer even makes and removes one in /tmp), so in a sanitized
// build only the part from the banner on is held to the list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

namespace site {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// What the server reads while it runs: the kernel's cap on the listen
// backlog, and (TZ being unset for the test) the local time zone.
const std::set<std::string> kReadAtRunTime = {"/proc/sys/net/core/somaxconn", "/etc/localtime"};

// Calls that create, change or remove a file or a directory.
const std::set<std::string> kChangingCalls = {
    "creat",     "mkdir",    "mkdirat",    "rmdir",       "unlink",       "unlinkat",
    "rename",    "renameat", "renameat2",  "link",        "linkat",       "symlink",
    "symlinkat", "chmod",    "fchmodat",   "chown",       "lchown",       "fchownat",
    "truncate",  "mknod",    "mknodat",    "utime",       "utimes",       "utimensat",
    "futimesat", "setxattr", "lsetxattr",  "removexattr", "lremovexattr", "mount",
    "umount2",   "chroot",   "pivot_root", "swapon",      "swapoff",      "acct"};

// An open that may write.
const std::regex kWritingOpen(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND|TMPFILE)\b)");

// The dynamic loader's own files: its preload list, its cache, and shared
// libraries.
bool isLoaderFile(const std::string& path) {
    static const std::regex kLibrary(R"(/(usr/)?lib(32|64|x32)?/(.*/)?lib[^/]*\.so(\.[0-9]+)*)");
    return path == "/etc/ld.so.preload" || path == "/etc/ld.so.cache" ||
           std::regex_match(path, kLibrary);
}

// One file call of the trace.
struct FileCall {
    std::string line;  // as strace wrote it
    std::string name;
    std::string path;  // the first path it names; empty for a descriptor's own file
    bool beforeBanner = false;
};

struct Trace {
    bool sawBanner = false;
    std::vector<FileCall> calls;
};

// Reads strace's output (-f: every line begins with the thread's id). A
// call cut by another thread's shows up as "<unfinished ...>" and later
// "<... name resumed>": its name and path are in the first part.
Trace parseTrace(const std::string& text) {
    static const std::regex kCall(R"(^\d+\s+([a-z0-9_]+)\((.*)$)");
    static const std::regex kQuoted(R"re("((?:[^"\\]|\\.)*)")re");
    Trace trace;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch call;
        if (!std::regex_match(line, call, kCall)) continue;  // resumed, signals, exits
        const std::string name = call[1];
        const std::string args = call[2];
        if (name == "write") {
            trace.sawBanner = trace.sawBanner || args.starts_with("1,");
            continue;
        }
        FileCall c{line, name, "", !trace.sawBanner};
        std::smatch quoted;
        if (std::regex_search(args, quoted, kQuoted)) c.path = quoted[1];
        trace.calls.push_back(std::move(c));
    }
    return trace;
}

bool changes(const FileCall& c) {
    if (kChangingCalls.contains(c.name)) return true;
    bool opens = c.name == "open" || c.name == "openat" || c.name == "openat2";
    return opens && std::regex_search(c.line, kWritingOpen);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh directory under TMPDIR (or /tmp), removed with what it holds when
// the test ends.
class TempDir {
public:
    explicit TempDir(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every route the server lists at /v1, a parameter given a value.
std::vector<std::string> listedRoutes() {
    static const std::regex kPath(R"re("path":"([^"]*)")re");
    static const std::regex kParameter(R"(:[^/]+)");
    const Reply listing = fetch("/v1");
    EXPECT_EQ(listing.status, 200) << listing.failure;
    std::vector<std::string> routes;
    for (std::sregex_iterator it(listing.body.begin(), listing.body.end(), kPath), end; it != end;
         ++it) {
        routes.push_back(std::regex_replace((*it)[1].str(), kParameter, "essai"));
    }
    return routes;
}

// What else a visitor may send: errors, the transport's own answers, and a
// query that makes the server write a log line (with its time).
struct OtherRequest {
    std::string request;
    int status;
};

std::vector<OtherRequest> otherRequests() {
    return {
        {request("GET", "/inconnu"), 404},
        {request("POST", "/a-propos", "Content-Length: 2\r\n") + "ok", 405},
        {request("OPTIONS", "/v1"), 204},
        {"OPTIONS * HTTP/1.1\r\nHost: test\r\n\r\n", 200},
        {request("HEAD", "/"), 405},
        {request("GET", "/a-propos/"), 200},
        {request("GET", "/v1?pretty;x"), 200},
        {"GET  / HTTP/1.1\r\nHost: test\r\n\r\n", 400},
    };
}

std::string listOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "\n  " + l;
    return text.empty() ? " none" : text;
}

TEST(FileAccess, ReadsOnlyTheBacklogCapAndTheTimeZoneAndWritesNothing) {
    const std::string strace = usableStrace().path;
    if (strace.empty()) {
        GTEST_SKIP() << usableStrace().why << ": the server's file accesses are not checked";
    }
    const std::string env = programOnPath("env");
    ASSERT_FALSE(env.empty()) << "no env on PATH";

    TempDir workDir("quorel-cwd-");
    TempDir traceDir("quorel-trace-");
    ASSERT_FALSE(workDir.path().empty() || traceDir.path().empty()) << "cannot make a directory";
    // Read-only for all but root; as root only the trace shows a write.
    fs::permissions(workDir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string tracePath = traceDir.path() + "/trace";

    // strace -D: the server is the child started here (so that it dies with
    // the test) and the tracer runs beside it; env starts it in the empty
    // directory, with no TZ.
    LaunchOptions options = underTest();
    options.args = {"-C", workDir.path(),      "-u", "TZ",      strace,       "-D", "-f",
                    "-e", "trace=%file,write", "-o", tracePath, QUOREL_BINARY};
    ChildProcess server = startProgram(env, options);
    ASSERT_TRUE(waitUntilListening(server)) << server.out() << server.err();
    ASSERT_TRUE(server.waitForOut("started on", kStartTimeout)) << server.out();
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server.pid()) + "/cwd"),
              fs::path(workDir.path()));

    const std::vector<std::string> routes = listedRoutes();
    EXPECT_GE(routes.size(), 2u) << "the listing names no route";
    for (const std::string& route : routes) {
        SCOPED_TRACE(route);
        const Reply r = fetch(route);
        EXPECT_EQ(r.status, 200) << r.failure;
    }
    for (const OtherRequest& other : otherRequests()) {
        SCOPED_TRACE(other.request);
        const Reply r = exchange(other.request);
        EXPECT_EQ(r.status, other.status) << r.failure;
    }
    EXPECT_TRUE(server.waitForOut("ruelle: ", kStopTimeout)) << "no log line was written";

    const pid_t pid = server.pid();
    EXPECT_EQ(server.stop(SIGTERM, kStopTimeout), ExitStatus::ofSignal(SIGTERM));
    // The tracer writes the end of the process last.
    const std::regex end("(^|\n)" + std::to_string(pid) + R"(\s+\+\+\+ killed by SIGTERM \+\+\+)");
    std::string text = readFile(tracePath);
    for (auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
         !std::regex_search(text, end) && std::chrono::steady_clock::now() < deadline;
         text = readFile(tracePath)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::regex_search(text, end))
        << "strace did not finish its trace; standard error: " << server.err()
        << "\nthe trace: " << text.substr(0, 2000);
    EXPECT_EQ(server.err(), "") << sanitizerReport(server.err());

    const Trace trace = parseTrace(text);
    ASSERT_TRUE(trace.sawBanner) << "no write of the banner in the trace: " << text.substr(0, 2000);
    ASSERT_FALSE(trace.calls.empty() || trace.calls.front().name != "execve")
        << "the trace does not begin with the server's start: " << text.substr(0, 2000);

    std::vector<std::string> changing, unexpected;
    std::set<std::string> readAfterBanner;
    for (const FileCall& c : trace.calls) {
        if (c.beforeBanner && kSanitized) continue;  // the sanitizer runtime's start
        if (changes(c)) changing.push_back(c.line);
        if (c.path.empty()) continue;  // a descriptor's own file (fstat): opened before
        if (!c.beforeBanner) {
            readAfterBanner.insert(c.path);
            if (!kReadAtRunTime.contains(c.path)) unexpected.push_back(c.line);
        } else if (!isLoaderFile(c.path) && !(c.name == "execve" && c.path == QUOREL_BINARY)) {
            unexpected.push_back(c.line);
        }
    }
    EXPECT_TRUE(changing.empty()) << "calls that change the file system:" << listOf(changing);
    EXPECT_TRUE(unexpected.empty()) << "files opened or looked at beyond the loader's and "
                                    << "the two read at run time:" << listOf(unexpected);
    EXPECT_EQ(readAfterBanner, kReadAtRunTime) << "the files read at run time";
    EXPECT_TRUE(fs::is_empty(workDir.path())) << "the working directory is no longer empty";
}

}  // namespace
}  // namespace site
