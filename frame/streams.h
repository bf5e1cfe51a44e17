// Frame-internal: what the end of a run and the search over many files
// need from the streams.
#pragma once

#include "kestra/kestra.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestra::detail {

void open_standard_streams();
// "NAME: text", the running tool's name in front of a message of its own;
// the one place that puts it there.
std::string from_tool(std::string_view text);
// Sends everything standard output holds; false when a write has failed.
bool finish_output();

// Set while search_files_in_order has threads of its own: a run that ends
// then (a write failed) ends at once once its output and message are out,
// for exit's clean-up would destroy the words those threads still read.
extern std::atomic<bool> helpers_running;

// Writes text at o as standard output sends it (each LF as the stream's
// line end) and returns the end; o has room for twice text's size.
char* put_text(char* o, std::string_view text);
// True for a pipe, a terminal or the like, whose reads may wait for data.
bool input_may_wait(const in_stream& in);

// One part of a file on disk, for searching a large file on several
// threads: the lines that begin in bytes [from, to), the one that holds
// byte to - 1 read to its end; with last, everything from `from` on.  The
// parts of [0, size) hold the file's lines, each once, in order.  Null
// when the file cannot be opened or read from `from`.
input open_input_part(const char* path, mode m, std::int64_t from, std::int64_t to, bool last);
// The same on a stream already open on the file (its size as it was then):
// the stream starts afresh on another part.  False when it cannot.
bool start_part(in_stream& in, std::int64_t from, std::int64_t to, bool last);
// True when the input ended before the end of its file or part: at a
// Ctrl-Z in text mode, or at a read that failed.
bool input_ended_early(const in_stream& in);
// Makes every later read of the stream ask for at most this many bytes
// (more than two pieces' worth): the rest of its buffer is never touched,
// and so takes no memory.
void read_at_most(in_stream& in, std::size_t bytes);

} // namespace kestra::detail
