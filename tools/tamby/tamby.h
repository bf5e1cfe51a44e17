// tamby's job and the routines its tests call; tamby.cpp holds them.
#pragma once

#include "kestra/kestra.h"

#include <string_view>

int tamby_main(int argc, char** argv);

// The data file, one byte of look-ahead over the frame's blocks.  Without a
// stream it reads just the text it was given.
struct data_reader {
    kestra::in_stream* in;
    std::string_view block;
    int peek() {
        if (block.empty() && in) block = kestra::read_block(*in);
        return block.empty() ? -1 : static_cast<unsigned char>(block.front());
    }
    void skip() { block.remove_prefix(1); }
    // A failed read is no end of the data.
    bool failed() const { return in && kestra::read_failed(*in); }
};

enum class item { number, end, error };

// One item of the data: a number and the comment word after it.
item read_item(data_reader& d, double& value);
// The floating-point fault of one arithmetic step, or "" for none.
std::string_view fault_in(double a, double b, double result);
// The loan's schedule over the payments left in the data, with the
// footnotes when asked; a bad payment or a fault ends the run.
void schedule(data_reader& data, double principal, double rate, bool footnotes);
