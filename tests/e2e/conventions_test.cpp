// The family's option words, the same for every tool: -v and -V print the
// version line, -? the help text, any other letter (-x) and a word of
// dashes (--) are answered with "NAME: invalid option" and the help text,
// each with status 0.  With no words at all a tool that needs them prints
// its help text, and a filter does its job on standard input.  zett is the
// exception the family allows: after -v and -? its words are codes, -x and
// -- too.
#include "harness.h"

#include <optional>
#include <vector>

using harness::dos;
using harness::row;

namespace {

struct member {
    std::string tool;
    // What no words give, with "in\n" on standard input; none where it
    // depends on the clock (hoxel's tests set one).
    std::optional<std::string> no_words = {};
    bool words_are_codes = false;
    harness::source_location where = harness::source_location::current();
};

const std::vector<member> family = {
    member{.tool = "serkel", .no_words = harness::help_text("serkel")},
    member{.tool = "pelmo", .no_words = harness::help_text("pelmo")},
    member{.tool = "brelo", .no_words = "in "},
    member{.tool = "vandry", .no_words = dos("in \\0a \n")},
    member{.tool = "quorin", .no_words = dos("   1: in\n")},
    member{.tool = "tamby", .no_words = harness::answers_of("tamby").refused("missing filename")},
    member{.tool = "hoxel"},
    member{.tool = "zett", .no_words = harness::help_text("zett"), .words_are_codes = true},
};

} // namespace

TEST(Conventions, OptionWordsOfEveryTool) {
    std::vector<row> rows;
    for (const member& m : family) {
        const harness::answers said = harness::answers_of(m.tool);
        auto answer = [&](std::vector<std::string> args, const std::string& out) {
            rows.push_back({.args = args, .input = "in\n", .out = out, .tool = m.tool, .where = m.where});
        };
        answer({"-v"}, said.version);
        answer({"-V"}, said.version);
        answer({"-?"}, said.help);
        answer({"-x"}, m.words_are_codes ? "\x1b[-x" : said.invalid);
        answer({"--"}, m.words_are_codes ? "\x1b[--" : said.invalid);
        if (m.no_words) answer({}, *m.no_words);
    }
    harness::check("", rows);
}
