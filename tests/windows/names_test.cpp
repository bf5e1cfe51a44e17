// Windows names where the process's code page is not UTF-8 (this test
// program has no manifest, as a tool on Windows before 10 1903 has none
// that counts): a name the code page cannot hold is found by its short
// name, which opens the file, and never by a look-alike of another file;
// and the form a long path goes to the system in.
#include "platform.h"
#include "platform/windows/names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace platform = kestra::platform;

namespace {

std::string utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), n, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

} // namespace

TEST(WindowsNames, BeyondTheCodePageByShortName) {
    if (GetACP() == CP_UTF8) GTEST_SKIP() << "the code page holds every name";
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                    (L"kestra-names-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Japanese, a snowman, and a letter whose best fit in 1252 is a plain a.
    const std::vector<std::wstring> names = {L"\u65e5\u672c.txt", L"snow\u2603.txt", L"\u0101.txt", L"a.txt"};
    for (const std::wstring& name : names) {
        HANDLE h = CreateFileW((folder / name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        std::string text = utf8(name);
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
        CloseHandle(h);
    }
    const std::string prefix = folder.string() + "\\";
    std::vector<std::string> found;
    EXPECT_TRUE(platform::search_files(prefix + "*.txt", [&](std::string_view name) { found.emplace_back(name); }));
    EXPECT_EQ(found.size(), names.size());
    std::vector<std::string> contents;
    for (const std::string& name : found) {
        platform::file_facts facts;
        platform::handle h = platform::open_for_reading((prefix + name).c_str(), facts);
        ASSERT_NE(h, platform::no_handle) << name;
        char buf[64];
        std::ptrdiff_t n = platform::read_some(h, buf, sizeof buf);
        platform::close_handle(h);
        contents.emplace_back(buf, static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
    }
    // Each name found opens its own file: every file's text once.
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> expected;
    for (const std::wstring& name : names)
        expected.push_back(utf8(name));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(contents, expected);
    std::filesystem::remove_all(folder);
}

// A path past the ordinary form goes to the system absolute, with the
// \\?\ prefix; for a relative one the current folder counts, as Windows
// joins the two before it applies its limit.  (Wine opens any form, so the
// forms themselves are what shows it.)
TEST(WindowsNames, SystemPathPastTheOrdinaryForm) {
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    const fs::path base = fs::temp_directory_path() / (L"kestra-paths-" + std::to_wstring(GetCurrentProcessId()));
    // A current folder of 200 characters and a relative path of 60: each
    // within the ordinary form, not the two together.
    const std::wstring base_text = base.wstring();
    ASSERT_LT(base_text.size(), 190u);
    const fs::path folder = base / std::wstring(200 - base_text.size() - 1, L'c');
    fs::create_directories(folder);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    wchar_t current[MAX_PATH];
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, current), 200u);
    const std::wstring here = current, sixty(56, L's'), long_name(300, L'n');
    const std::string narrow_sixty(56, 's'), narrow_long(300, 'n');
    struct {
        std::string path;
        std::wstring expected;
    } const cases[] = {
        {"f.txt", L"f.txt"},
        {"NUL", L"NUL"},
        {narrow_sixty + ".txt", L"\\\\?\\" + here + L"\\" + sixty + L".txt"},
        {"a/../" + narrow_sixty + ".txt", L"\\\\?\\" + here + L"\\" + sixty + L".txt"},
        {"C:/" + narrow_long + "/./f.txt", L"\\\\?\\C:\\" + long_name + L"\\f.txt"},
        {"\\\\server\\share\\" + narrow_long, L"\\\\?\\UNC\\server\\share\\" + long_name},
        {"\\\\?\\C:\\" + narrow_long + "\\..", L"\\\\?\\C:\\" + long_name + L"\\.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::system_path(c.path), c.expected) << c.path;
    // Z:name is in the folder Z: was last in, however short the current
    // folder on another drive.
    const std::wstring z_folder = L"Z:\\" + std::wstring(190, L'z');
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"=Z:", z_folder.c_str()));
    EXPECT_EQ(platform::system_path("Z:" + narrow_sixty), L"\\\\?\\" + z_folder + L"\\" + sixty);
    SetEnvironmentVariableW(L"=Z:", nullptr);
    SetCurrentDirectoryW(before.c_str());
    fs::remove_all(base);
}
