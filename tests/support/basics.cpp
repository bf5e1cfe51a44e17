/*
 * Gives tests byte-exact comparison and scratch folders. A comparison goes from bytes_equal to
 * difference, which finds the first mismatch and has hex_window print the bytes around it for both
 * texts; an empty report means equal. Files are read and written in binary, so CR and LF pass
 * unaltered.
 */
#include "basics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace harness {

namespace fs = std::filesystem;

namespace {

// Covers up to 16 bytes before the place and 16 from it on: for at 20 in 100 bytes, offsets 4 to
// 35.
std::string hex_window(const std::string& s, std::size_t at) {
    std::ostringstream o;
    std::size_t from = at > 16 ? at - 16 : 0;
    std::size_t to = std::min(s.size(), at + 16);
    char buf[8];
    for (std::size_t i = from; i < to; ++i) {
        // Without the cast a negative char would widen to eight hex digits and overrun the
        // buffer's limit.
        std::snprintf(buf, sizeof buf, i == at ? "[%02x]" : " %02x", static_cast<unsigned char>(s[i]));
        o << buf;
    }
    if (at >= s.size()) o << " [end]";
    return o.str();
}

} // namespace

std::string file_bytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

temp_dir::temp_dir() {
    // A name no other folder has: create_directory is false for one that exists.
    static std::atomic<unsigned> made{0};
    std::random_device seed;
    for (;;) {
        path = fs::temp_directory_path() /
               ("kestra-test-" + std::to_string(seed()) + "-" + std::to_string(++made));
        if (fs::create_directory(path)) return;
    }
}

temp_dir::~temp_dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

fs::path temp_dir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = path / name;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the caller gets the path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

std::string difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    // When one text begins the other, this stops at the shorter size: "abc" against "abcd" gives
    // 3, shown as [end] for "abc".
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    std::ostringstream o;
    o << "  first difference at byte " << at << " (expected " << expected.size() << " bytes, got "
      << actual.size() << ")\n"
      << "  expected:" << hex_window(expected, at) << "\n"
      << "  actual:  " << hex_window(actual, at) << "\n";
    if (expected.size() + actual.size() < 2000)
        o << "  expected text: [" << expected << "]\n  actual text:   [" << actual << "]\n";
    return o.str();
}

std::string dos(std::string_view text) {
    std::string r;
    for (char c : text) {
        // Does not look back: text already holding CR LF comes out as CR CR LF.
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

testing::AssertionResult bytes_equal(const char*, const char* actual_expr, const std::string& expected,
                                     const std::string& actual) {
    std::string diff = difference(expected, actual);
    if (diff.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual_expr << ":\n" << diff;
}

// The build names its emulator's words; the Windows build, run under wine
// by its own means, none.
#if !defined(KESTRA_EMULATOR)
#define KESTRA_EMULATOR
#endif
const std::vector<std::string>& emulator() {
    static const std::vector<std::string> words = {KESTRA_EMULATOR};
    return words;
}

} // namespace harness
