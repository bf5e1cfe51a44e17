// tamby's data reader and schedule.  Every item read through the stream is
// held against the number grammar read plainly and converted by strtod on
// the whole number; then the schedule runs on the text up to the first item
// that would end the run (a read error or a floating-point fault) and is held
// against the arithmetic done plainly.  The first byte's low bit asks for
// the footnotes, its other bits shape the input as for the filters.
#include "fuzz_input.h"
#include "slow_rules.h"

#include "tamby/tamby.h"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

struct plain_item {
    item kind;
    double value = 0;
    std::size_t next = 0; // where the next item's read starts
};

// A sign, digits with at most one point (one digit at least), then an
// exponent only when a digit follows its e and sign; then the comment word.
plain_item plain_read(std::string_view text, std::size_t at) {
    while (at < text.size() && space(text[at])) ++at;
    if (at == text.size()) return {item::end};
    const std::size_t start = at;
    if (text[at] == '+' || text[at] == '-') ++at;
    bool any_digit = false, point = false;
    for (; at < text.size() && (digit(text[at]) || (text[at] == '.' && !point)); ++at) {
        if (text[at] == '.') point = true;
        else any_digit = true;
    }
    if (!any_digit) return {item::error};
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t e = at + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
        if (e < text.size() && digit(text[e])) {
            at = e;
            while (at < text.size() && digit(text[at])) ++at;
        }
    }
    const std::string number(text.substr(start, at - start));
    const double value = std::strtod(number.c_str(), nullptr);
    if (std::isinf(value)) return {item::error};
    while (at < text.size() && space(text[at])) ++at;
    while (at < text.size() && !space(text[at])) ++at;
    return {item::number, value, at};
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::shape in = fuzz::shaped(fuzz::bytes(data, size));
    const std::string text = slow::text_input(in.data);
    fuzz::output_fd();

    // The reader, item by item, through the stream's blocks.
    kestra::input file = fuzz::open_bytes(in.data, kestra::mode::text);
    data_reader stream{file.get(), {}};
    std::vector<plain_item> items;
    for (std::size_t at = 0;;) {
        plain_item want = plain_read(text, at);
        double value = 0;
        item got = read_item(stream, value);
        if (got != want.kind) std::abort();
        if (got == item::number && std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(want.value))
            std::abort();
        if (got != item::number) break;
        items.push_back(want);
        at = want.next;
    }

    // The schedule, on the text that ends before anything would end the run.
    if (items.size() < 2) return 0;
    std::vector<double> payments;
    for (std::size_t i = 2; i < items.size(); ++i) payments.push_back(items[i].value);
    const bool footnotes = in.seed & 1;
    std::size_t done = 0;
    const std::string want = slow::tamby_schedule(items[0].value, items[1].value, payments, footnotes, done);
    data_reader part{nullptr, std::string_view(text).substr(0, items[1 + done].next)};
    double principal = 0, rate = 0;
    read_item(part, principal);
    read_item(part, rate);
    schedule(part, principal, rate, footnotes);
    if (fuzz::output() != slow::dos(want)) std::abort();
    return 0;
}
