// What every end-to-end test of the server needs: the programs under test,
// how to start one (with the sanitizer settings that make a sanitizer
// report fatal and skip the leak check of a killed server), how to know that
// it listens, and how to spot a sanitizer report in its standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "child_process.hpp"
#include "support/checks.hpp"
#include "support/client.hpp"
#include "support/requests.hpp"

namespace site {

inline constexpr std::uint16_t kPort = 8080;

// The tests of the site talk to it through the wire library.
using wire::Client;
using wire::Framing;
using wire::isCurrentDate;
using wire::Reply;
using wire::replyIs;
using wire::request;

// One request to the server on a fresh connection.
inline Reply exchange(std::string_view bytes) { return wire::exchange(kPort, bytes); }
// "GET <target>" on a fresh connection.
inline Reply fetch(std::string_view target) { return exchange(wire::get(target)); }
// Start-up of a sanitized build on a loaded machine can take a while.
inline constexpr milliseconds kStartTimeout{30000};
inline constexpr milliseconds kStopTimeout{10000};

// The options for a program under test, standard output of the given kind.
LaunchOptions underTest(Stdout out = Stdout::File);

// Starts the program, throwing when it cannot be started.
ChildProcess startProgram(const std::string& path, const LaunchOptions& options = underTest());

// True when 127.0.0.1:`port` accepts a connection.
bool acceptsConnections(std::uint16_t port = kPort);

// Waits until the child accepts connections on the port; false when it ends
// first or the time is up.
bool waitUntilListening(ChildProcess& child, milliseconds timeout = kStartTimeout);

// The first line of a sanitizer report in `text`, or the empty text.
std::string sanitizerReport(std::string_view text);

// Whether this host can make an IPv6 socket (the server then listens on [::]).
bool hostHasIpv6();
// The listener's own address as the started line shows it: the IPv6
// wildcard where the host has IPv6, else the IPv4 one.
std::string listenAddress();

// The program of that name on PATH; empty when there is none.
std::string programOnPath(const std::string& name);

// strace, where it is installed and may trace here (a container may refuse
// ptrace).
struct Strace {
    std::string path;  // empty: not usable
    std::string why;   // why not
};
const Strace& usableStrace();

// Whether this host's loopback has the IPv6 address ::1, so that a client on
// it can reach a server listening on [::].
bool hostHasIpv6Loopback();

}  // namespace site
