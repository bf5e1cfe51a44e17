// Frame-internal: what the end of a run and the search over many files
// need from the streams.
#pragma once

#include "kestra/kestra.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestra::platform {
struct file_map;
}

namespace kestra::detail {

void open_standard_streams();
// "NAME: text", the running tool's name in front of a message of its own;
// the one place that puts it there.
std::string from_tool(std::string_view text);
// A file name as the standard stream `where` shows it (output_name).
// to_error: standard error.
std::string_view shown_name(const char* name, bool to_error);
// Sends everything standard output holds; false when a write has failed.
bool finish_output();

// While held, a write that fails no longer ends the run: what follows is
// dropped, and output_failed says so.  Held while threads share the
// output, so that the run ends on the main thread, after the others.
void hold_write_failures(bool held);
bool output_failed();

// Set on a thread, a failed allocation throws std::bad_alloc there
// instead of ending the run, for a search thread that can drop out.
void out_of_memory_throws(bool throws);
// Ends the run as running out of memory does: the message once, status 3.
[[noreturn]] void out_of_memory_now();

// Writes text at o as standard output sends it (each LF as the stream's
// line end) and returns the end; o has room for twice text's size.
char* put_text(char* o, std::string_view text);
// True for a pipe, a terminal or the like, whose reads may wait for data.
bool input_may_wait(const in_stream& in);

// The loops that find and drop a text stream's CRs and its Ctrl-Z, one
// per instruction set: plain_prefix, how many of n raw bytes are neither;
// copy_text, the text of n raw bytes written to out (which may be the
// bytes themselves) without CRs up to the first Ctrl-Z, the length
// written, taken the raw bytes used (n, or where the Ctrl-Z stands).
// Those this processor runs, widest first: the streams use the first,
// the tests hold each to the plain rule.
struct text_loops {
    std::size_t (*plain_prefix)(const char* p, std::size_t n);
    std::size_t (*copy_text)(char* out, const char* p, std::size_t n, std::size_t& taken);
    const char* name;
};
std::span<const text_loops> text_loop_forms();

// Raw bytes seen in place: some, the end of the input, the end as at a
// failed read, or none to be had that way (the bytes are read instead).
enum class in_place { bytes, end, failed, none };

// When and how files on disk are seen in place (blocks_in_place): a file
// of at least `file` bytes (a smaller one costs less to copy than to map),
// through windows of `window` bytes at multiples of that size, `step`
// bytes a block.  The system caches a file's pages in aligned runs, and a
// map that holds a run whole takes it in one fault; each window taken and
// let go costs two calls and the release of its pages, which at 4 MiB
// came to a twentieth of a one-thread search less than at 2 MiB.  The
// window's pages count as the process's resident memory while held (the
// system's cached file, not memory of its own).  A step is small enough
// that the search finds its bytes still in the cache after the look for CRs
// and Ctrl-Z.  Set before any stream reads; the tests make them small, so
// that small texts meet every edge.
struct map_sizes {
    std::int64_t file = 2 << 20;
    std::size_t window = 4 << 20;
    std::size_t step = 128 << 10;
};
extern map_sizes mapping;

// A file on disk seen in place, window by window, each released as the
// reading moves on.
class mapped_reader {
public:
    mapped_reader();
    ~mapped_reader();
    mapped_reader(const mapped_reader&) = delete;
    mapped_reader& operator=(const mapped_reader&) = delete;
    // The reading starts over at byte at of file, which had size bytes
    // when it was opened.
    void start(std::intptr_t file, std::int64_t size, std::int64_t at);
    // The next raw bytes, at most n, left in place until the next call or
    // stop: failed once the file has lost bytes under the map at or
    // before the reading's place, or at the end when it is shorter than it
    // was (it was cut short: the bytes handed out may end in NULs, which
    // print nothing); none when no map is to be had, and the reading
    // stands at at().
    in_place next(std::size_t n, std::string_view& raw);
    std::int64_t at() const { return place; }
    // The window held lost bytes before the reading's place.
    bool lost() const;
    void stop(); // lets the window go

private:
    std::unique_ptr<platform::file_map> map;
    bool held = false; // map holds a window
    std::intptr_t file = -1;
    std::int64_t size = 0, place = 0;
    std::int64_t window_at = 0;
};

// Where a stream's bytes come from in place of its file's reads: read as
// platform::read_some does (the count, 0 at the end, -1 when it failed),
// or, where the stream takes them so (blocks_in_place), seen in place:
// at most n raw bytes, left there until the next call.
class byte_source {
public:
    virtual std::ptrdiff_t read(char* buffer, std::size_t n) = 0;
    virtual in_place view(std::size_t, std::string_view&) { return in_place::none; }

protected:
    ~byte_source() = default;
};

// From now on read_block may hand out the stream's bytes where they lie,
// in a map of its file, rather than copied: for a large file on disk read
// whole, and for a source that can; read_line is not to be used on it.
// The blocks are the same either way.
void blocks_in_place(in_stream& in);

// A stream that holds no file yet and gives nothing, for a thread to
// reopen from file to file without a fresh buffer each time.
input unopened_input(mode m);
enum class opened { yes, no, out_of_handles };
// Closes what the stream reads and opens the named file as open_input
// would; out_of_handles when only the lack of a free handle stopped it.
opened reopen(in_stream& in, const char* path);
// Closes what the stream reads, which then reads source from its start.
void read_from(in_stream& in, byte_source& source);
// Closes the stream's file; it gives nothing more.
void close_file(in_stream& in);
// True when the stream's file, of at least at_least bytes when it was
// opened, ended before that size: it was cut short while it was read.
bool cut_short(const in_stream& in, std::int64_t at_least);
// True when the input ended before the end of its file or source: at a
// Ctrl-Z in text mode, or at a read that failed.
bool input_ended_early(const in_stream& in);
// Makes every later read of the stream ask for at most this many bytes
// (more than two pieces' worth): the rest of its buffer is never touched,
// and so takes no memory.
void read_at_most(in_stream& in, std::size_t bytes);

} // namespace kestra::detail
