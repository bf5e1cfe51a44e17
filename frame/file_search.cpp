// A search over many files, several at once, with the output in order.
//
// Opening, sizing, reading and closing a small file costs the kernel far
// more than searching it, and these calls run side by side well; so where
// there are many files, a few threads (the main one among them) each take
// the next file, search it and hold its output in a slot of its own, and the
// output goes out strictly in the order of the names.  Whoever finishes the
// file whose turn it is sends it, and every finished one after it, so no
// thread waits for another to pass the output on.  A slot holds little: a
// file whose output outgrows it waits for its turn and then writes straight
// out until it is done, so no output is ever held whole.  Waits are in
// condition variables, never spinning.  A file whose reads may wait (a pipe
// named as a file) is searched in its turn by the thread sending, as a run
// without threads would search it, sending output before a read that waits.
#include "output_room.h"
#include "piece_search.h"
#include "streams.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kestra {

namespace {

// A slot holds a few lines, all that most files give; with several slots
// per thread the quicker threads run ahead of a slow file.
constexpr std::size_t slot_size = 4096;
constexpr std::size_t slots_per_thread = 8;
constexpr std::size_t no_file = ~std::size_t{0};

using unopened_call = std::function<void(const char*, file_output&)>;
using found_call = std::function<bool(const char*, std::string_view, file_output&)>;

struct shared_state;

} // namespace

struct file_slot {
    shared_state* shared = nullptr;
    std::size_t file = no_file; // the name whose output it holds
    std::size_t used = 0;       // bytes of text, translated
    bool done = false;          // the file is searched; text holds the rest
    bool wants_turn = false;    // its thread waits for the file's turn
    bool direct = false;        // the turn has come: writes go straight out
    bool failed = false, found = false;
    input left; // a file for the sending thread to search
    std::condition_variable turn;
    char* text = nullptr;
};

namespace {

struct shared_state {
    std::span<char* const> names;
    const piece_finder* finder = nullptr;
    const unopened_call* unopened = nullptr;
    const found_call* found = nullptr;

    std::mutex lock;
    std::condition_variable room;    // for a free slot
    std::condition_variable all_out; // for the last file's output
    std::size_t next = 0;            // the next file to take
    std::size_t current = 0;         // the file whose output goes out now
    bool sending = false;            // some thread is sending output
    unsigned waiting_for_room = 0;
    std::size_t slot_count = 0;
    std::unique_ptr<file_slot[]> slots; // file i in slots[i % slot_count]
    files_searched met;
};

// One file, searched with finder, its output into out.
void search_file(const shared_state& s, std::size_t i, input in, piece_finder& finder, file_output& out,
                 files_searched& met) {
    const char* name = s.names[i];
    if (!in) {
        (*s.unopened)(name, out);
        met.failed = true;
        return;
    }
    finder.search(*in, [&](std::string_view piece) {
        if ((*s.found)(name, piece, out)) met.found = true;
    });
    if (read_failed(*in)) met.failed = true;
}

// Sends out what a slot holds, as write_text would have.
void send_slot(file_slot& slot) {
    if (slot.used == 0) return;
    char* o = output_room(slot.used);
    std::memcpy(o, slot.text, slot.used);
    output_done(o + slot.used);
    slot.used = 0;
}

// Called by the thread that sends, with the lock held: sends the finished
// files from the current one on, and stops at the first that is not
// finished, handing the turn to its thread when that waits for it.
void send_finished(shared_state& s, std::unique_lock<std::mutex>& held, piece_finder& finder) {
    file_output direct;
    for (;;) {
        if (s.current == s.names.size()) {
            s.sending = false;
            s.all_out.notify_all();
            return;
        }
        file_slot& first = s.slots[s.current % s.slot_count];
        if (first.file != s.current || !(first.done || first.wants_turn)) {
            s.sending = false;
            return;
        }
        if (!first.done) {
            first.direct = true;
            first.turn.notify_one();
            return;
        }
        std::size_t end = s.current + 1;
        while (end < s.names.size()) {
            const file_slot& slot = s.slots[end % s.slot_count];
            if (slot.file != end || !slot.done) break;
            ++end;
        }
        held.unlock();
        for (std::size_t i = s.current; i < end; ++i) {
            file_slot& slot = s.slots[i % s.slot_count];
            send_slot(slot);
            if (slot.left) search_file(s, i, std::move(slot.left), finder, direct, s.met);
            s.met.failed = s.met.failed || slot.failed;
            s.met.found = s.met.found || slot.found;
        }
        held.lock();
        s.current = end;
        if (s.waiting_for_room > 0) s.room.notify_all();
    }
}

// Each thread's part: files taken in order while there are any.
void work(shared_state& s) {
    piece_finder finder(*s.finder);
    std::unique_lock held(s.lock);
    for (;;) {
        while (s.next < s.names.size() && s.next >= s.current + s.slot_count) {
            ++s.waiting_for_room;
            s.room.wait(held);
            --s.waiting_for_room;
        }
        if (s.next >= s.names.size()) return;
        std::size_t i = s.next++;
        file_slot& slot = s.slots[i % s.slot_count];
        slot.file = i;
        slot.used = 0;
        slot.done = slot.wants_turn = slot.direct = slot.failed = slot.found = false;
        held.unlock();

        file_output out(&slot);
        files_searched met;
        input in = open_input(s.names[i], mode::text);
        if (in && detail::input_may_wait(*in))
            slot.left = std::move(in);
        else
            search_file(s, i, std::move(in), finder, out, met);

        held.lock();
        slot.failed = met.failed;
        slot.found = met.found;
        slot.done = true;
        if (slot.direct || (!s.sending && i == s.current)) {
            s.sending = true;
            send_finished(s, held, finder);
        }
    }
}

// Four threads take most of what there is to gain; each one more costs a
// block of input and a stack.
std::size_t thread_count(std::size_t files) {
    return std::min({std::size_t{4}, std::size_t{std::thread::hardware_concurrency()}, files});
}

} // namespace

void file_output::write(std::string_view text) {
    if (!slot || slot->direct) return write_text(text);
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), slot_size / 2);
        if (slot_size - slot->used < 2 * n) {
            // Full: once the files before this one are out, this thread
            // sends the slot and writes straight out until the file is done.
            shared_state& s = *slot->shared;
            std::unique_lock held(s.lock);
            slot->wants_turn = true;
            if (!s.sending && slot->file == s.current) {
                s.sending = true;
                slot->direct = true;
            }
            slot->turn.wait(held, [&] { return slot->direct; });
            held.unlock();
            send_slot(*slot);
            return write_text(text);
        }
        slot->used = static_cast<std::size_t>(detail::put_text(slot->text + slot->used, text.substr(0, n)) -
                                              slot->text);
        text.remove_prefix(n);
    }
}

files_searched search_files_in_order(std::span<char* const> names, const piece_finder& finder,
                                     const unopened_call& unopened, const found_call& found) {
    shared_state s;
    s.names = names;
    s.finder = &finder;
    s.unopened = &unopened;
    s.found = &found;
    std::size_t threads = thread_count(names.size());
    if (threads <= 1) {
        piece_finder own(finder);
        file_output direct;
        for (std::size_t i = 0; i < names.size(); ++i)
            search_file(s, i, open_input(names[i], mode::text), own, direct, s.met);
        return s.met;
    }
    s.slot_count = slots_per_thread * threads;
    s.slots.reset(new file_slot[s.slot_count]);
    // Default-initialised: a slot's pages are touched only as output fills them.
    std::unique_ptr<char[]> text_area(new char[s.slot_count * slot_size]);
    for (std::size_t k = 0; k < s.slot_count; ++k) {
        s.slots[k].shared = &s;
        s.slots[k].text = text_area.get() + k * slot_size;
    }
    std::vector<std::thread> helpers;
    detail::helpers_running = true;
    try {
        while (helpers.size() + 1 < threads) helpers.emplace_back(work, std::ref(s));
    } catch (const std::system_error&) {
        // The system gives no more threads: those there are do the work.
    }
    work(s);
    {
        std::unique_lock held(s.lock);
        s.all_out.wait(held, [&] { return s.current == names.size(); });
    }
    for (std::thread& t : helpers) t.join();
    detail::helpers_running = false;
    return s.met;
}

} // namespace kestra
