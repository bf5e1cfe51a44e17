// Frame-internal: what the end of a run and the search over many files
// need from the streams.
#pragma once

#include "kestra.h"

#include <atomic>
#include <string_view>

namespace kestra::detail {

void open_standard_streams();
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

} // namespace kestra::detail
