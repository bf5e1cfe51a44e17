// Frame-internal: what the end of a run needs from the streams.
#pragma once

namespace kestra::detail {

void open_standard_streams();
// Sends everything standard output holds; false when a write has failed.
bool finish_output();

} // namespace kestra::detail
