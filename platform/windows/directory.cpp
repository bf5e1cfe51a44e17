// Windows folders, through the system's own directory search, by UTF-16
// names of any length (names.h).
#include "names.h"
#include "platform.h"

#include <windows.h>

namespace kestra::platform {

// Drive letters end a prefix too: a:*.c searches drive a's current folder.
std::string_view path_separators() { return "\\/:"; }

bool list_folder(const std::string& folder, const std::function<void(std::string_view name)>& found) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(system_path(folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    do found(found_name(entry.cFileName, entry.cAlternateFileName));
    while (FindNextFileW(search, &entry));
    bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return whole;
}

std::int64_t regular_file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

bool path_exists(const std::string& path) {
    return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The system's matching: case-blind, and a pattern may also match a file's
// short 8.3 name.  Names come back in the file system's order, as stored.
// A search that ends on anything but "no more files" failed part way.
bool search_files(std::string_view pattern, const std::function<void(std::string_view name)>& found) {
    constexpr DWORD not_ordinary =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(system_path(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return true; // nothing matches
    do
        if (!(entry.dwFileAttributes & not_ordinary)) found(found_name(entry.cFileName, entry.cAlternateFileName));
    while (FindNextFileW(search, &entry));
    bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    return whole;
}

} // namespace kestra::platform
