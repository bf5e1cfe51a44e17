// What the tests share that needs no process of their own, so that the
// unit tests on Windows have it too: byte-exact comparison with a hex window
// around the first difference, CR LF text, temporary folders, and where a
// table's row is written.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <random>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// std::source_location, or the compiler's own where the library has none
// (clang before 15 with libstdc++).
#if defined(__cpp_lib_source_location)
using source_location = std::source_location;
#else
struct source_location {
    const char* file = "";
    unsigned number = 0;
    static constexpr source_location current(const char* f = __builtin_FILE(), unsigned n = __builtin_LINE()) {
        return {f, n};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return number; }
};
#endif

// Built with AddressSanitizer or ThreadSanitizer, whose runtimes take far
// more memory and time than the tools themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Lines of one letter repeated, 1 to 200 bytes each, the same for a seed:
// text whose line ends fall everywhere.
inline std::string lines(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string f;
    while (f.size() < size) {
        f += std::string(1 + rng() % 200, static_cast<char>('a' + rng() % 26));
        f += '\n';
    }
    return f;
}

// The bytes of a whole file; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

// A fresh temporary folder, removed afterwards.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::filesystem::path write(const std::string& name, const std::string& bytes) const;
};

// For a loop over a table of its own shape (a row type with a `where`): a
// failure in the scope names the row's line as well as its own.
//     for (const example& r : rows) { const auto at = harness::at_row(r.where); ... }
inline testing::ScopedTrace at_row(const source_location& where) {
    return testing::ScopedTrace(where.file_name(), static_cast<int>(where.line()), "the row");
}

// Empty when equal, else where they first differ, both sizes, the bytes
// around that place in hex and, when both are short, the whole texts.
std::string difference(const std::string& expected, const std::string& actual);

testing::AssertionResult bytes_equal(const char* expected_expr, const char* actual_expr,
                                     const std::string& expected, const std::string& actual);

// Turns LF into CR LF, for writing expected text output readably.
std::string dos(std::string_view text);

// The words in front of every program of this build that a test starts:
// the cross build's emulator (qemu-user and its options), or none.
const std::vector<std::string>& emulator();

} // namespace harness

// Byte-exact comparison that shows a hex dump of the first difference.
#define EXPECT_BYTES(expected, actual) EXPECT_PRED_FORMAT2(harness::bytes_equal, expected, actual)
