// The frame's pieces: command words, option scan, streams and endings.
#include "frame/command_words.h"
#include "harness.h"
#include "kestra/byte_kernels.h"
#include "kestra/kestra.h"
#include "slow_rules.h"

#include <algorithm>
#include <map>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using harness::check;
using harness::row;
using harness::dos;
using harness::run;
using harness::temp_dir;
using words = std::vector<std::string>;
using namespace std::string_literals;

// Blanks, tabs and CRs part words, and so does a quote in mid-word: ab"cd ef"gh is three words.
// Empty quotes give no word at all. A backslash is dropped only before a quote, which then is an
// ordinary character; elsewhere it stays, even doubled. An unclosed quote runs to the end of the
// tail, keeping its blanks but not the final CR.
TEST(SplitCommandTail, Rules) {
    struct example {
        std::string tail;
        words expected;
        // The default argument is evaluated where each row is written, so a failure can be traced
        // to its row rather than to the loop.
        harness::source_location where = harness::source_location::current();
    };
    const example rows[] = {
        example{"", {}},
        example{"  \t \r", {}},
        example{" one  two\tthree\r", {"one", "two", "three"}},
        example{"a\rb", {"a", "b"}},
        example{"\"last change\" *.c", {"last change", "*.c"}},
        example{"ab\"cd ef\"gh", {"ab", "cd ef", "gh"}},
        example{"a \"\" b", {"a", "b"}},
        example{"\"\"", {}},
        example{"a\\\"b", {"a\"b"}},
        example{"\"x \\\" y\"", {"x \" y"}},
        example{"\"\\\"\"", {"\""}},
        example{"a\\b \\\\x", {"a\\b", "\\\\x"}},
        example{"\"open to the end \r", {"open to the end "}},
        example{"MiXeD \x81\xff", {"MiXeD", "\x81\xff"}},
    };
    for (const example& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(kestra::split_command_tail(r.tail), r.expected) << "tail [" << r.tail << "]";
    }
}

// Unlike split_command_tail, this one expands wildcards, keeps "" as an empty word, and lets
// quotes hold blanks together only at the start of a word: ab"cd ef" falls into ab, cd and ef.
TEST(BuildArguments, QuotingAndWildcards) {
    // Stands in for the disk: pattern to bare names. The folder or drive part, up to the last
    // backslash, slash or colon, has to be put back by build_arguments, so b:\work\a*.txt with
    // ALPHA.TXT gives b:\work\ALPHA.TXT. B.C comes before A.C on purpose: names keep the order in
    // which the search reports them.
    std::map<std::string, words> disk = {
        {"*.c", {"B.C", "A.C"}},
        {"b:\\work\\a*.txt", {"ALPHA.TXT"}},
        {"a:*.c", {"X.C"}},
        {"x:y\\z:*.q", {"W.Q"}},
        {"sub/*.c", {"X.C"}},
    };
    // Every pattern searched for is noted, so that the test can also tell which words were never
    // looked up.
    std::vector<std::string> asked;
    auto search = [&](std::string_view pattern, const std::function<void(std::string_view)>& found) {
        asked.emplace_back(pattern);
        // A pattern not on the disk reports no names yet returns true: nothing found is no
        // failure, and the word then stays as typed.
        if (auto it = disk.find(std::string(pattern)); it != disk.end())
            for (const auto& name : it->second) found(name);
        // A folder whose reading fails after its first name.
        if (pattern != "broken\\*.c") return true;
        // The name is handed over before the failure is known, so build_arguments has to take it
        // back when false is returned and leave the word itself.
        found("ONE.C");
        return false;
    };
    struct example {
        std::string tail;
        words expected;
        harness::source_location where = harness::source_location::current();
    };
    const example rows[] = {
        example{"pat *.c", {"pat", "B.C", "A.C"}},
        example{"pat b:\\work\\a*.txt", {"pat", "b:\\work\\ALPHA.TXT"}},
        example{"pat a:*.c", {"pat", "a:X.C"}},
        example{"x:y\\z:*.q", {"x:y\\z:W.Q"}},
        example{"pat sub/*.c", {"pat", "sub/X.C"}}, // a slash separates folders on Windows too
        example{"pat *.xyz", {"pat", "*.xyz"}},
        example{"pat broken\\*.c *.c", {"pat", "broken\\*.c", "B.C", "A.C"}}, // no part of a failed search
        example{"\"two words\" f", {"two words", "f"}},
        example{"\"*.c\"", {"*.c"}},
        example{"a\\\"b", {"a\"b"}},
        example{"a\\\"*.c", {"a\"*.c"}},
        example{"ab\"cd ef\"", {"ab", "cd", "ef"}},
        example{"\"ab\"cd", {"ab", "cd"}},
        example{"\"never closed  *.c", {"never closed  *.c"}},
        example{"\"never closed\r", {"never closed"}},
        example{"\"\" x", {"", "x"}},
        example{"\\\\\" q", {"\\\"", "q"}},
        example{"-? \r", {"-?"}},
        example{" \t\r\r ", {}},
    };
    for (const example& r : rows) {
        const auto at = harness::at_row(r.where);
        EXPECT_EQ(kestra::build_arguments(r.tail, search), r.expected) << "tail [" << r.tail << "]";
    }
    // Quoted words and words with an escaped quote never reach the search.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "a\"*.c"), 0);
    // The result alone could not show this: a pattern without a match comes back unchanged, just
    // like one that was never searched for.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "never closed  *.c"), 0);
}

// Scanning starts after the program's name. Letters match in either case and may share a word, so
// -aB sets both flags; a lone dash is skipped. The first word without a leading dash ends the
// scan, and it and all that follow are returned, even words that look like options. A slash does
// not begin an option.
TEST(ScanOptions, FlagsAndRemainingWords) {
    static constexpr std::string_view help[] = {"x"};
    static constexpr kestra::tool_text tool = {"t", "t v", help};
    struct example {
        words argv;
        int a, b;
        words rest;
        harness::source_location where = harness::source_location::current();
    };
    const example rows[] = {
        example{{"t"}, 0, 0, {}},
        example{{"t", "file"}, 0, 0, {"file"}},
        example{{"t", "-a", "file", "-b"}, 1, 0, {"file", "-b"}},
        example{{"t", "-aB", "-", "x", "y"}, 1, 1, {"x", "y"}},
        example{{"t", "-", "-b"}, 0, 1, {}},
        example{{"t", "/?", "-a"}, 0, 0, {"/?", "-a"}},
    };
    for (const example& r : rows) {
        const auto at = harness::at_row(r.where);
        // Fresh for each row, because scan_options writes through the pointers it is given and a
        // flag left set would spoil the next row.
        int a = 0, b = 0;
        // scan_options takes char* as main does, so the words are copied to writable strings. The
        // copy has to outlive argv, which only points into it.
        words copy = r.argv;
        std::vector<char*> argv;
        for (auto& w : copy) argv.push_back(w.data());
        auto rest = kestra::scan_options(static_cast<int>(argv.size()), argv.data(), tool, {{'A', &a}, {'B', &b}});
        EXPECT_EQ(a, r.a);
        EXPECT_EQ(b, r.b);
        EXPECT_EQ(words(rest.begin(), rest.end()), r.rest);
    }
}

// The files include one with a leading dot, and dir.c is a folder; both fit *.c but neither may be
// listed. Byte order puts capitals first, hence B.C before a.c.
TEST(Wildcards, RegularFilesInByteOrderWithPrefix) {
    temp_dir d;
    for (const char* n : {"b.c", "a.c", "B.C", ".hidden.c", "ab.cc", "x.h"}) d.write(n, "");
    std::filesystem::create_directory(d.path / "dir.c");
    // Put before both the pattern and the expected names, as the folder part has to come back
    // unchanged on each result.
    std::string base = d.path.string() + "/";
    struct example {
        std::string word;
        words expected;
        harness::source_location where = harness::source_location::current();
    };
    const example rows[] = {
        example{"*.c", {"a.c", "b.c"}}, // case counts
        example{"?.c", {"a.c", "b.c"}},
        example{"a*.c*", {"a.c", "ab.cc"}},
        example{"*", {"B.C", "a.c", "ab.cc", "b.c", "x.h"}},
        example{"*.zz", {}},
    };
    for (const example& r : rows) {
        const auto at = harness::at_row(r.where);
        std::vector<std::string> names;
        bool any = kestra::expand_wildcard(base + r.word, names);
        words expected;
        for (const auto& e : r.expected) expected.push_back(base + e);
        EXPECT_EQ(names, expected) << r.word;
        // The return value is true exactly when names were found, so a caller can fall back to the
        // word itself.
        EXPECT_EQ(any, !expected.empty());
    }
    std::vector<std::string> none;
    // A folder that does not exist counts as no match.
    EXPECT_FALSE(kestra::expand_wildcard("/no/such/dir/*.c", none));
}

// ---- streams, seen from outside through the probe ----------------------------

// The word-at-a-time plain test against the plain rule, for every byte value
// at every place of a word, so that no byte order or carry can slip.
TEST(ControlOrHighMask, EveryByteAtEveryPlace) {
    // The rule in its simplest form: 0x20 to 0x7e is plain, everything else sets its bit.
    auto plain = [](int c) { return c >= 0x20 && c < 0x7f; };
    for (std::size_t place = 0; place < 64; ++place)
        for (int b = 0; b < 256; ++b) {
            std::string window(64, 'x');
            window[place] = static_cast<char>(b);
            // The two places never coincide, since place and 63 - place add up to an odd number.
            // The 0x7f therefore always survives and its bit is always expected. With place 0 and
            // byte 0x1f, bits 0 and 63 are set; with byte 0x20, only bit 63.
            window[63 - place] = '\x7f'; // a second one, from the other end
            std::uint64_t want = std::uint64_t{1} << (63 - place);
            if (!plain(b)) want |= std::uint64_t{1} << place;
            EXPECT_EQ(kestra::control_or_high_mask(window.data()), want) << place << " " << b;
            // Both versions are held to the same expected mask, so they cannot drift apart.
            EXPECT_EQ(kestra::control_or_high_mask_bytewise(window.data()), want) << place << " " << b;
        }
}

TEST(BytesBefore, EveryByteAtEveryPlace) {
    // A line end, a zero, and two bytes with the high bit set, where signed characters or a carry
    // would go wrong first.
    for (char sought : {'\n', '\0', '\x80', '\xff'})
        for (std::size_t place = 0; place < kestra::scan_width; ++place)
            for (int b = 0; b < 256; ++b) {
                // Fillers one off the sought byte, so a borrow between bytes would show.
                std::string word(kestra::scan_width, static_cast<char>(sought ^ 1));
                word[place] = static_cast<char>(b);
                // A sure hit right behind the tested byte, so the answer is place when b matches
                // and place + 1 when it does not. At the last place there is no room for it, and a
                // miss gives the full scan_width.
                if (place + 1 < word.size()) word[place + 1] = sought;
                std::size_t want = static_cast<char>(b) == sought ? place : std::min(place + 1, kestra::scan_width);
                EXPECT_EQ(kestra::bytes_before(word.data(), sought), want) << place << " " << b;
                // This version looks at eight bytes only and answers 8 when none of them match,
                // hence the cap.
                EXPECT_EQ(kestra::bytes_before_in_eight(word.data(), sought), std::min<std::size_t>(want, 8))
                    << place << " " << b;
            }
}

// The probe copies text input to text output: CRs are dropped wherever they stand, and each LF
// gets a new one on the way out. Rows without .out expect no output at all.
TEST(TextInput, CrDroppedAndCtrlZEnds) {
    check("frame_probe", {
        row{.args = {"c"}},
        row{.args = {"c"}, .input = "a\r\nb\rc\n", .out = "a\r\nbc\r\n"},
        row{.args = {"c"}, .input = "\r\r\r"},
        row{.args = {"c"}, .input = "one\x1atwo\r\n", .out = "one"},
        row{.args = {"c"}, .input = "\x1a"},
        row{.args = {"c"}, .input = "keep\0nul\n"s,
            .out = "keep\0nul\r\n"s}, // a NUL is a byte like any other
    });
}

TEST(TextInput, CrAndCtrlZAtBufferBoundaries) {
    // CRs and a Ctrl-Z around the 64 KiB read size, and a large input.
    std::string input, expected;
    for (int i = 0; i < 300000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        // These CRs are left out of expected, since reading has to drop them. With them and the
        // line ends the input is about 349,000 bytes, more than five reads of 64 KiB.
        if (i % 65536 == 65535 || i % 65536 == 0 || i % 7 == 0) input += '\r';
        input += c;
        expected += c;
        if (i % 100 == 99) {
            input += "\r\n";
            expected += "\r\n";
        }
    }
    // The Ctrl-Z comes far into the input, after several full buffers, and "tail" behind it must
    // not appear.
    check("frame_probe", {row{.args = {"c"}, .input = input + "\x1a" + "tail", .out = expected}});
}

TEST(BinaryInput, PassesEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string text_view;
    // What a text read gives of the same file: it stops at the first 0x1a, so the second copy is
    // never reached, and it drops the CR. That leaves 25 bytes.
    for (int i = 0; i < 0x1a; ++i)
        if (i != '\r') text_view += static_cast<char>(i);
    // The binary read goes past both 0x1a bytes and keeps the CRs. Output is still text, so dos is
    // applied to both rows.
    check("frame_probe", {
        row{.args = {"b:all"}, .out = dos(all + all)},
        row{.args = {"t:all"}, .out = dos(text_view)},
    }, {{"all", all + all}});
}

// A piece ends after its LF or at 134 bytes, whichever comes first, and the LF counts. So 133
// letters and the LF fit into one piece, while 134 letters leave the LF to a piece of its own. The
// last piece may lack an LF.
TEST(LineRead, PiecesOfAtMost134) {
    // What the probe writes for each piece: the piece between brackets.
    auto bracketed = [](const std::string& text) {
        std::string out;
        // The expected pieces come from the slow rule, not from the code under test.
        for (const std::string& piece : slow::pieces(text)) out += "[" + piece + "]";
        return dos(out);
    };
    std::string l200(200, 'x'), l134(134, 'y'), l135(135, 'z');
    // Lines that straddle the stream's buffer keep their pieces.
    std::string big;
    // Lines of 0 to 299 letters, 742,500 bytes in all, so that buffer edges fall at many different
    // points of a line.
    for (int i = 0; i < 5000; ++i) big += std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)) + "\n";
    check("frame_probe", {
        row{.args = {"p"}},
        row{.args = {"p"}, .input = "\n\n", .out = dos("[\n][\n]")},
        row{.args = {"p"}, .input = "ab\r\ncd", .out = dos("[ab\n][cd]")},
        row{.args = {"p"}, .input = l200 + "\n",
            .out = dos("[" + l200.substr(0, 134) + "][" + l200.substr(134) + "\n]")},
        row{.args = {"p"}, .input = l134 + "\n", .out = dos("[" + l134 + "][\n]")},
        row{.args = {"p"}, .input = l134.substr(1) + "\n", .out = dos("[" + l134.substr(1) + "\n]")},
        row{.args = {"p"}, .input = l135, .out = dos("[" + l135.substr(0, 134) + "][z]")},
        row{.args = {"p"}, .input = "a\x1a" "b\n", .out = dos("[a]")},
        row{.args = {"p"}, .input = big, .out = bracketed(big)},
    });
}

TEST(TextOutput, LfBecomesCrLf) {
    // Each LF gains a CR even when one already stands before it, so \r\n goes out as \r\r\n. The
    // l: command adds a line end of its own, and with no text writes just that.
    check("frame_probe", {row{.args = {"o:a\\nb\\r\\nc", "l:", "l:\\tx"},
                              .out = "a\r\nb\r\r\nc\r\n\tx\r\n"}});
}

TEST(Endings, StatusesAndMessages) {
    // Output written before a fatal message is kept. Statuses are cut to eight bits, as the system
    // does: 300 arrives as 44 and -1 as 255. Standard error is a text stream too, so its LF also
    // becomes CR LF.
    check("frame_probe", {
        row{.args = {"o:kept", "F:can't open file"}, .out = "kept", .err = "probe: can't open file",
            .status = 255},
        row{.args = {"o:x", "x:300"}, .out = "x", .status = 300 & 0xff},
        row{.args = {"o:x", "x:-1"}, .out = "x", .status = 255},
        row{.args = {"e:a\\nb"}, .err = "a\r\nb"},
        row{.args = {"b:/nonexistent"}, .err = "probe: can't open file", .status = 255},
        row{.args = {"b:/"}, .err = "probe: can't open file", .status = 255}, // a directory cannot be opened
    });
}

TEST(OutputRoom, WritingPastTheRoomIsCaught) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the room is checked in builds with assertions or AddressSanitizer";
#endif
    // The check's own report goes to standard error, and so does the
    // sanitizer's, which ends the run as its options say; what is compared
    // is that the run ended in failure.
    for (const auto& [command, caught] : std::vector<std::pair<std::string, bool>>{
             {"r:10:10", false}, {"r:0:0", false}, {"r:10:11", true}, {"r:0:1", true}, {"r:10:300", true},
             {"r:32769:0", true}}) { // more than output_room_max
        auto res = run("frame_probe", {command});
        // Only success or failure is compared, because the status differs between an assertion and
        // the sanitizer.
        EXPECT_EQ(res.status != 0, caught) << command << ": status " << res.status;
        if (caught) {
            EXPECT_NE(res.err, "") << command;
        }
    }
}

TEST(StreamOrder, ErrorLandsAfterWholeBlocks) {
    // Standard output and standard error into one file: a message lands
    // after every full 512-byte block written so far, before the rest.
    std::string line(98, '.'); // with CR LF: 100 bytes on disk
    struct example {
        int lines;
        std::size_t before;
        harness::not_on_wine wine = harness::not_on_wine::holds;
        harness::source_location where = harness::source_location::current();
    };
    constexpr auto long_line = harness::not_on_wine::long_command_line;
    for (example r : {example{3, 0, {}}, example{5, 500, {}}, example{6, 512, {}}, example{11, 1024, {}},
                      example{700, 69632, long_line}, example{3000, 299520, long_line}}) {
        // Hundreds of words of 100 bytes make a command line that the rows marked long_line cannot
        // pass under Wine.
        if (harness::passed_over(r.wine)) continue;
        words args;
        for (int i = 0; i < r.lines; ++i) args.push_back("l:" + line);
        args.push_back("e:MESSAGE");
        auto res = run("frame_probe", args, {.out = harness::out_to::merged_with_err});
        std::string all;
        for (int i = 0; i < r.lines; ++i) all += line + "\r\n";
        // Rounded down to whole blocks. Six lines are 600 bytes, so 512 are already out when the
        // message comes and the other 88 follow it; three lines fill no block, and the message
        // comes first.
        std::size_t split = all.size() / 512 * 512;
        EXPECT_BYTES(all.substr(0, split) + "MESSAGE" + all.substr(split), res.out) << r.lines << " lines";
    }
    // A flush starts the blocks afresh.
    auto res = run("frame_probe", {"o:" + std::string(300, 'a'), "f", "o:" + std::string(600, 'b'), "e:E"},
                   {.out = harness::out_to::merged_with_err});
    // The flush sends the 300 bytes, and the next block then takes a full 512 of the b's. Were
    // blocks still counted from the start of the output, the message would fall after only 212 of
    // them.
    EXPECT_BYTES(std::string(300, 'a') + std::string(512, 'b') + "E" + std::string(88, 'b'), res.out);
}

TEST(StreamOrder, TerminalOutputIsUnbuffered) {
    if (harness::passed_over(harness::not_on_wine::terminal_bytes)) GTEST_SKIP();
    // On a terminal each write goes out at once, so a message on standard
    // error (the same terminal here) falls between the two writes.
    harness::temp_dir scratch;
    std::vector<std::string> command = harness::command("frame_probe", {"o:abc", "e:X", "o:def"}, scratch.path);
    std::vector<char*> argv;
    // These point into command, which must stay unchanged until execv has run. The null pointer
    // added next ends the list, as execv requires.
    for (std::string& w : command) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // all of it from master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit leaves at once, so the copied test program does not
        // run its own exit handlers or flush its buffers a second time.
        _exit(127);
    }
    std::string seen;
    char buf[256];
    // Ends on 0 or on an error: Linux reports the closed terminal as a failed read, not as an end
    // of file. Reading comes before waitpid, so that the child cannot block on a full terminal
    // while the parent waits for it.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    // With buffering, the message would come first: Xabcdef. The texts hold no line ends, so the
    // terminal's own handling of LF cannot change what is seen.
    EXPECT_EQ(seen, "abcXdef");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
