// The Windows key wait at the console, never at standard input.
//
// The console's input is taken raw for the wait: no line editing, no echo,
// and without processed input Ctrl-C arrives as a key instead of ending the
// run.  Ctrl-Break still raises its event whatever the mode; a handler
// takes it for the key press it is meant to be here.  The console belongs
// to the user's shell too, so its mode comes back afterwards.
#include "platform.h"

#include <windows.h>

namespace kestra::platform {

namespace {

HANDLE break_pressed = nullptr;

BOOL WINAPI take_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(break_pressed);
    return TRUE;
}

// Waits until a key goes down; its release, the mouse and window events
// that share the queue do not count.
void wait_for_key_down(HANDLE console) {
    HANDLE waits[] = {console, break_pressed};
    for (;;) {
        DWORD which = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0) return;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputA(console, &record, 1, &read)) return;
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

} // namespace

void wait_for_key() {
    // CONIN$ is the console's input even when standard input is a file or a
    // pipe; without a console it cannot be opened, and there is no wait.
    HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD saved;
    if (!GetConsoleMode(console, &saved)) {
        CloseHandle(console);
        return;
    }
    break_pressed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(take_break, TRUE);
    DWORD raw = saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (break_pressed && SetConsoleMode(console, raw)) {
        wait_for_key_down(console);
        SetConsoleMode(console, saved);
    }
    SetConsoleCtrlHandler(take_break, FALSE);
    if (break_pressed) CloseHandle(break_pressed);
    break_pressed = nullptr;
    CloseHandle(console);
}

} // namespace kestra::platform
