// Windows handles for the frame's streams.
//
// The frame does its own text translation, so every byte goes through
// ReadFile and WriteFile untouched: the C runtime's text mode, which would
// turn the frame's CR LF into CR CR LF, is never in the way.
#include "names.h"
#include "platform.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <thread>

namespace kestra::platform {

namespace {

// A console takes and gives less than 64 KiB at a time.
constexpr std::size_t console_io_max = 32 * 1024;

HANDLE native(handle h) { return reinterpret_cast<HANDLE>(h); }

bool is_console(HANDLE h) {
    DWORD mode;
    return GetConsoleMode(h, &mode) != 0;
}

// A console shows the control sequences the tools write, as a terminal does
// on Linux and the ANSI console driver did on DOS.  The console belongs to
// the user's shell as well, so its mode comes back when the run ends.
HANDLE console_out = INVALID_HANDLE_VALUE;
DWORD console_out_mode;

void restore_console() { SetConsoleMode(console_out, console_out_mode); }

void interpret_control_sequences(HANDLE out) {
    if (!GetConsoleMode(out, &console_out_mode)) return;
    if (console_out_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return;
    if (!SetConsoleMode(out, console_out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return;
    console_out = out;
    std::atexit(restore_console);
}

// Standard output's file on disk, when it writes to one: the volume's
// serial number and the file's index name it whatever path led there.
bool output_is_file = false;
BY_HANDLE_FILE_INFORMATION output_file;

void note_output_file(HANDLE out) {
    output_is_file = out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(out, &output_file) &&
                     !(output_file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_output_file(const BY_HANDLE_FILE_INFORMATION& info) {
    return output_is_file && info.dwVolumeSerialNumber == output_file.dwVolumeSerialNumber &&
           info.nFileIndexHigh == output_file.nFileIndexHigh && info.nFileIndexLow == output_file.nFileIndexLow;
}

// The code page of the console behind standard output and error when it is
// not the run's own (0: none such), as they were at the start.
UINT console_code_page[2] = {0, 0};

void note_console_code_pages() {
    const DWORD ids[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 2; ++i) {
        UINT page = GetConsoleOutputCP();
        if (is_console(GetStdHandle(ids[i])) && page != 0 && page != GetACP()) console_code_page[i] = page;
    }
}

} // namespace

handle standard_handle(standard which) {
    DWORD id = which == standard::input    ? STD_INPUT_HANDLE
               : which == standard::output ? STD_OUTPUT_HANDLE
                                           : STD_ERROR_HANDLE;
    HANDLE h = GetStdHandle(id);
    // A missing standard handle is null or invalid; either way every use of
    // it fails, and unlike a POSIX descriptor no file opened later can take
    // its place.
    return h == nullptr ? no_handle : reinterpret_cast<handle>(h);
}

void prepare_standard_handles() {
    interpret_control_sequences(GetStdHandle(STD_OUTPUT_HANDLE));
    note_output_file(GetStdHandle(STD_OUTPUT_HANDLE));
    note_console_code_pages();
}

handle open_for_reading(const char* path, file_facts& facts) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, which is
    // what the frame wants.
    HANDLE h =
        CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        facts.out_of_handles = GetLastError() == ERROR_TOO_MANY_OPEN_FILES;
        return no_handle;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(h, &info) != 0;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return no_handle;
    }
    facts = facts_of(reinterpret_cast<handle>(h));
    facts.is_standard_output = known && !facts.reads_may_wait && is_output_file(info);
    return reinterpret_cast<handle>(h);
}

// Only a file on disk has its data at hand and a size that counts.
file_facts facts_of(handle h) {
    if (h == no_handle || GetFileType(native(h)) != FILE_TYPE_DISK) return {};
    LARGE_INTEGER size;
    return {false, GetFileSizeEx(native(h), &size) ? std::int64_t{size.QuadPart} : 0};
}

void close_handle(handle h) {
    for (DWORD id : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        if (native(h) == GetStdHandle(id)) return;
    if (h != no_handle) CloseHandle(native(h));
}

// ReadFile at an offset moves the handle's own position too, which no
// caller of read_at relies on; each call names its offset.
std::ptrdiff_t read_at(handle h, std::int64_t offset, char* buffer, std::size_t n) {
    if (h == no_handle) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 0x40000000));
    DWORD got = 0;
    if (ReadFile(native(h), buffer, want, &got, &at)) return static_cast<std::ptrdiff_t>(got);
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// Files are read, never mapped: a file cut short under a view would need
// structured exception handling wherever the view is read.
bool map_file(handle, std::int64_t, std::size_t, file_map& map) {
    map = {};
    return false;
}
std::size_t map_kept(const file_map& map) { return map.size; }
void unmap_file(file_map& map) { map = {}; }

std::ptrdiff_t read_some(handle h, char* buffer, std::size_t n) {
    if (h == no_handle) return -1;
    // ReadFile takes a 32-bit count.
    std::size_t most = n > console_io_max && is_console(native(h)) ? console_io_max : 0x40000000;
    DWORD want = static_cast<DWORD>(n < most ? n : most);
    DWORD got = 0;
    if (ReadFile(native(h), buffer, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
    // A pipe whose writer has gone is at its end, not broken.
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return -1;
}

bool read_would_wait(handle h) {
    HANDLE in = native(h);
    switch (GetFileType(in)) {
    case FILE_TYPE_PIPE: {
        DWORD available = 0;
        if (PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return available == 0;
        // A pipe with no writer left is at its end.  One that cannot be
        // peeked (wine's over a POSIX pipe) may wait: sending the whole
        // blocks early costs only a write.
        return GetLastError() != ERROR_BROKEN_PIPE;
    }
    // A console read waits for a whole line; the null device never waits.
    case FILE_TYPE_CHAR:
        return is_console(in);
    default:
        return false;
    }
}

bool write_all(handle h, const char* bytes, std::size_t n) {
    if (h == no_handle) return false;
    std::size_t most = n > console_io_max && is_console(native(h)) ? console_io_max : 0x40000000;
    while (n > 0) {
        DWORD want = static_cast<DWORD>(n < most ? n : most);
        DWORD put = 0;
        if (!WriteFile(native(h), bytes, want, &put, nullptr) || put == 0) {
            // A pipe whose reader has gone ends the run quietly, as SIGPIPE
            // ends it on POSIX: `tool | more` quit early is no error to report.
            DWORD error = GetLastError();
            if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
                exit_at_once(255);
            return false;
        }
        bytes += put;
        n -= put;
    }
    return true;
}

// The C runtime's isatty also answers yes for the NUL device; only a
// console has a console mode.
bool is_terminal(handle h) { return h != no_handle && is_console(native(h)); }

bool name_for_console(standard which, std::string_view name, std::string& shown) {
    UINT page = which == standard::error ? console_code_page[1] : console_code_page[0];
    if (page == 0 || which == standard::input || name.empty()) return false;
    int n = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    int m = WideCharToMultiByte(page, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    shown.assign(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(page, 0, wide.data(), n, shown.data(), m, nullptr, nullptr);
    return true;
}

unsigned processors() { return std::max(1u, std::thread::hardware_concurrency()); }

void exit_at_once(int status) { _exit(status); }

} // namespace kestra::platform
