// Options of every accepted connection, set once on the listening socket:
// Linux copies them to each socket that accept() returns, which spares four
// system calls per connection.
#pragma once

namespace ruelle::net {

// No-delay on (small writes go out at once) and TCP keep-alive with 180 s
// both before the first probe and between probes. Returns 0, or the errno
// of a failure to switch keep-alive on (the period is best effort).
int setConnectionOptions(int fd);

}  // namespace ruelle::net
