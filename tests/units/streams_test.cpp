// A large file's text stream seen in place through windows of its map, as
// the bulk search reads it: the same blocks' bytes that reading gives,
// and a file cut short or grown under the map read as one reading.
#include "basics.h"
#include "frame/streams.h"
#include "kestra/kestra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using harness::lines;
using harness::temp_dir;

namespace {

struct stream_text {
    std::string text;
    bool ended_early = false; // at a Ctrl-Z
    bool cut = false;         // the file was cut short while read
};

// The whole stream by blocks; in place: as the search reads it.  after_first
// runs once the first block has come.
stream_text blocks(const std::string& path, kestra::mode m, bool in_place,
                   const std::function<void()>& after_first = [] {}) {
    kestra::input in = kestra::open_input(path.c_str(), m);
    if (in_place) kestra::detail::blocks_in_place(*in);
    stream_text s;
    for (std::string_view b; !(b = kestra::read_block(*in)).empty();) {
        bool first = s.text.empty();
        s.text += b;
        if (first) after_first();
    }
    s.ended_early = kestra::detail::input_ended_early(*in);
    s.cut = kestra::detail::cut_short(*in, 0);
    EXPECT_FALSE(kestra::read_failed(*in)) << path;
    return s;
}

// Maps taken at any size, through small windows seen in small steps, so
// that small files cross many windows.
struct small_maps {
    kestra::detail::map_sizes saved = kestra::detail::mapping;
    small_maps(std::size_t window, std::size_t step) { kestra::detail::mapping = {0, window, step}; }
    ~small_maps() { kestra::detail::mapping = saved; }
    small_maps(const small_maps&) = delete;
    small_maps& operator=(const small_maps&) = delete;
};

} // namespace

// Each form of the CR and Ctrl-Z loops against the rule: the bytes before
// the first CR or Ctrl-Z need no copy; the text is the bytes up to the
// first Ctrl-Z without their CRs, copied elsewhere or in place.  Texts of
// every length to a few hundred bytes at every offset, CRs from none to
// all, a Ctrl-Z anywhere or none.
TEST(StreamInPlace, TextLoopsFollowTheRule) {
    std::mt19937 rng(21);
    for (const kestra::detail::text_loops& form : kestra::detail::text_loop_forms())
        for (int r = 0; r < 3000; ++r) {
            const std::size_t n = r < 2000 ? rng() % 300 : rng() % 70000;
            const std::size_t crs = rng() % 4 == 0 ? 1000 : rng() % 200; // in a thousand bytes
            std::string raw(n + 64, 'x');
            const std::size_t at = rng() % 64;
            for (std::size_t i = 0; i < n; ++i)
                raw[at + i] = rng() % 1000 < crs ? '\r' : static_cast<char>('a' + rng() % 26);
            if (n > 0 && rng() % 2) raw[at + rng() % n] = '\x1a';
            const std::string_view text(raw.data() + at, n);
            const std::size_t z = std::min(text.find('\x1a'), n);
            std::string want(text.substr(0, z));
            std::erase(want, '\r');
            const std::string label = std::string(form.name) + ", " + std::to_string(n) + " bytes at " + std::to_string(at);
            ASSERT_EQ(std::min(text.find_first_of("\r\x1a"), n), form.plain_prefix(text.data(), n)) << label;
            std::string out(n, '\0');
            std::size_t taken = 0;
            std::size_t kept = form.copy_text(out.data(), text.data(), n, taken);
            ASSERT_EQ(want, out.substr(0, kept)) << label;
            ASSERT_EQ(z, taken) << label;
            kept = form.copy_text(raw.data() + at, text.data(), n, taken);
            ASSERT_EQ(want, raw.substr(at, kept)) << label << ", in place";
        }
}

// Plain text handed out where it lies, CRs dropped through the buffer, a
// Ctrl-Z that ends it, and window and step edges anywhere among them; in
// binary mode every byte as it is.
TEST(StreamInPlace, BlocksAsRead) {
    std::string dos;
    for (std::size_t n = 0; dos.size() < 100000; ++n) dos += "line " + std::to_string(n) + "\r\n";
    std::string thin = lines(100000, 7);
    for (std::size_t k = 5000; k < thin.size(); k += 9001) thin[k] = '\r';
    std::string z_late = thin, z_in_crs = dos, z_first = thin;
    z_late[thin.size() - 3000] = '\x1a';
    z_in_crs[50001] = '\x1a';
    z_first[0] = '\x1a';
    const std::vector<std::string> files = {
        lines(150000, 4), dos, lines(70000, 5) + dos, dos + lines(70000, 6), thin, z_late, z_in_crs, z_first,
        std::string(70000, '\r') + "x\n",
    };
    temp_dir d;
    for (const auto& [window, step] : {std::pair<std::size_t, std::size_t>{4096, 4096}, {65536, 1000}, {20000, 30000}}) {
        small_maps maps(window, step);
        for (std::size_t k = 0; k < files.size(); ++k) {
            auto path = d.write("f", files[k]).string();
            const std::string label = "file " + std::to_string(k) + ", window " + std::to_string(window);
            for (kestra::mode m : {kestra::mode::text, kestra::mode::binary}) {
                stream_text read = blocks(path, m, false), seen = blocks(path, m, true);
                EXPECT_EQ(read.text, seen.text) << label;
                EXPECT_EQ(read.ended_early, seen.ended_early) << label;
                EXPECT_FALSE(seen.cut) << label;
            }
        }
    }
}

#if !defined(_WIN32)
// A file cut short under its map: at a window's edge, at a page's edge
// within a window, within a page, to nothing, just before its end, and
// within a window mapped after the cut, whose pages are taken in ahead of
// the reading and so meet the cut first.  The stream goes on and ends there
// as a file cut while read: it gives what the file holds, then maybe NULs
// where its pages went, which print nothing; the bytes of the block
// already handed out stay what they were.  A file that grows meanwhile is
// read to the size it had when opened.
TEST(StreamInPlace, FileCutOrGrownUnderTheMap) {
    const std::string f = lines(400000, 12);
    const std::size_t w = 64 << 10, wide = 256 << 10;
    temp_dir d;
    // qemu-user gives an s390x program's SIGBUS no address, so there a cut
    // under the map cannot be told from any other bus error.
    std::vector<std::pair<std::size_t, std::size_t>> cuts = {
        {w, 2 * w}, {w, 3 * w + 8192}, {w, 3 * w + 8190}, {w, 0}, {w, f.size() - 5}, {wide, wide + 100000},
    };
#if defined(__s390x__)
    if (!harness::emulator().empty()) cuts.clear();
#endif
    for (auto [window, cut] : cuts) {
        small_maps maps(window, 16 << 10);
        const std::string label = "window " + std::to_string(window) + ", cut at " + std::to_string(cut);
        const auto path = d.write("big", f);
        std::size_t first = 0;
        stream_text s = blocks(path.string(), kestra::mode::text, true, [&] {
            first = 16 << 10;
            std::filesystem::resize_file(path, cut);
        });
        std::string kept = s.text.substr(0, s.text.find_last_not_of('\0') + 1);
        EXPECT_EQ(f.substr(0, std::max(cut, first)), kept) << label;
        EXPECT_TRUE(s.cut) << label;
    }
    small_maps maps(w, 16 << 10);
    const auto path = d.write("big", f);
    stream_text s = blocks(path.string(), kestra::mode::text, true, [&] {
        std::ofstream more(path, std::ios::app | std::ios::binary);
        more << lines(300000, 13);
    });
    EXPECT_EQ(f, s.text) << "grown";
    EXPECT_FALSE(s.cut || s.ended_early) << "grown";
}

// The handler that keeps a cut file from ending the run takes only faults
// in the stream's own maps: a SIGBUS sent to the process, or a fault in a
// map of someone else's, ends it as it always did (under a sanitizer, whose
// handler was there first, by its report).
TEST(StreamInPlace, OtherBusErrorsStillEndTheRun) {
    auto ended_by_bus_error = [](int status) {
        return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
               (harness::sanitized && !(WIFEXITED(status) && WEXITSTATUS(status) == 0));
    };
    temp_dir d;
    const auto path = d.write("big", lines(300000, 14)).string();
    small_maps maps(64 << 10, 16 << 10);
    auto mapping_stream = [&] {
        kestra::input in = kestra::open_input(path.c_str(), kestra::mode::text);
        kestra::detail::blocks_in_place(*in);
        kestra::read_block(*in);
        return in;
    };
    EXPECT_EXIT(
        {
            kestra::input in = mapping_stream();
            kill(getpid(), SIGBUS);
            std::exit(0);
        },
        ended_by_bus_error, "");
    EXPECT_EXIT(
        {
            kestra::input in = mapping_stream();
            int fd = open(path.c_str(), O_RDONLY);
            auto* other = static_cast<volatile const char*>(mmap(nullptr, 1 << 20, PROT_READ, MAP_SHARED, fd, 0));
            std::exit(other[(1 << 20) - 1]); // past the file's end
        },
        ended_by_bus_error, "");
}
#endif
