// A tool made of frame calls only, scripted by its arguments, so that the
// tests can watch the frame's streams and endings from outside.
//   o:TEXT write_text   l:TEXT write_line   e:TEXT write_error   f flush
//   F:TEXT fatal_error  x:N end_run(N)      c copy standard input by blocks
//   p copy standard input by line reads, each piece as "[piece]"
//   b:PATH copy a file opened in binary mode   t:PATH the same in text mode
//   w  each word after it as "[word]" on a line, then the end of the run
// With PROBE_WILDCARDS in the environment its words are formed as serkel's.
//   r:N:M ask output_room for N bytes and write M of them
//   Texts take \n, \r, \t and \xHH escapes.
#include "kestra/kestra.h"
#include "kestra/output_room.h"
#include "kestra/pieces.h"

#include <cstdlib>
#include <string>

using namespace kestra;

constexpr std::string_view help[] = {"probe -- frame probe", "\tsecond line"};
constexpr tool_text tool = {"probe", "probe last change 1/1/89", help};
constexpr tool_text wildcard_tool = {"probe", "probe last change 1/1/89", help, true};

std::string unescape(std::string_view s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') r += '\n';
        else if (c == 'r') r += '\r';
        else if (c == 't') r += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            r += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else r += c;
    }
    return r;
}

void copy(in_stream& in) {
    for (std::string_view block; !(block = read_block(in)).empty();) write_text(block);
}

int main(int argc, char** argv) {
    start_run(std::getenv("PROBE_WILDCARDS") ? wildcard_tool : tool, argc, argv);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view cmd = argv[i];
        std::string arg = cmd.size() > 2 ? unescape(cmd.substr(2)) : "";
        switch (cmd[0]) {
        case 'w':
            while (++i < argc) write_line("[" + std::string(argv[i]) + "]");
            end_run(0);
        case 'o': write_text(arg); break;
        case 'l': write_line(arg); break;
        case 'e': write_error(arg); break;
        case 'f': flush_output(); break;
        case 'F': fatal_error(arg);
        case 'x': end_run(std::stoi(arg));
        case 'c': copy(standard_input()); break;
        case 'p':
            for (std::string_view piece; read_line(standard_input(), piece);) {
                write_text("[");
                write_text(piece);
                write_text("]");
            }
            break;
        case 'r': {
            std::size_t room = std::stoul(arg), written = std::stoul(arg.substr(arg.find(':') + 1));
            char* o = output_room(room);
            for (std::size_t k = 0; k < written; ++k) o[k] = 'r';
            output_done(o + written);
            break;
        }
        case 'b':
        case 't': {
            input in = open_input(arg.c_str(), cmd[0] == 'b' ? mode::binary : mode::text);
            if (!in) fatal_error("can't open file");
            copy(*in);
            if (read_failed(*in)) status = 2;
            break;
        }
        }
    }
    if (read_failed(standard_input())) status = 2;
    end_run(status);
}
