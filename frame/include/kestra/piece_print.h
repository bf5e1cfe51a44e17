// Printing the pieces that serkel's bulk search finds: each piece cleaned
// for display byte by byte up to its first byte that cleans to NUL, each
// LF as the line end, after the file's name and ": " when names are
// printed.
#pragma once

#include "kestra/piece_search.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestra {

class piece_printer {
public:
    // Whether the cleaned text of a piece that a NUL cut short is still
    // wanted: the search judged the piece whole, and only such a piece is
    // judged again.
    using judge = call_ref<bool(std::string_view text)>;
    // clean maps each byte as a printed line shows it and leaves 0x20-0x7E
    // as they are; still_wanted must outlive the printer.  The cleaning
    // runs on the kernel's instruction set (the tests hold each to the
    // plain rule).
    piece_printer(char (*clean)(char), judge still_wanted, bool names,
                  search_kernel kernel = search_kernels().front());
    // Prints each of a run of found pieces (found_piece) that is wanted;
    // returns whether it printed any.
    bool print(const char* name, std::string_view pieces, file_output& out) const;

private:
    std::array<char, 256> clean;
    judge wanted;
    bool names;
    // 64 bytes cleaned at once, where the processor and the cleaning allow.
    std::size_t (*vector)(const char* p, std::size_t windows, char* o, std::uint64_t& left) = nullptr;
};

} // namespace kestra
