// The standard streams when they are not what a tool expects, for all eight
// tools and the frame's probe at once: output to a full device or to a
// closed descriptor (a write error: "NAME: write error", status 255, after
// whatever else the run says), input from a closed descriptor or from a
// folder (a read error: the input is over, status 2 for the filters), and
// nothing open at all.  A tool that writes nothing has nothing to fail.
#include "harness.h"
#include "slow_rules.h"

using harness::check;
using harness::row;
using harness::dos;
using harness::in_from;
using harness::out_to;

TEST(StandardStreams, ReadAndWriteErrors) {
    const harness::run_options full{.out = out_to::dev_full}, closed_out{.out = out_to::closed};
    const harness::run_options no_in{.in = in_from::closed}, folder_in{.in = in_from::directory};
    const harness::run_options nothing_open{.out = out_to::closed, .in = in_from::closed};
    const std::string schedule = dos(slow::tamby_header +
                                     "    6000.000       90.000       90.000       90.000       90.000      180.000\n"
                                     "\ntotal interest paid =       90.000\nprincipal remaining =     5910.000\n");
    const std::string large = "o:" + std::string(100000, 'x');
    check("", {
        row{.args = {"o", "text"}, .err = "serkel: write error", .status = 255, .how = full,
            .tool = "serkel"},
        row{.args = {"o", "text"}, .err = "serkel: write error", .status = 255, .how = closed_out,
            .tool = "serkel"},
        row{.args = {"-v"}, .err = "serkel: write error", .status = 255, .how = full, .tool = "serkel"},
        row{.args = {"x", "text"}, .status = 1, .how = full,
            .tool = "serkel"}, // nothing to write, nothing fails
        row{.args = {"o", "text"}, .out = "one\r\ntwo\r\n", .how = no_in, .tool = "serkel"},
        row{.args = {"o", "text"}, .err = "serkel: write error", .status = 255, .how = nothing_open,
            .tool = "serkel"},
        row{.args = {"text"}, .err = "pelmo: write error", .status = 255, .how = full, .tool = "pelmo"},
        row{.args = {"text"}, .err = "pelmo: write error", .status = 255, .how = closed_out, .tool = "pelmo"},
        row{.args = {"-x"}, .err = "pelmo: write error", .status = 255, .how = full, .tool = "pelmo"},
        row{.args = {"text"}, .out = "one\r\ntwo\r\n", .how = no_in, .tool = "pelmo"},
        row{.args = {"text"}, .out = "one\r\ntwo\r\n", .how = folder_in, .tool = "pelmo"},
        row{.input = "a\nb\n", .err = "brelo: write error", .status = 255, .how = full, .tool = "brelo"},
        row{.input = "a\nb\n", .err = "brelo: write error", .status = 255, .how = closed_out,
            .tool = "brelo"},
        row{.status = 2, .how = no_in, .tool = "brelo"},
        row{.status = 2, .how = folder_in, .tool = "brelo"},
        row{.status = 2, .how = nothing_open, .tool = "brelo"},
        row{.input = "a\n", .err = "vandry: write error", .status = 255, .how = full, .tool = "vandry"},
        row{.input = "a\n", .err = "vandry: write error", .status = 255, .how = closed_out, .tool = "vandry"},
        row{.status = 2, .how = no_in, .tool = "vandry"},
        row{.status = 2, .how = folder_in, .tool = "vandry"},
        row{.input = "a\n", .err = "quorin: write error", .status = 255, .how = full, .tool = "quorin"},
        row{.input = "a\n", .err = "quorin: write error", .status = 255, .how = closed_out, .tool = "quorin"},
        row{.status = 2, .how = no_in, .tool = "quorin"},
        row{.status = 2, .how = folder_in, .tool = "quorin"},
        row{.args = {"loan"}, .err = "tamby: write error", .status = 255, .how = full, .tool = "tamby"},
        row{.args = {"-n", "loan"}, .err = "tamby: write error", .status = 255, .how = closed_out,
            .tool = "tamby"},
        row{.args = {"loan"}, .out = schedule, .how = no_in, .tool = "tamby"},
        row{.args = {"loan"}, .err = "tamby: write error", .status = 255, .how = nothing_open,
            .tool = "tamby"},
        row{.args = {"nosuch"}, .err = "tamby: can't open file", .status = 255, .how = full, .tool = "tamby"},
        row{.err = "hoxel: write error", .status = 255, .how = full, .tool = "hoxel"},
        row{.err = "hoxel: write error", .status = 255, .how = closed_out, .tool = "hoxel"},
        row{.args = {"2J"}, .err = "zett: write error", .status = 255, .how = full, .tool = "zett"},
        row{.args = {"2J"}, .err = "zett: write error", .status = 255, .how = closed_out, .tool = "zett"},
        row{.args = {"2J"}, .out = "\x1b[2J", .how = no_in, .tool = "zett"},
        row{.args = {"2J"}, .out = "\x1b[2J", .how = folder_in, .tool = "zett"},
        // The frame alone: a failed write of a large output ends the run
        // while it is still going, before its message on standard error.
        row{.args = {"c"}, .status = 2, .how = folder_in, .tool = "frame_probe"},
        row{.args = {"c"}, .status = 2, .how = no_in, .tool = "frame_probe"},
        row{.args = {"o:hello"}, .err = "probe: write error", .status = 255, .how = full,
            .tool = "frame_probe"},
        row{.args = {"o:hello"}, .err = "probe: write error", .status = 255, .how = closed_out,
            .tool = "frame_probe"},
        row{.how = closed_out, .tool = "frame_probe"},
        row{.args = {large, large, large, large, "e:after"}, .err = "probe: write error", .status = 255,
            .how = full, .tool = "frame_probe",
         .wine = harness::not_on_wine::long_command_line},
    }, {{"text", "one\r\ntwo\r\n"}, {"loan", "6000 principal\r\n.015 rate\r\n180 payment\r\n"}});
}
