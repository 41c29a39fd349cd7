// The few socket calls whose flags differ between POSIX systems, in one place: every socket of
// the components is non-blocking and closed on exec, and a send to a peer that has gone raises
// no SIGPIPE.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace posix_socket {

// A new IPv4 stream socket; -1 with errno set when the system has none to give.
int openStream();
// The next connection waiting on a listening socket; -1 with errno set when there is none.
int acceptStream(int listening);
// Sends without blocking and without SIGPIPE; the result and errno of send().
ssize_t send(int descriptor, const char* data, std::size_t size);

} // namespace posix_socket
