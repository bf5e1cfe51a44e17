// The tools in live pipelines: input that comes in pieces with pauses,
// descriptors left nonblocking, readers slower than the tool, a FIFO named
// as a file and a terminal.  Output must be whole and exact, nothing may be
// taken for an error, waiting must cost no CPU, and a reader must see each
// 512-byte block of output once the input pauses.
#include "harness.h"
#include "slow_rules.h"

#include <random>
#include <sys/stat.h>

using harness::live_options;
using harness::run_live;
using harness::temp_dir;
using words = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// What each filter of standard input makes of raw input.
struct filter {
    std::string tool;
    std::string (*rule)(std::string_view);
    harness::source_location where = harness::source_location::current();
};
const filter filters[] = {
    filter{"brelo", slow::brelo},
    filter{"vandry", slow::vandry},
    filter{"quorin", slow::quorin},
};

std::string expected(const filter& f, std::string_view raw) { return slow::dos(f.rule(slow::text_input(raw))); }

// Lines of every kind the filters carry state across: CR LF and lone LF
// ends, empty lines, a blank or a tab before the end, lines longer than a
// line read and than an output line, control and high bytes, a NUL, and a
// last line without its end.
std::string mixed_text() {
    std::string t;
    for (std::size_t i = 0; i < 6; ++i) {
        t += "line " + std::to_string(i) + " of the text\r\n";
        t += std::string(75 + i, 'w') + "\n";
        t += "\r\n\r\n";
        t += "blank before the end \r\n";
        t += "tab\t\r\n";
        t += std::string(300, static_cast<char>('a' + i)) + "\r\n";
        t += std::string("nul\0after\x01\x7f\xe9\r", 14) + "\n";
    }
    return t + "no end";
}

// Cuts the text at the given places.
std::vector<std::string> cut_at(const std::string& text, std::vector<std::size_t> cuts) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        if (at <= from || at >= text.size()) continue;
        pieces.push_back(text.substr(from, at - from));
        from = at;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

std::vector<std::string> every(const std::string& text, std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < text.size(); at += size) cuts.push_back(at);
    return cut_at(text, cuts);
}

} // namespace

// Each piece is a read of its own, so every line end, CR LF, line read and
// fold can fall across two reads.
TEST(LiveStreams, StateCarriedAcrossReads) {
    const std::string text = mixed_text();
    std::vector<std::size_t> after_cr, random_cuts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r') after_cr.push_back(i + 1);
    std::mt19937 gen(11);
    for (std::size_t at = 0; at < text.size(); at += 1 + gen() % 200) random_cuts.push_back(at);
    struct cutting {
        std::string name;
        std::vector<std::string> pieces;
        harness::source_location where = harness::source_location::current();
    };
    const cutting cuttings[] = {
        cutting{"bytes", every(text, 1)},
        cutting{"between CR and LF", cut_at(text, after_cr)},
        cutting{"133", every(text, 133)},
        cutting{"134", every(text, 134)},
        cutting{"135", every(text, 135)},
        cutting{"random", cut_at(text, random_cuts)},
    };
    for (const filter& f : filters)
        for (const cutting& c : cuttings) {
            const auto at_filter = harness::at_row(f.where);
            const auto at_cutting = harness::at_row(c.where);
            auto res = run_live(f.tool, {}, {.pieces = c.pieces, .one_read_each = true});
            EXPECT_BYTES(expected(f, text), res.out) << f.tool << ", cut " << c.name;
            EXPECT_EQ(res.status, 0) << f.tool << ", cut " << c.name;
        }
}

// A launcher may leave standard input nonblocking: the first read finds no
// data yet, which is no error and no end.
TEST(LiveStreams, NonblockingInput) {
    const std::vector<std::string> pieces = {"", "a\r\nb", "\r\n", "c"};
    std::string text;
    for (const auto& p : pieces) text += p;
    for (const filter& f : filters) {
        const auto at = harness::at_row(f.where);
        auto res = run_live(f.tool, {}, {.pieces = pieces, .pause = 100ms, .nonblocking_in = true});
        EXPECT_BYTES(expected(f, text), res.out) << f.tool;
        EXPECT_BYTES("", res.err) << f.tool;
        EXPECT_EQ(res.status, 0) << f.tool;
    }
}

// Standard output nonblocking and a reader that starts late and takes
// little at a time: the pipe fills at once, and the rest must wait for it.
TEST(LiveStreams, NonblockingOutputToASlowReader) {
    temp_dir d;
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += "line " + std::to_string(i) + " goes on for a while\r\n";
    const auto file = d.write("text", text);
    std::string loan = "100000 principal\n.01 rate\n";
    std::string schedule = slow::tamby_header;
    for (int i = 0; i < 5000; ++i) {
        loan += "1000 payment\n";
        schedule += "  100000.000     1000.000     1000.000     1000.000        0.000     1000.000\n";
    }
    schedule += "\ntotal interest paid =  5000000.000\nprincipal remaining =   100000.000\n";
    const auto loan_file = d.write("loan", loan);
    struct row {
        std::string tool;
        words args;
        std::vector<std::string> input;
        std::string out;
        harness::source_location where = harness::source_location::current();
    };
    const std::string plain = slow::text_input(text);
    const row rows[] = {
        row{"brelo", {}, {text}, slow::dos(slow::brelo(plain))},
        row{"vandry", {}, {text}, slow::dos(slow::vandry(plain))},
        row{"quorin", {}, {text}, slow::dos(slow::quorin(plain))},
        row{"serkel", {"", file}, {}, text},
        row{"pelmo", {file}, {}, slow::dos(slow::pelmo(text))},
        row{"tamby", {loan_file}, {}, slow::dos(schedule)},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        auto res = run_live(r.tool, r.args,
                            {.pieces = r.input, .nonblocking_out = true, .reader_start = 200ms,
                             .reader_piece = 16384, .reader_pause = 1ms});
        EXPECT_BYTES(r.out, res.out) << r.tool;
        EXPECT_BYTES("", res.err) << r.tool;
        EXPECT_EQ(res.status, 0) << r.tool;
    }
}

// Waiting on a slow writer, and on a reader that does not read, takes no
// CPU: the tool sleeps in the system until the descriptor is ready.  A
// loop that tried again and again would spend most of the second here.
TEST(LiveStreams, WaitingTakesNoCpu) {
    const std::string lines(70000, '\n'); // more output than a pipe holds
    struct row {
        std::string name;
        live_options how;
        harness::source_location where = harness::source_location::current();
    };
    const row rows[] = {
        row{"slow writer", {.pieces = {"a\n", "b\n", "c\n", "d\n"}, .pause = 300ms, .nonblocking_in = true}},
        row{"late reader", {.pieces = {lines}, .nonblocking_out = true, .reader_start = 1200ms}},
    };
    for (const row& r : rows) {
        const auto at = harness::at_row(r.where);
        auto res = run_live("quorin", {}, r.how);
        EXPECT_EQ(res.status, 0) << r.name;
        EXPECT_LT(res.cpu_seconds, 0.4) << r.name;
    }
}

// While the input waits, every whole 512-byte block of output has gone to
// the reader, and the part block after them has not: a pipeline's last
// stage sees the output as it fills blocks, as with the family's 512-byte
// buffers, whatever the stream holds.  The same for a FIFO named as a file.
TEST(LiveStreams, WholeBlocksLeaveWhileInputWaits) {
    temp_dir d;
    const auto fifo = d.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string lines; // 30 bytes a line with quorin's number, 24 in the others
    for (int i = 0; i < 40; ++i) lines += "a line of the text.....\n";
    const std::vector<std::string> pieces = {lines, lines, lines};
    std::string text;
    for (const auto& p : pieces) text += p;
    // Each rule gives the whole output for the input so far; the filters'
    // output for a byte never depends on what follows it.
    struct row {
        std::string tool;
        words args;
        bool from_fifo;
        std::string (*rule)(std::string_view);
        harness::not_on_wine wine = harness::not_on_wine::holds;
        harness::source_location where = harness::source_location::current();
    };
    constexpr auto fifo_name = harness::not_on_wine::posix_names;
    const row rows[] = {
        row{"quorin", {}, false, [](std::string_view t) { return slow::dos(slow::quorin(t)); }},
        row{"brelo", {}, false, [](std::string_view t) { return slow::dos(slow::brelo(t)); }},
        row{"vandry", {}, false, [](std::string_view t) { return slow::dos(slow::vandry(t)); }},
        row{"serkel", {"line", fifo}, true, [](std::string_view t) { return slow::dos(t); }, fifo_name},
        row{"pelmo", {fifo}, true, [](std::string_view t) { return slow::dos(slow::pelmo(t)); }, fifo_name},
    };
    for (const row& r : rows) {
        if (harness::passed_over(r.wine)) continue;
        const auto at = harness::at_row(r.where);
        live_options how{.pieces = pieces, .pause = 300ms};
        if (r.from_fifo) how.fifo = fifo;
        // The pause starts once the whole blocks have come: a part block
        // sent early still shows, one held back still fails.
        std::string written;
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
            how.awaited_out.push_back(r.rule(written += pieces[k]).size() / 512 * 512);
        auto res = run_live(r.tool, r.args, how);
        EXPECT_BYTES(r.rule(text), res.out) << r.tool;
        EXPECT_EQ(res.status, 0) << r.tool;
        ASSERT_EQ(res.out_after_piece.size(), pieces.size());
        std::string so_far;
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
            so_far += pieces[k];
            EXPECT_EQ(res.out_after_piece[k], r.rule(so_far).size() / 512 * 512) << r.tool << ", after piece " << k;
        }
    }
}

// Typed at a terminal, line by line, and a Ctrl-D to end; the terminal
// may be nonblocking as well.
TEST(LiveStreams, TerminalInput) {
    if (harness::passed_over(harness::not_on_wine::posix_terminal)) GTEST_SKIP();
    for (bool nonblocking : {false, true}) {
        harness::pseudo_terminal tty;
        auto res = run_live("quorin", {},
                            {.pieces = {"one\n", "two\n", "\x04"}, .pause = 100ms, .terminal_in = &tty,
                             .nonblocking_in = nonblocking});
        EXPECT_BYTES("   1: one\r\n   2: two\r\n", res.out) << "nonblocking " << nonblocking;
        EXPECT_EQ(res.status, 0);
    }
}
