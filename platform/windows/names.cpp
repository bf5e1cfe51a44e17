// Windows names between the process's code page and UTF-16.
#include "names.h"

#include <windows.h>

namespace kestra::platform {

namespace {

// Past this a folder or file name's path may no longer fit MAX_PATH: a
// folder's path must leave room for an 8.3 name after it.
constexpr std::size_t ordinary_path_max = MAX_PATH - 12;

std::wstring widened(std::string_view bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return wide;
}

// True when the ordinary form takes the path: short enough as the full
// path Windows makes of it before it applies the limit, with the current
// folder in front of a relative path, or for C:name the folder that drive
// was last in (cmd keeps one for each drive).
bool fits_ordinary_form(const std::wstring& wide) {
    if (wide.size() >= ordinary_path_max) return false;
    bool fully_qualified = wide.starts_with(L"\\\\") || wide.starts_with(L"//") ||
                           (wide.size() >= 3 && wide[1] == L':' && (wide[2] == L'\\' || wide[2] == L'/'));
    if (fully_qualified) return true;
    // The size it needs, its NUL counted; none for a path it cannot make,
    // which the open then refuses as it stands.
    DWORD full = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    return full == 0 || full <= ordinary_path_max;
}

} // namespace

std::wstring system_path(std::string_view path) {
    std::wstring wide = widened(path);
    if (fits_ordinary_form(wide) || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // The full form of a trailing * or a folder's last \ stays as it is;
    // a device's is \\.\NAME, which needs no prefix.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// UTF-8 holds every name and takes no flags; another code page is asked
// for no best fit, and says whether it had to put ? for a character.
std::string narrowed(const wchar_t* name, bool& lossy) {
    bool utf8 = GetACP() == CP_UTF8;
    DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* used_default = utf8 ? nullptr : &defaulted;
    int n = WideCharToMultiByte(CP_ACP, flags, name, -1, nullptr, 0, nullptr, used_default);
    lossy = defaulted != FALSE;
    if (n <= 1) return {};
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, flags, name, -1, bytes.data(), n, nullptr, nullptr);
    bytes.pop_back(); // the NUL
    return bytes;
}

} // namespace

std::string code_page_name(const wchar_t* name) {
    bool lossy;
    return narrowed(name, lossy);
}

std::string found_name(const wchar_t* name, const wchar_t* short_name) {
    bool lossy;
    std::string bytes = narrowed(name, lossy);
    if (!lossy || !short_name || !short_name[0]) return bytes;
    return narrowed(short_name, lossy);
}

} // namespace kestra::platform
