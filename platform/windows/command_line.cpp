// The Windows command line: one unsplit text, as DOS handed it over.
#include "platform.h"

#include <windows.h>

namespace kestra::platform {

// The program's own word ends at the first blank or tab, or, when it starts
// with a double quote, at the next one; the system starts programs that way.
bool raw_command_tail(std::string& tail) {
    std::string_view line = GetCommandLineA();
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        i = line.find('"', 1);
        i = i == std::string_view::npos ? line.size() : i + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    tail.assign(line.substr(i));
    return true;
}

} // namespace kestra::platform
