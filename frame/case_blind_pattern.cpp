// The byte sets of a case-blind pattern, as the bulk search takes them.
#include "kestra/piece_search.h"
#include "kestra/pieces.h"

#include <algorithm>

namespace kestra {

byte_pattern case_blind_pattern(std::string_view pattern, char (*clean)(char)) {
    byte_pattern sets(std::min(pattern.size(), line_max + 1));
    for (std::size_t j = 0; j < sets.size(); ++j)
        for (std::size_t b = 0; b < 256; ++b)
            sets[j][b] = upper_ascii(clean(static_cast<char>(b))) == upper_ascii(pattern[j]);
    return sets;
}

} // namespace kestra
