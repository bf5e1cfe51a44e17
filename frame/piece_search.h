// serkel's bulk search: the pieces of a stream that hold a pattern, found
// over whole blocks rather than piece by piece.
#pragma once

#include "kestra.h"

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kestra {

// The bytes that may stand at one place of a pattern.
using byte_set = std::array<bool, 256>;
// A pattern of byte sets: a text holds it from position i when byte i + j
// of the text is in set j, for every j.
using byte_pattern = std::vector<byte_set>;

// Reads the stream to its end and calls found(piece) for each piece, cut as
// read_line cuts them, that holds one of the patterns; an empty pattern is
// held by every piece.  It runs over whole blocks and looks for line and
// piece boundaries only around the places where a pattern may begin, so
// pieces that hold nothing cost little more than reading them.
void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found);

} // namespace kestra
