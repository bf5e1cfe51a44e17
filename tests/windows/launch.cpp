// launch [-C FOLDER] PROGRAM LINE-FILE [NONE [FILE [e]]]: starts PROGRAM
// with the bytes of LINE-FILE as its whole command line, unchanged, on this
// program's standard handles, and ends with the program's exit status.
// NONE names the standard handles (i, o, e) that PROGRAM gets none of, as
// a program started with them closed does ("-": none such).  FILE is
// opened as cmd's >> opens it, for standard output and, with e, standard
// error.  FOLDER is PROGRAM's current folder.
//
// Windows starts no program in a folder whose path is longer than
// MAX_PATH - 2 characters, whatever the manifests say; a program that
// starts another in such a folder gives its short (8.3) path instead, and
// so does the launcher.  Wine has the same limit, but rather than refuse
// it starts the program in C:\windows: a test that starts a tool deep in a
// folder from Linux would find its relative names looked for there.
//
// Under wine a program started from Linux gets a command line that wine
// rebuilt from its argv, every word quoted its own way; a program started
// by CreateProcess gets the line it was given.  The tests need the latter
// to show what a user's typed line does.  The line comes from a file so
// that no byte of it passes through anyone's quoting.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// A shell leaves Ctrl-C to the program it waits for; so does the launcher,
// which shares its console.  The handler is not inherited.
BOOL WINAPI leave_to_program(DWORD) { return TRUE; }

// Makes folder the current one, by its short path when its own is too
// long for a program to start in.
bool start_in(const char* folder) {
    std::wstring wide(32768, L'\0');
    int n = MultiByteToWideChar(CP_ACP, 0, folder, -1, wide.data(), static_cast<int>(wide.size()));
    if (n <= 1) return false;
    wide.resize(static_cast<std::size_t>(n - 1));
    if (wide.size() > MAX_PATH - 2) {
        const std::wstring prefixed = L"\\\\?\\" + wide;
        std::wstring short_form(32768, L'\0');
        DWORD m = GetShortPathNameW(prefixed.c_str(), short_form.data(), static_cast<DWORD>(short_form.size()));
        if (m == 0 || m >= short_form.size()) return false;
        wide = short_form.substr(4, m - 4);
        if (wide.size() > MAX_PATH - 2) return false;
    }
    return SetCurrentDirectoryW(wide.c_str()) != FALSE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "-C") {
        if (!start_in(argv[2])) {
            std::fprintf(stderr, "launch: no program can start in %s\n", argv[2]);
            return 126;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 3 || argc > 6) {
        std::fputs("usage: launch [-C FOLDER] PROGRAM LINE-FILE [NONE [FILE [e]]]\n", stderr);
        return 126;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) return 126;
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Windows takes at most 32,767 characters, its NUL included; wine cuts
    // longer lines short instead of refusing them.
    if (line.size() > 32766) {
        std::fputs("launch: command line too long\n", stderr);
        return 127;
    }

    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Wine cannot show a closed Linux descriptor as a missing handle: it
    // finds one of its own files there.  The caller says which it means.
    std::string none = argc >= 4 ? argv[3] : "";
    if (none.find('i') != std::string::npos) start.hStdInput = nullptr;
    if (none.find('o') != std::string::npos) start.hStdOutput = nullptr;
    if (none.find('e') != std::string::npos) start.hStdError = nullptr;
    if (argc >= 5) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        // FILE is absolute; the prefix takes it at any length.
        wchar_t path[32768] = L"\\\\?\\";
        if (!MultiByteToWideChar(CP_ACP, 0, argv[4], -1, path + 4, 32768 - 4)) return 126;
        HANDLE out = CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return 126;
        start.hStdOutput = out;
        if (argc == 6) start.hStdError = out;
    }
    SetConsoleCtrlHandler(leave_to_program, TRUE);
    // Under load a wine server now and then fails to start a process that
    // starts the next time; that is wine's trouble, not the tool's.
    PROCESS_INFORMATION child{};
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(argv[1], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
            break;
        if (attempt == 5) {
            std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", argv[1], GetLastError());
            return 127;
        }
        Sleep(200);
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 126;
    GetExitCodeProcess(child.hProcess, &status);
    // A tool ends with a status of 0 to 255; a larger one is the system's
    // (an exception, or a process that failed as it started), said here as
    // its low byte alone would pass for a tool's own status.
    if (status > 255) std::fprintf(stderr, "launch: %s ended with status 0x%08lx\n", argv[1], status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(status);
}
