// Frame-internal: the few things the frame asks of the operating system.
//
// Everything above this line is the family's own rules (text streams, the
// 512-byte blocks, the option scan, wildcard matching, the pause); below it
// sits one set of files per system (posix/*.cpp here), chosen in CMake.
// The calls hide the system's quirks: an interrupted or would-block call is
// retried or waited out, a partial write completed.  Nothing here uses a
// system type, so another system's files can implement it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestra::platform {

// An open file: a descriptor on POSIX, a HANDLE's bits elsewhere.
using handle = std::intptr_t;
constexpr handle no_handle = -1;

enum class standard { input, output, error };
handle standard_handle(standard which);

// Called once before anything else: a standard handle that is missing is
// put on the null device the wrong way round, so that using it fails and no
// file opened later takes its place.  Standard output's file, when it is
// one, is noted here for is_standard_output below.
void prepare_standard_handles();

// What the streams need to know of an open file, from one look at it.
struct file_facts {
    bool reads_may_wait = true; // a pipe, a terminal, a socket: a read may wait for data
    std::int64_t size = 0;      // a regular file's size as it is now; 0 when unknown
    // The very file on disk, or the very pipe, that standard output writes
    // to (under any of its names): what is read from it may be what the
    // run itself wrote.  Never so for a terminal or the null device, nor
    // for another pipe.
    bool is_standard_output = false;
    // Set when an open failed only because the process or the system has
    // no handle left: the file may well open once another is closed.
    bool out_of_handles = false;
};

// Opens a file by name for reading, without translation, and fills in its
// facts; no_handle when it cannot be opened, and for a directory.
handle open_for_reading(const char* path, file_facts& facts);
file_facts facts_of(handle h);
void close_handle(handle h);

// Reads what is there, up to n bytes, waiting for at least one: the count,
// 0 at the end of the input, -1 when the read failed.
std::ptrdiff_t read_some(handle h, char* buffer, std::size_t n);

// Reads up to n bytes of a file on disk from byte offset on, leaving the
// handle's own position alone, so that several threads may read one open
// file at once: the count, 0 at the end of the file, -1 when the read failed.
std::ptrdiff_t read_at(handle h, std::int64_t offset, char* buffer, std::size_t n);

// A read-only map of a stretch of a file on disk, whose bytes are then read
// in place, without a copy.  Should the file lose bytes while mapped (cut
// short, or a page that cannot be read), the map reads as NULs from the
// first page found missing to its end and map_kept says where that page
// starts: the run goes on, where the system would otherwise end it.
struct file_map {
    const char* data = nullptr; // the stretch's first byte
    std::size_t size = 0;
    void* base = nullptr; // what unmap_file releases
    std::size_t length = 0;
    int watch = -1;
};
// Maps size bytes of h from offset on, at any offset; false where no map is
// to be had (none on this system, no address space, too many at once), and
// the caller reads instead.
bool map_file(handle h, std::int64_t offset, std::size_t size, file_map& map);
// How many bytes from data on are still the file's: size, or fewer once
// it has lost bytes.
std::size_t map_kept(const file_map& map);
void unmap_file(file_map& map);

// True when a read from h would wait for data now (a terminal or a pipe
// that holds nothing yet); false for files and for input at its end.
bool read_would_wait(handle h);

// Writes all n bytes; false when the system refused some of them.
bool write_all(handle h, const char* bytes, std::size_t n);

bool is_terminal(handle h);

// A name in the run's own code page as the console behind a standard
// stream shows it: true, with the name converted into shown, where that
// stream is a console whose code page differs from the run's (Windows; a
// character the console lacks becomes ?); false where the name's bytes
// are what that stream wants as they are (a file, a pipe, POSIX).
bool name_for_console(standard which, std::string_view name, std::string& shown);

// Waits for one key at the user's terminal or console, never at standard
// input: no echo, and every key, Ctrl-C included, is just a key.  The
// terminal's settings come back afterwards, whenever a signal ends the
// run; only a process in the terminal's foreground changes them.  Returns
// at once where there is no terminal.
void wait_for_key();

// The clock: whole seconds since 1970-01-01 00:00:00 UTC, the fraction
// dropped (toward the past); false when the clock cannot be read.
bool clock_seconds(std::int64_t& seconds);

// A local date and time, the year in full.
struct local_time {
    std::int64_t year;
    int month, day, hour, minute, second; // 1-12, 1-31, 0-23, 0-59, 0-60
};
// The system's own conversion of an instant to the local date and time
// under its time-zone settings (on POSIX, TZ as it is now); false where it
// cannot convert that instant.
bool local_fields(std::int64_t seconds, local_time& local);

// The characters that end a folder's part of a path ("/" on POSIX).
std::string_view path_separators();

// Calls found(name) for every name in folder (empty: the current one;
// otherwise it ends in a separator), in the system's order; false when the
// folder cannot be read, also when its reading fails part way (the names
// found until then have been handed over).
bool list_folder(const std::string& folder, const std::function<void(std::string_view name)>& found);
// The size of the regular file that path names, found without opening it
// (opening a FIFO would wait for its writer); -1 for anything else.
std::int64_t regular_file_size(const std::string& path);
// True when path names anything at all, a link that leads nowhere included.
bool path_exists(const std::string& path);

// The system's own search for the ordinary files that a wildcard word
// names (no folders, hidden or system files): found(name) with each bare
// name, in the system's order and by the system's matching; false when
// the search failed part way.  Used only with a raw command tail; a POSIX
// shell has done its matching before.
bool search_files(std::string_view pattern, const std::function<void(std::string_view name)>& found);

// The command line after the program's name as one unsplit text, on a
// system that hands programs their command line that way; false where the
// system hands over words already split (POSIX), which are then used as
// they come.
bool raw_command_tail(std::string& tail);

// The processors this process may run on (a container or taskset may
// allow fewer than the machine has); at least 1.
unsigned processors();

// Ends the process at once with status, flushing nothing: for the end of
// a run that cannot go through the streams (memory gone).
[[noreturn]] void exit_at_once(int status);

} // namespace kestra::platform
