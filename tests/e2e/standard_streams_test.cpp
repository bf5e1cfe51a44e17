// The standard streams when they are not what a tool expects, for all eight
// tools and the frame's probe at once: output to a full device or to a
// closed descriptor (a write error: "NAME: write error", status 255, after
// whatever else the run says), input from a closed descriptor or from a
// folder (a read error: the input is over, status 2 for the filters), and
// nothing open at all.  A tool that writes nothing has nothing to fail.
#include "harness.h"

using harness::check;
using harness::dos;
using harness::in_from;
using harness::out_to;

TEST(StandardStreams, ReadAndWriteErrors) {
    const harness::run_options full{.out = out_to::dev_full}, closed_out{.out = out_to::closed};
    const harness::run_options no_in{.in = in_from::closed}, folder_in{.in = in_from::directory};
    const harness::run_options nothing_open{.out = out_to::closed, .in = in_from::closed};
    const std::string schedule = dos("   principal thismonthint    totintdue   paymentint  paymentprin      payment\n"
                                     "    6000.000       90.000       90.000       90.000       90.000      180.000\n"
                                     "\ntotal interest paid =       90.000\nprincipal remaining =     5910.000\n");
    const std::string large = "o:" + std::string(100000, 'x');
    check("", {
        {{"o", "text"}, "", "", "serkel: write error", 255, full, "serkel"},
        {{"o", "text"}, "", "", "serkel: write error", 255, closed_out, "serkel"},
        {{"-v"}, "", "", "serkel: write error", 255, full, "serkel"},
        {{"x", "text"}, "", "", "", 1, full, "serkel"}, // nothing to write, nothing fails
        {{"o", "text"}, "", "one\r\ntwo\r\n", "", 0, no_in, "serkel"},
        {{"o", "text"}, "", "", "serkel: write error", 255, nothing_open, "serkel"},
        {{"text"}, "", "", "pelmo: write error", 255, full, "pelmo"},
        {{"text"}, "", "", "pelmo: write error", 255, closed_out, "pelmo"},
        {{"-x"}, "", "", "pelmo: write error", 255, full, "pelmo"},
        {{"text"}, "", "one\r\ntwo\r\n", "", 0, no_in, "pelmo"},
        {{"text"}, "", "one\r\ntwo\r\n", "", 0, folder_in, "pelmo"},
        {{}, "a\nb\n", "", "brelo: write error", 255, full, "brelo"},
        {{}, "a\nb\n", "", "brelo: write error", 255, closed_out, "brelo"},
        {{}, "", "", "", 2, no_in, "brelo"},
        {{}, "", "", "", 2, folder_in, "brelo"},
        {{}, "", "", "", 2, nothing_open, "brelo"},
        {{}, "a\n", "", "vandry: write error", 255, full, "vandry"},
        {{}, "a\n", "", "vandry: write error", 255, closed_out, "vandry"},
        {{}, "", "", "", 2, no_in, "vandry"},
        {{}, "", "", "", 2, folder_in, "vandry"},
        {{}, "a\n", "", "quorin: write error", 255, full, "quorin"},
        {{}, "a\n", "", "quorin: write error", 255, closed_out, "quorin"},
        {{}, "", "", "", 2, no_in, "quorin"},
        {{}, "", "", "", 2, folder_in, "quorin"},
        {{"loan"}, "", "", "tamby: write error", 255, full, "tamby"},
        {{"-n", "loan"}, "", "", "tamby: write error", 255, closed_out, "tamby"},
        {{"loan"}, "", schedule, "", 0, no_in, "tamby"},
        {{"loan"}, "", "", "tamby: write error", 255, nothing_open, "tamby"},
        {{"nosuch"}, "", "", "tamby: can't open file", 255, full, "tamby"},
        {{}, "", "", "hoxel: write error", 255, full, "hoxel"},
        {{}, "", "", "hoxel: write error", 255, closed_out, "hoxel"},
        {{"2J"}, "", "", "zett: write error", 255, full, "zett"},
        {{"2J"}, "", "", "zett: write error", 255, closed_out, "zett"},
        {{"2J"}, "", "\x1b[2J", "", 0, no_in, "zett"},
        {{"2J"}, "", "\x1b[2J", "", 0, folder_in, "zett"},
        // The frame alone: a failed write of a large output ends the run
        // while it is still going, before its message on standard error.
        {{"c"}, "", "", "", 2, folder_in, "frame_probe"},
        {{"c"}, "", "", "", 2, no_in, "frame_probe"},
        {{"o:hello"}, "", "", "probe: write error", 255, full, "frame_probe"},
        {{"o:hello"}, "", "", "probe: write error", 255, closed_out, "frame_probe"},
        {{}, "", "", "", 0, closed_out, "frame_probe"},
        {{large, large, large, large, "e:after"}, "", "", "probe: write error", 255, full, "frame_probe", false, "",
         harness::not_on_wine::long_command_line},
    }, {{"text", "one\r\ntwo\r\n"}, {"loan", "6000 principal\r\n.015 rate\r\n180 payment\r\n"}});
}
