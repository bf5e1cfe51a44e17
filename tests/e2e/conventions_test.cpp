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
    std::string version; // its version line
    // What no words give, with "in\n" on standard input; none where it
    // depends on the clock (hoxel's tests set one).
    std::optional<std::string> no_words = {};
    bool words_are_codes = false;
    harness::source_location where = harness::source_location::current();
};

const std::vector<member> family = {
    member{.tool = "serkel", .version = "serkel last change 9/27/89",
           .no_words = harness::help_text("serkel")},
    member{.tool = "pelmo", .version = "pelmo last change 8/9/89", .no_words = harness::help_text("pelmo")},
    member{.tool = "brelo", .version = "brelo last change 8/3/89", .no_words = "in "},
    member{.tool = "vandry", .version = "vandry last change 9/19/89", .no_words = dos("in \\0a \n")},
    member{.tool = "quorin", .version = "quorin last change 11/16/89", .no_words = dos("   1: in\n")},
    member{.tool = "tamby",
           .version = "tamby last change 8/4/89",
           .no_words = dos("tamby: missing filename\n") + harness::help_text("tamby")},
    member{.tool = "hoxel", .version = "hoxel last change 10/12/89"},
    member{.tool = "zett", .version = "zett last change 10/10/89", .no_words = harness::help_text("zett"),
           .words_are_codes = true},
};

} // namespace

TEST(Conventions, OptionWordsOfEveryTool) {
    std::vector<row> rows;
    for (const member& m : family) {
        const std::string help = harness::help_text(m.tool);
        const std::string version = dos(m.version + "\n");
        const std::string invalid = dos(m.tool + ": invalid option\n") + help;
        auto answer = [&](std::vector<std::string> args, const std::string& out) {
            rows.push_back({.args = args, .input = "in\n", .out = out, .tool = m.tool, .where = m.where});
        };
        answer({"-v"}, version);
        answer({"-V"}, version);
        answer({"-?"}, help);
        answer({"-x"}, m.words_are_codes ? "\x1b[-x" : invalid);
        answer({"--"}, m.words_are_codes ? "\x1b[--" : invalid);
        if (m.no_words) answer({}, *m.no_words);
    }
    harness::check("", rows);
}
