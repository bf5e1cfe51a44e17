// The one way out of every run, and what a run sets up before main's job.
#include "command_words.h"
#include "kestra/kestra.h"
#include "platform.h"
#include "streams.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace kestra {

namespace {

std::string_view tool_name = "kestra";

thread_local bool allocation_throws = false;

void out_of_memory() {
    if (allocation_throws) throw std::bad_alloc();
    detail::out_of_memory_now();
}

} // namespace

void detail::out_of_memory_throws(bool throws) { allocation_throws = throws; }

// Running out of memory for the words ends the run the way DOS programs
// reported it: straight to the error handle, status 3.  Of threads that
// run out at once, one says so; the others wait for it to end the run.
void detail::out_of_memory_now() {
    static std::atomic_flag said = ATOMIC_FLAG_INIT;
    if (said.test_and_set())
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    static const char message[] = "Abnormal program termination\r\n";
    platform::write_all(platform::standard_handle(platform::standard::error), message, sizeof message - 1);
    platform::exit_at_once(3);
}

void start_run(const tool_text& tool, int& argc, char**& argv) {
    tool_name = tool.name;
    std::set_new_handler(out_of_memory);
    detail::open_standard_streams();

    // A deque's strings stay where they are as it grows.
    static std::deque<std::string> storage;
    static std::vector<char*> list;
    if (!command_words(argc, argv, tool.wildcards, storage, list)) return;
    argc = static_cast<int>(list.size() - 1);
    argv = list.data();
}

std::string detail::from_tool(std::string_view text) {
    return std::string(kestra::tool_name) + ": " + std::string(text);
}

void end_run(int status) {
    static bool ending = false;
    if (!ending) {
        ending = true;
        if (!detail::finish_output()) {
            write_error(detail::from_tool("write error"));
            status = 255;
        }
    }
    std::exit(status & 0xff);
}

void write_line(std::string_view text) {
    write_text(text);
    write_text('\n');
}

void print_help(std::span<const std::string_view> help) {
    for (std::string_view line : help) write_line(line);
    end_run(0);
}

void print_version(std::string_view version_line) {
    write_line(version_line);
    end_run(0);
}

void reject_words(std::string_view why, std::span<const std::string_view> help) {
    write_line(detail::from_tool(why));
    print_help(help);
}

void reject_option(std::span<const std::string_view> help) { reject_words("invalid option", help); }

void fatal_error(std::string_view message) {
    write_error(detail::from_tool(message));
    end_run(255);
}

} // namespace kestra
