// quorin's job and the routines its tests call; quorin.cpp holds them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

int quorin_main(int argc, char** argv);

// The number is kept as text and counted up in place, so it never wraps
// and costs no formatting.  The text is twice as long as its widest form,
// so that prefix_copy bytes from any place in it can be copied at once.
constexpr std::size_t digits_end = 30; // room for any count a run can reach
constexpr std::size_t prefix_copy = digits_end + 2;

// Where the numbering stands between two buffers of input: the next
// piece's number and, of the piece at hand, which may begin in one buffer
// and end in the next, how many of its bytes have come so far (0 before it
// begins) and whether a NUL has ended what is written of it.
struct numbering {
    std::array<char, 2 * prefix_copy> number_text = [] {
        std::array<char, 2 * prefix_copy> text{};
        std::fill(text.begin(), text.begin() + digits_end, ' ');
        text[digits_end - 1] = '1';
        text[digits_end] = ':';
        text[digits_end + 1] = ' ';
        return text;
    }();
    std::size_t number_start = digits_end - 4;
    std::size_t piece_length = 0;
    bool piece_cut_by_nul = false;
};

// Numbers one buffer of input from where `state` stands; gives where it
// stands after it.
numbering number_block(std::string_view block, numbering state);
