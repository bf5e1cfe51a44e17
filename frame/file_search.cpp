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
//
// A large file among few is searched the same way in parts, each a run of
// whole lines (open_input_part), which the threads take like files: one
// file is then searched about as many times faster as there are threads.
// A part's output must fit its slot for its thread to go on to the next,
// so the parts are cut as they are taken, to a size that the output of the
// parts before promises will fit: a MiB where lines are seldom found, tens
// of KiB where nearly every line is.  A thread keeps the file open from
// one part to the next.  The input ends where a part meets a Ctrl-Z or a
// failed read, so what the later parts found is dropped, unseen.
#include "kestra/output_room.h"
#include "kestra/piece_search.h"
#include "platform.h"
#include "streams.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kestra {

namespace {

// A slot holds a few lines, all that most files give; with several slots
// per thread the quicker threads run ahead of a slow file.  Parts' slots
// share a larger room, two a thread: one filling, one waiting to go out.
constexpr std::size_t slot_size = 4096;
constexpr std::size_t slots_per_thread = 8;
constexpr std::size_t part_slots_room = 384 * 1024;
constexpr std::size_t part_slots_per_thread = 2;
constexpr std::size_t no_file = ~std::size_t{0};
// Most files of a long list are read whole by one read of this size; each
// thread's buffer beyond it would be memory touched for the few large ones.
constexpr std::size_t file_read_size = 32 * 1024;
// Of few files, one of at least twice the largest part is searched in
// parts of these sizes.
constexpr std::int64_t largest_part = std::int64_t{1} << 20;
constexpr std::int64_t smallest_part = std::int64_t{16} << 10;
constexpr std::size_t few_files = 16;

using unopened_call = std::function<void(const char*, file_output&)>;
using found_call = std::function<bool(const char*, std::string_view, file_output&)>;

struct shared_state;

} // namespace

// What one thread takes at a time: a whole file, or a part of one.
struct search_item {
    std::size_t name = 0;
    bool part = false, last = false;
    std::int64_t from = 0, to = 0;
};

struct file_slot {
    shared_state* shared = nullptr;
    std::size_t file = no_file; // the number of the file or part whose output it holds
    search_item item;
    std::size_t used = 0;       // bytes of text, translated
    bool done = false;          // the file is searched; text holds the rest
    bool wants_turn = false;    // its thread waits for the file's turn
    bool direct = false;        // the turn has come: writes go straight out
    bool failed = false, found = false;
    bool ends_input = false; // a part's input ended in it: the file's later parts count for nothing
    bool dropped = false;    // a part after such a one: its output goes nowhere
    std::string error;       // for standard error, after text
    std::size_t size = 0;    // room in text
    input left; // a file for the sending thread to search
    std::condition_variable turn;
    char* text = nullptr;
};

namespace {

struct shared_state {
    std::span<char* const> names;
    std::vector<std::int64_t> sizes; // of few files, each regular file's (others -1); else empty
    std::size_t to_cut = 0;          // the file that the next item comes from
    std::int64_t cut_at = 0;         // where its next part begins
    std::int64_t part_size = largest_part;
    std::size_t items = no_file; // how many there are, once the last is taken
    std::size_t ended = no_file; // the file whose input ended in a part already sent
    const piece_finder* finder = nullptr;
    const unopened_call* unopened = nullptr;
    const found_call* found = nullptr;

    std::mutex lock;
    std::condition_variable room;    // for a free slot
    std::condition_variable all_out; // for the last file's output
    std::size_t next = 0;            // the number of the next item to take
    std::size_t current = 0;         // the item whose output goes out now
    bool sending = false;            // some thread is sending output
    unsigned waiting_for_room = 0;
    std::size_t slot_count = 0;
    std::unique_ptr<file_slot[]> slots; // item i in slots[i % slot_count]
    files_searched met;
};

// With the lock held: the next file or part, cut from the file it comes
// from; false once all are taken.
bool next_item(shared_state& s, search_item& item) {
    if (s.to_cut == s.names.size()) return false;
    std::int64_t size = s.sizes.empty() ? -1 : s.sizes[s.to_cut];
    if (size < 2 * largest_part) {
        item = {s.to_cut++};
        return true;
    }
    std::int64_t to = s.cut_at + s.part_size;
    // The last part takes a rest shorter than half a part with it.
    bool last = to + s.part_size / 2 >= size;
    item = {s.to_cut, true, last, s.cut_at, last ? size : to};
    s.cut_at = item.to;
    if (last) ++s.to_cut, s.cut_at = 0;
    return true;
}

// With the lock held, once a part is searched: the size of the parts to
// come, so that their output half fills a slot, as far as this one's
// output tells.
void size_parts(shared_state& s, const file_slot& slot) {
    std::int64_t length = slot.item.to - slot.item.from;
    std::int64_t room = static_cast<std::int64_t>(slot.size / 2);
    std::int64_t size = slot.wants_turn ? length / 4
                                        : length * room / std::max<std::int64_t>(1, static_cast<std::int64_t>(slot.used));
    s.part_size = std::clamp(size, smallest_part, largest_part);
}

// One file or part, searched with finder, its output into out; true when
// its input ended in it, before the end of the file.
bool search_one(const shared_state& s, const search_item& item, const input& in, piece_finder& finder,
               file_output& out, files_searched& met) {
    const char* name = s.names[item.name];
    if (!in) {
        // A later part that cannot be opened is a read that failed.
        if (!item.part || item.from == 0) (*s.unopened)(name, out);
        met.failed = true;
        return true;
    }
    if (is_standard_output(*in)) {
        // `serkel pat * > found` names found too: its lines, found again as
        // they are written, would grow it for as long as the disk allows.
        if (!item.part || item.from == 0)
            out.write_error(detail::from_tool(std::string(name) + ": input file is also the output\n"));
        met.failed = true;
        return true;
    }
    finder.search(*in, [&](std::string_view piece) {
        if ((*s.found)(name, piece, out)) met.found = true;
    });
    if (read_failed(*in)) met.failed = true;
    return detail::input_ended_early(*in);
}

// The input of an item; for a part, the stream the thread holds on its
// file when it has one.
input open_item(const shared_state& s, const search_item& item, input& held_part, std::size_t& held_name) {
    const char* name = s.names[item.name];
    if (!item.part) return open_input(name, mode::text);
    if (held_part && held_name == item.name && detail::start_part(*held_part, item.from, item.to, item.last))
        return std::move(held_part);
    held_part.reset();
    held_name = item.name;
    return detail::open_input_part(name, mode::text, item.from, item.to, item.last);
}

// True when what the item writes goes nowhere; the sender's to ask.
bool is_dropped(const shared_state& s, const search_item& item) { return item.part && s.ended == item.name; }

// Sends out what a slot holds, as write_text would have.
void send_slot(file_slot& slot) {
    for (std::size_t sent = 0; sent < slot.used;) {
        std::size_t n = std::min(slot.used - sent, output_room_max);
        char* o = output_room(n);
        std::memcpy(o, slot.text + sent, n);
        output_done(o + n);
        sent += n;
    }
    slot.used = 0;
    if (!slot.error.empty()) kestra::write_error(slot.error), slot.error.clear();
}

// Called by the thread that sends, with the lock held: sends the finished
// files from the current one on, and stops at the first that is not
// finished, handing the turn to its thread when that waits for it.
void send_finished(shared_state& s, std::unique_lock<std::mutex>& held, piece_finder& finder) {
    file_output direct;
    for (;;) {
        if (s.current == s.items) {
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
            first.dropped = is_dropped(s, first.item);
            first.direct = true;
            first.turn.notify_one();
            return;
        }
        std::size_t end = s.current + 1;
        while (end < s.items) {
            const file_slot& slot = s.slots[end % s.slot_count];
            if (slot.file != end || !slot.done) break;
            ++end;
        }
        held.unlock();
        for (std::size_t i = s.current; i < end; ++i) {
            file_slot& slot = s.slots[i % s.slot_count];
            if (is_dropped(s, slot.item)) {
                slot.used = 0;
                slot.error.clear();
                continue;
            }
            send_slot(slot);
            if (slot.left) search_one(s, slot.item, slot.left, finder, direct, s.met), slot.left.reset();
            s.met.failed = s.met.failed || slot.failed;
            s.met.found = s.met.found || slot.found;
            if (slot.ends_input) s.ended = slot.item.name;
        }
        held.lock();
        s.current = end;
        if (s.waiting_for_room > 0) s.room.notify_all();
    }
}

// Each thread's part: files taken in order while there are any.
void work(shared_state& s) {
    piece_finder finder(*s.finder);
    input held_part; // the file of the last part searched, open
    std::size_t held_name = no_file;
    std::unique_lock held(s.lock);
    for (;;) {
        while (s.next >= s.current + s.slot_count) {
            ++s.waiting_for_room;
            s.room.wait(held);
            --s.waiting_for_room;
        }
        search_item item;
        if (!next_item(s, item)) {
            if (s.items == no_file) {
                s.items = s.next;
                if (s.current == s.items) s.all_out.notify_all();
            }
            return;
        }
        std::size_t i = s.next++;
        file_slot& slot = s.slots[i % s.slot_count];
        slot.file = i;
        slot.item = item;
        slot.used = 0;
        slot.done = slot.wants_turn = slot.direct = slot.failed = slot.found = false;
        slot.ends_input = slot.dropped = false;
        held.unlock();

        file_output out(&slot);
        files_searched met;
        input in = open_item(s, item, held_part, held_name);
        if (in && !item.part) detail::read_at_most(*in, file_read_size);
        bool ended = false;
        if (in && !item.part && detail::input_may_wait(*in)) {
            slot.left = std::move(in);
        } else {
            ended = search_one(s, item, in, finder, out, met);
            // Closed here, not later under the lock, which the threads share.
            if (item.part) held_part = std::move(in);
            in.reset();
        }

        held.lock();
        if (item.part) size_parts(s, slot);
        slot.failed = met.failed;
        slot.found = met.found;
        slot.ends_input = ended;
        slot.done = true;
        if (slot.direct || (!s.sending && i == s.current)) {
            s.sending = true;
            send_finished(s, held, finder);
        }
    }
}

// Four threads take most of what there is to gain; each one more costs a
// block of input and a stack.
std::size_t thread_count() { return std::min(std::size_t{4}, std::size_t{platform::processors()}); }

} // namespace

void file_output::write_error(std::string_view text) {
    if (!slot || slot->direct) return kestra::write_error(text);
    slot->error += text;
}

void file_output::write(std::string_view text) {
    if (slot && slot->dropped) return;
    if (!slot || slot->direct) return write_text(text);
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), slot->size / 2);
        if (slot->size - slot->used < 2 * n) {
            // Full: once the files before this one are out, this thread
            // sends the slot and writes straight out until the file is done.
            shared_state& s = *slot->shared;
            std::unique_lock held(s.lock);
            slot->wants_turn = true;
            if (!s.sending && slot->file == s.current) {
                s.sending = true;
                slot->dropped = is_dropped(s, slot->item);
                slot->direct = true;
            }
            slot->turn.wait(held, [&] { return slot->direct; });
            held.unlock();
            if (slot->dropped) return;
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
    std::size_t threads = thread_count();
    // Few files: each regular file's size is looked up once (without
    // opening it: that would wait for a FIFO's writer).
    bool split = false;
    if (threads > 1 && names.size() <= few_files)
        for (char* name : names) {
            s.sizes.push_back(platform::regular_file_size(name));
            split = split || s.sizes.back() >= 2 * largest_part;
        }
    if (!split) s.sizes.clear(), threads = std::min(threads, names.size());
    if (threads <= 1) {
        piece_finder own(finder);
        file_output direct;
        for (std::size_t i = 0; i < names.size(); ++i)
            search_one(s, {i}, open_input(names[i], mode::text), own, direct, s.met);
        return s.met;
    }
    s.slot_count = (split ? part_slots_per_thread : slots_per_thread) * threads;
    std::size_t each = split ? part_slots_room / s.slot_count / 4096 * 4096 : slot_size;
    s.slots.reset(new file_slot[s.slot_count]);
    // Default-initialised: a slot's pages are touched only as output fills them.
    std::unique_ptr<char[]> text_area(new char[s.slot_count * each]);
    for (std::size_t k = 0; k < s.slot_count; ++k) {
        s.slots[k].shared = &s;
        s.slots[k].text = text_area.get() + k * each;
        s.slots[k].size = each;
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
        s.all_out.wait(held, [&] { return s.current == s.items; });
    }
    for (std::thread& t : helpers) t.join();
    detail::helpers_running = false;
    return s.met;
}

} // namespace kestra
