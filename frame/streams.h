// Frame-internal: what the end of a run needs from the streams.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace kestra::detail {

// The frame's reads and writes on descriptors.  Interrupted calls are
// retried; a nonblocking descriptor's EAGAIN is waited out in poll; a write
// goes on until every byte is taken.
ssize_t read_some(int fd, char* p, std::size_t n); // as read(): -1 on failure, 0 at the end
bool write_all(int fd, const char* p, std::size_t n);
// True once fd is ready for events (POLLIN or POLLOUT) within timeout_ms
// (-1: no limit).
bool wait_until_ready(int fd, short events, int timeout_ms);

void open_standard_streams();
// Sends everything standard output holds; false when a write has failed.
bool finish_output();

} // namespace kestra::detail
