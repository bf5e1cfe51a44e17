// The pause inside a long help text: the prompt, then one key.
#include "kestra.h"
#include "platform.h"

namespace kestra {

void pause_for_key() {
    // Everything before the prompt, and the prompt, are out before the wait.
    flush_output();
    write_line("--MORE--");
    flush_output();
    platform::wait_for_key();
}

} // namespace kestra
