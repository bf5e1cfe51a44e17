// The pause inside a long help text: the prompt, then one key.
#include "kestra/kestra.h"
#include "platform.h"

namespace kestra {

void pause_for_key() {
    // Everything before the prompt, and the prompt, are out before the wait.
    flush_output();
    write_line("--MORE--");
    flush_output();
    // The prompt is only seen on a terminal; in a file or a pipe a wait
    // would look like a hang, and under a pager two programs would take keys
    // from one terminal.
    if (!platform::is_terminal(platform::standard_handle(platform::standard::output))) return;
    platform::wait_for_key();
}

} // namespace kestra
