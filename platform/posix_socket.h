// The few socket calls whose flags differ between POSIX systems, in one place: every socket of
// the components is non-blocking and closed on exec, and a send to a peer that has gone raises
// no SIGPIPE.
#pragma once

#include <cstddef>
#include <sys/types.h>

struct iovec;

namespace posix_socket {

// A new IPv4 stream socket; -1 with errno set when the system has none to give.
int openStream();
// The next connection waiting on a listening socket; -1 with errno set when there is none.
int acceptStream(int listening);
// Sends the pieces in order in one call, without blocking and without SIGPIPE; the result and
// errno of sendmsg().
ssize_t sendPieces(int descriptor, const iovec* pieces, int count);

} // namespace posix_socket
