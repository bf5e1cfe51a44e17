// Windows names: the tools' bytes in the process's code page, the system's
// names in UTF-16.
//
// A run's words and the names it prints are bytes in the process's ANSI
// code page, which the manifest makes UTF-8 on Windows 10 1903 and later
// (and under wine), so that every name the system can hold is also a word.
// Everything that goes to the system by name goes through the wide calls,
// which alone take a path of any length.
#pragma once

#include <string>
#include <string_view>

namespace kestra::platform {

// path as the system's wide calls take it: in UTF-16, and when it is too
// long for the ordinary form (260 characters, counted on the full path
// Windows makes of it: a relative path joined to the current folder, C:name
// to the folder that drive was last in), made absolute and given the
// prefix \\?\ that lifts the limit.  A path that already has a prefix,
// and a device name (NUL, CON), stay as they are.
std::wstring system_path(std::string_view path);

// A name the system gave, in the process's code page.  Where that is not
// UTF-8 (Windows before 10 1903), a character it lacks becomes ? and no
// look-alike is put in its place, which could name another file.
std::string code_page_name(const wchar_t* name);

// A name the directory search found: as code_page_name, but where the
// code page cannot hold it, its short 8.3 name when it has one, which
// opens the same file.
std::string found_name(const wchar_t* name, const wchar_t* short_name);

} // namespace kestra::platform
