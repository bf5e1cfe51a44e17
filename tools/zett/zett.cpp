// zett: send one control sequence to the terminal: the escape byte, "[" and
// the first word, so that "zett 2J" clears the screen.
#include "zett.h"

#include "kestra/kestra.h"

#include <string>

using namespace kestra;

constexpr auto help = help_lines<R"(
zett -- output control codes to crt for ansi.sys
     written by the KESTRA authors
     last change: 10/10/89

     usage: zett string
	    zett 2J      clear screen, cursor home
	    zett =7h     enable line wrap
	    zett =7l     disable line wrap

     options: -? or none  display help and quit
	      -v          display version and quit

     input:    command line only
     output:   crt

     notes:    1. outputs string to the screen, prefixed by esc[
	       2. requires ansi.sys be installed by putting the following
		  line in config.sys:
		  device=ansi.sys
	       3. string is case sensitive
	       4. the following values of string select character attributes:
		  (the name is only a guide; actual results are hardware
		  dependent; codes may product a different effect or no
		  effect at all)

		  0m  no special attributes           1m  high intensity
		  2m  low intensity                   3m  italic
		  4m  underline                       5m  blink
		  6m  rapid blink                     7m  reverse video
		  8m  concealed text (no display)     30m foreground black
		  31m foreground red                  32m foreground green
		  33m foreground yellow               34m foreground blue
		  35m foreground magenta              36m foreground cyan
		  37m foreground white                40m background black
		  41m background red                  42m background green
		  43m background yellow               44m background blue
		  45m background magenta              46m background cyan
		  47m background white
)">;

// The text is too long for one screen: it stops for a key after note 3.
constexpr std::size_t lines_before_pause = 20;

constexpr tool_text tool = {"zett", "zett last change 10/10/89", help};

// Same length and the same bytes once a-z are upper-cased.
bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

[[noreturn]] void show_help() {
    for (std::size_t i = 0; i < std::size(help); ++i) {
        write_line(help[i]);
        if (i + 1 == lines_before_pause) pause_for_key();
    }
    end_run(0);
}

// No option scan: only the whole first word is looked at, and any other
// word, "-x" or "--" too, is sent as it stands.
int zett_main(int argc, char** argv) {
    start_run(tool, argc, argv);
    std::string_view word = argc > 1 ? argv[1] : "";
    if (equals_ignore_case(word, "-?")) show_help();
    if (argc < 2) show_help();
    if (equals_ignore_case(word, "-V")) print_version(tool.version);
    // One write, so that a terminal gets the sequence whole.
    write_text("\x1b[" + std::string(word));
    end_run(0);
}
