// The number of descriptors the process may hold. A login shell or service
// manager usually gives a soft limit of 1,024 under a much higher hard
// limit, which would stop accepting at about a thousand clients although the
// system allows many more; every connection costs one descriptor.
#pragma once

namespace ruelle::net {

// Raises the soft limit on open descriptors to the hard limit. Where that
// fails the process goes on with the limit it has.
void raiseDescriptorLimit();

}  // namespace ruelle::net
