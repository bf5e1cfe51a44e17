// A search over many files, several at once, with the output in order.
//
// Opening, sizing, reading and closing a small file costs the kernel far
// more than searching it, and these calls run side by side well; so where
// there are many files, a few threads (the main one among them) each take
// the next file, search it and hold its output in a slot of the ordered
// output (ordered_output.h), which sends it strictly in the order of the
// names.
//
// A large file among few is searched the same way in parts, each a run of
// whole pieces of the one open file (file_parts.h), which the threads take
// like files: one file is then searched about as many times faster as
// there are threads.  A part's output must fit its slot for its thread to
// go on to the next, so the parts are cut as they are taken, to a size
// that the output of the parts before promises will fit: a MiB where lines
// are seldom found, tens of KiB where nearly every line is.  The input
// ends where a part meets a Ctrl-Z or a failed read, so what the later
// parts found is dropped, unseen.
//
// Threads are a help, never a need: a thread that finds no handle or no
// memory for a file leaves it to be searched in its turn and drops out, as
// long as another goes on; the output is the same.  A write that fails
// stops the threads taking work, and the run ends on the main thread.
#include "file_parts.h"
#include "kestra/output_room.h"
#include "kestra/piece_search.h"
#include "ordered_output.h"
#include "platform.h"
#include "streams.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace kestra {

namespace {

using detail::output_slot;
using detail::slot_state;

// A slot holds the whole output of most files, even where nearly every
// line is printed (a source file's lines, each with its name, come to a
// few tens of KiB): a file that outgrows its slot waits for its turn, and
// while it writes straight out the threads behind it stall, so on dense
// output small slots leave one thread working at a time.  With several
// slots per thread the quicker threads run ahead of a slow file; a slot's
// pages are touched only as output fills them.  Parts' slots share a
// larger room, two a thread: one filling, one waiting to go out.  As a
// part's size follows its output and a part may end inside a line, its
// slot's size is how much a thread searches between two turns at the
// lock: large, so that the threads seldom meet there.
constexpr std::size_t slot_size = 64 * 1024;
constexpr std::size_t slots_per_thread = 4;
constexpr std::size_t part_slots_room = 1536 * 1024;
// Rooms that a slot borrows when its output outgrows it (a part whose
// output comes out larger than the parts before promised, a file that
// prints much): the threads behind it go on meanwhile, until these run out.
constexpr std::size_t part_spare_room = 384 * 1024;
constexpr std::size_t spare_slots = 8;
constexpr std::size_t part_slots_per_thread = 2;
constexpr std::size_t no_file = ~std::size_t{0};
// Most files of a long list are read whole by one read of this size; each
// thread's buffer beyond it would be memory touched for the few large ones.
constexpr std::size_t file_read_size = 32 * 1024;
// Of few files, one of at least twice the largest part is searched in
// parts of these sizes.
constexpr std::int64_t largest_part = std::int64_t{1} << 20;
constexpr std::int64_t smallest_part = std::int64_t{16} << 10;
// A part this long or shorter (where its output is dense) looks back from
// its planned end as far as its start for a piece start to end at; a
// longer one only this far.
constexpr std::int64_t longest_look = largest_part / 2;
constexpr std::int64_t shortest_look = 4096;
constexpr std::size_t few_files = 16;

using unopened_call = call_ref<void(const char*, file_output&)>;
using found_call = call_ref<bool(const char*, std::string_view, file_output&)>;

// What the callbacks are told.
struct search_calls {
    const unopened_call* unopened = nullptr;
    const found_call* found = nullptr;
};

// Searches one stream with finder, its output into out; true when its
// input ended before its end.
bool search_stream(in_stream& in, const char* name, piece_finder& finder, const search_calls& calls,
                   file_output& out, files_searched& met) {
    finder.search(in, [&](std::string_view piece) {
        if ((*calls.found)(name, piece, out)) met.found = true;
    });
    if (read_failed(in)) met.failed = true;
    return detail::input_ended_early(in);
}

void report_unopened(const char* name, const search_calls& calls, file_output& out, files_searched& met) {
    (*calls.unopened)(name, out);
    met.failed = true;
}

// `serkel pat * > found` names found too: its lines, found again as they
// are written, would grow it for as long as the disk allows.  So the file
// standard output writes to is not read.
bool refused_as_output(const in_stream& in, const char* name, file_output& out, files_searched& met) {
    if (!is_standard_output(in)) return false;
    out.write_error(detail::from_tool(std::string(detail::shown_name(name, true)) + ": input file is also the output\n"));
    met.failed = true;
    return true;
}

// A whole file, opened.  One large enough to be searched in parts that
// is cut short while read counts as a failed read, as its parts would.
void search_opened(in_stream& in, const char* name, piece_finder& finder, const search_calls& calls,
                   file_output& out, files_searched& met) {
    if (refused_as_output(in, name, out, met)) return;
    search_stream(in, name, finder, calls, out, met);
    if (detail::cut_short(in, 2 * largest_part)) met.failed = true;
}

// One file after the other on this thread, as the files are named.
files_searched search_alone(std::span<char* const> names, const piece_finder& finder, const search_calls& calls) {
    piece_finder own(finder);
    file_output direct;
    files_searched met;
    for (const char* name : names) {
        input in = open_input(name, mode::text);
        if (in) search_opened(*in, name, own, calls, direct, met);
        else report_unopened(name, calls, direct, met);
    }
    return met;
}

// What one thread takes at a time: a whole file, or a part of one.
struct search_item {
    std::size_t name = 0;
    bool part = false;
    bool end_to_find = false; // range.to is where the part should end, near
    detail::part_range range;
};

// A large file searched in parts: open while parts of it are out.
struct parted_entry {
    detail::parted_file file;
    std::size_t parts_out = 0;
    bool all_cut = false;
};

// What a slot's item met, beside its output.
struct slot_work {
    search_item item;
    files_searched met;
    bool ends_input = false;
    input left; // a file whose reads may wait, open, for the thread that sends
};

// A thread's means of searching, made once, so that a file costs it no
// allocation.
struct searcher {
    piece_finder finder;
    input whole = detail::unopened_input(mode::text);
    detail::part_reader reader;
    input part = detail::unopened_input(mode::text);
    explicit searcher(const piece_finder& from) : finder(from) { detail::read_at_most(*whole, file_read_size); }
};

thread_local searcher* mine = nullptr;

// Throws std::bad_alloc where the address space is so short that the
// threads' stacks, means and slots would leave too little for the search
// itself: a thread that then runs out leaves its item to the thread that
// sends, which would have to search it in what is left.  So where memory
// is short the run goes on one thread, as it would without threads.  The
// room is asked for and given back untouched: it costs no memory.
void room_for_threads(std::size_t threads, std::size_t slot_bytes) {
    constexpr std::size_t stack = std::size_t{8} << 20; // a thread's usual stack
    constexpr std::size_t means = 1024 * 1024;          // its buffers, and some to spare
    static char* volatile asked; // seen, so that the request is made
    asked = new char[slot_bytes + (threads - 1) * stack + threads * means];
    delete[] asked;
}

class standard_output final : public detail::output_sink {
public:
    void send(std::string_view translated) override {
        while (!translated.empty()) {
            std::size_t n = std::min(translated.size(), output_room_max);
            char* o = output_room(n);
            std::memcpy(o, translated.data(), n);
            output_done(o + n);
            translated.remove_prefix(n);
        }
    }
    void write(std::string_view text) override { write_text(text); }
    char* room(std::size_t n) override { return output_room(n); }
    void done(const char* end) override { output_done(end); }
    void error(std::string_view text) override { write_error(text); }
    bool failed() override { return detail::output_failed(); }
};

enum class outcome {
    searched,
    for_sender, // searched in its turn by the thread that sends
    gave_up,    // the same, and the thread drops out if another goes on
};

class file_search final : public detail::slot_owner {
public:
    file_search(std::span<char* const> names_in, const piece_finder& finder_in, search_calls calls_in,
                std::vector<std::int64_t> sizes_in, std::size_t slots, std::size_t each, std::size_t spare)
        : names(names_in), finder(finder_in), calls(calls_in), sizes(std::move(sizes_in)),
          parted(sizes.empty() ? 0 : names.size()), work(slots), ring(slots, each, *this, sink, spare) {}

    files_searched run(std::size_t threads, searcher& own);

    bool dropped(std::size_t k) override { return work[k].item.part && ended == work[k].item.name; }
    void search_in_turn(std::size_t k) override;
    void sent(std::size_t k) override;

private:
    void helper();
    void take_items(searcher& own);
    output_slot* take_item(std::unique_lock<std::mutex>& held);
    bool settle(std::unique_lock<std::mutex>& held, output_slot& slot, outcome done);
    bool next_item(search_item& item);
    bool cut_part(search_item& item);
    void find_part_end(std::unique_lock<std::mutex>& held, search_item& item);
    void end_cut(std::int64_t at, bool at_line);
    void part_done(const output_slot& slot);
    void part_read(std::size_t name);
    outcome search(searcher& own, output_slot& slot);
    outcome search_whole(searcher& own, slot_work& w, file_output& out);
    void search_part(searcher& own, slot_work& w, file_output& out);
    void open_in_turn(searcher& own, slot_work& w, file_output& out);
    detail::opened open_when_handle_free(in_stream& in, const char* name);

    std::span<char* const> names;
    const piece_finder& finder;
    search_calls calls;
    std::vector<std::int64_t> sizes; // of few files, each regular file's (others -1); else empty
    std::vector<parted_entry> parted;

    // Under ring.lock:
    std::size_t to_cut = 0;    // the file that the next item comes from
    std::int64_t cut_at = 0;   // where its next part begins
    bool cut_at_line = false;  // after the first LF at or after cut_at - 1
    bool cutting = false;      // the end of the part taken last is still looked for
    std::condition_variable cut;
    std::int64_t part_size = largest_part;
    unsigned active = 0;       // threads taking items
    // Files open on threads for whole items, and helpers not yet started:
    // a thread's first allocation may open a file of the C library's own
    // (glibc sizes its arenas from /sys), which takes a handle for a moment.
    unsigned handles_held = 0;
    bool no_handle_left = false; // the last file's wait for a handle found none
    std::condition_variable released;

    // Only the thread that sends:
    std::size_t ended = no_file; // the file whose input ended in a part already sent
    files_searched met;

    std::vector<slot_work> work; // one for each slot of the ring
    standard_output sink;
    detail::ordered_output ring;
};

// With the lock held: the next file or part, cut from the file it comes
// from; false once all are taken.
bool file_search::next_item(search_item& item) {
    if (to_cut == names.size()) return false;
    if (sizes.empty() || sizes[to_cut] < 2 * largest_part) {
        item = {.name = to_cut++, .part = false, .range = {}};
        return true;
    }
    // The file is opened as its first part is cut, once: every part reads
    // that one open file.  One that cannot be opened so is taken whole,
    // and so is standard output's file, which is then refused once.
    if (cut_at == 0 && parted[to_cut].file.open(names[to_cut]) != detail::opened::yes) {
        item = {.name = to_cut++, .part = false, .range = {}};
        return true;
    }
    return cut_part(item);
}

// The last part takes a rest shorter than half a part with it.  Any
// other ends where a piece starts, which its thread looks for after
// taking it, without the lock (find_part_end); until then no other part
// is cut.
bool file_search::cut_part(search_item& item) {
    parted_entry& p = parted[to_cut];
    std::int64_t to = cut_at + part_size;
    bool last = to + part_size / 2 >= p.file.size();
    if (last) to = p.file.size();
    item = {.name = to_cut,
            .part = true,
            .end_to_find = !last,
            .range = {.from = cut_at, .to = to, .from_line = cut_at_line, .to_line = false}};
    ++p.parts_out;
    if (last) end_cut(to, false);
    else cutting = true;
    return true;
}

// With the lock held: the part cut last ends at `at`, where the next
// begins (at the line: after the first LF at or after at - 1).
void file_search::end_cut(std::int64_t at, bool at_line) {
    cutting = false;
    cut_at = at;
    cut_at_line = at_line;
    if (at < parted[to_cut].file.size()) return;
    parted[to_cut].all_cut = true;
    ++to_cut;
    cut_at = 0;
    cut_at_line = false;
}

// Without the lock, by the thread that took the part: its end, at a
// piece's start.  Where few pieces are found the parts are large, and a
// long line that would cost a long look back is left whole to the part
// that holds its start.  Where the bytes cannot be read (the file was cut
// short), the part runs to the end, and fails there.
void file_search::find_part_end(std::unique_lock<std::mutex>& held, search_item& item) {
    const detail::parted_file& file = parted[item.name].file;
    detail::part_range& range = item.range;
    std::int64_t look = range.to - range.from <= longest_look ? range.to - range.from : shortest_look;
    std::int64_t at = file.piece_start_near(range.from, range.to, !range.from_line, look);
    held.lock();
    range.to_line = at == detail::parted_file::no_piece_start;
    if (!range.to_line) range.to = at < 0 ? file.size() : at;
    item.end_to_find = false;
    end_cut(range.to, range.to_line);
    cut.notify_all();
    held.unlock();
}

// With the lock held, once a part is searched: the size of the parts to
// come, so that their output half fills a slot, as far as this one's
// output tells.
void file_search::part_done(const output_slot& slot) {
    const search_item& item = work[slot.index].item;
    std::int64_t length = item.range.to - item.range.from;
    std::int64_t room = static_cast<std::int64_t>(slot.size / 2);
    std::int64_t used = std::max<std::int64_t>(1, static_cast<std::int64_t>(slot.held()));
    std::int64_t size = slot.state != slot_state::filling ? length / 4 : length * room / used;
    part_size = std::clamp(size, smallest_part, largest_part);
}

// With the lock held, once a part is searched: the file is closed after
// its last part.
void file_search::part_read(std::size_t name) {
    parted_entry& p = parted[name];
    if (--p.parts_out == 0 && p.all_cut) p.file.close();
}

void file_search::search_part(searcher& own, slot_work& w, file_output& out) {
    own.reader.start(parted[w.item.name].file, w.item.range);
    detail::read_from(*own.part, own.reader);
    w.ends_input = search_stream(*own.part, names[w.item.name], own.finder, calls, out, w.met);
}

outcome file_search::search_whole(searcher& own, slot_work& w, file_output& out) {
    const char* name = names[w.item.name];
    if (!own.whole) own.whole = detail::unopened_input(mode::text);
    detail::opened opened = detail::reopen(*own.whole, name);
    if (opened == detail::opened::out_of_handles) return outcome::gave_up;
    if (opened == detail::opened::no) {
        report_unopened(name, calls, out, w.met);
        return outcome::searched;
    }
    if (detail::input_may_wait(*own.whole)) {
        w.left = std::move(own.whole);
        own.whole = detail::unopened_input(mode::text);
        detail::read_at_most(*own.whole, file_read_size);
        return outcome::for_sender;
    }
    search_opened(*own.whole, name, own.finder, calls, out, w.met);
    // Closed here, not later under the lock, which the threads share.
    detail::close_file(*own.whole);
    return outcome::searched;
}

// One item on a thread that takes items.  Out of memory before its output
// began, the item is left for its turn; after, the run ends as it would
// have on one thread.
outcome file_search::search(searcher& own, output_slot& slot) {
    slot_work& w = work[slot.index];
    file_output out(&slot);
    try {
        if (!w.item.part) return search_whole(own, w, out);
        search_part(own, w, out);
        return outcome::searched;
    } catch (const std::bad_alloc&) {
        if (slot.state == slot_state::direct) detail::out_of_memory_now();
        if (own.whole) detail::close_file(*own.whole);
        if (!w.left) w.met = {};
        w.ends_input = false;
        return outcome::gave_up;
    }
}

// With no handle free for a file in its turn: the threads take nothing
// new and give up the files of those that wait for their turn, and the
// file is tried again each time a thread closes one, last when none holds
// one.
//
// With none held the handle may still be taken for a moment by something
// the threads do not count (another thread's open in flight, the C
// library's own files), which one thread would never meet: the last try
// is made again for a little while before the file counts as unopened.
// Where even that finds no handle, the limit leaves none, and later files
// are tried once until one opens.
detail::opened file_search::open_when_handle_free(in_stream& in, const char* name) {
    std::unique_lock held(ring.lock);
    ring.pause(true);
    detail::opened opened = detail::opened::out_of_handles;
    for (bool last_try = false; opened == detail::opened::out_of_handles && !last_try;) {
        unsigned before = handles_held;
        released.wait(held, [&] { return handles_held == 0 || handles_held < before; });
        last_try = handles_held == 0;
        held.unlock();
        opened = detail::reopen(in, name);
        for (int again = 0; last_try && !no_handle_left && opened == detail::opened::out_of_handles && again < 100;
             ++again) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            opened = detail::reopen(in, name);
        }
        held.lock();
    }
    no_handle_left = opened == detail::opened::out_of_handles;
    ring.pause(false);
    return opened;
}

void file_search::open_in_turn(searcher& own, slot_work& w, file_output& out) {
    const char* name = names[w.item.name];
    if (!own.whole) own.whole = detail::unopened_input(mode::text);
    detail::opened opened = detail::reopen(*own.whole, name);
    if (opened == detail::opened::out_of_handles) opened = open_when_handle_free(*own.whole, name);
    if (opened != detail::opened::yes) return report_unopened(name, calls, out, w.met);
    search_opened(*own.whole, name, own.finder, calls, out, w.met);
    detail::close_file(*own.whole);
}

// As a run without threads would search it, with output straight out.
void file_search::search_in_turn(std::size_t k) {
    slot_work& w = work[k];
    file_output direct;
    try {
        if (w.left) {
            search_opened(*w.left, names[w.item.name], mine->finder, calls, direct, w.met);
            w.left.reset();
        } else if (w.item.part) {
            search_part(*mine, w, direct);
            std::lock_guard held(ring.lock);
            part_read(w.item.name);
        } else {
            open_in_turn(*mine, w, direct);
        }
    } catch (const std::bad_alloc&) {
        detail::out_of_memory_now();
    }
}

void file_search::sent(std::size_t k) {
    const slot_work& w = work[k];
    if (dropped(k)) return;
    met.failed = met.failed || w.met.failed;
    met.found = met.found || w.met.found;
    if (w.item.part && w.ends_input) ended = w.item.name;
}

// With the lock held: the next item in a slot of its own; null once there
// is none.
output_slot* file_search::take_item(std::unique_lock<std::mutex>& held) {
    search_item item;
    for (;;) {
        if (!ring.wait_for_room(held)) return nullptr;
        if (!cutting) break;
        cut.wait(held, [&] { return !cutting; });
    }
    if (!next_item(item)) return nullptr;
    output_slot& slot = ring.take();
    slot_work& w = work[slot.index];
    w.item = item;
    w.met = {};
    w.ends_input = false;
    if (!item.part) ++handles_held;
    return &slot;
}

// With the lock held, once the thread is done with an item: what it held
// is let go and the item finished; false when the thread drops out.
bool file_search::settle(std::unique_lock<std::mutex>& held, output_slot& slot, outcome done) {
    const search_item& item = work[slot.index].item;
    if (item.part) {
        part_done(slot);
        // A part left for its turn still needs the file.
        if (done == outcome::searched) part_read(item.name);
    } else {
        --handles_held;
        released.notify_all();
    }
    bool drop_out = done == outcome::gave_up && active > 1;
    if (drop_out) --active;
    ring.finish(held, slot, done == outcome::searched ? slot_state::finished : slot_state::for_sender);
    return !drop_out;
}

// Each thread's share: items taken in order while there are any.
void file_search::take_items(searcher& own) {
    std::unique_lock held(ring.lock);
    for (;;) {
        output_slot* slot = take_item(held);
        if (!slot) return ring.no_more_items();
        held.unlock();
        search_item& item = work[slot->index].item;
        if (item.end_to_find) find_part_end(held, item);
        outcome done = search(own, *slot);
        held.lock();
        if (!settle(held, *slot, done)) return;
    }
}

// A helper that gets no memory for its means drops out before it takes
// anything.
void file_search::helper() {
    detail::out_of_memory_throws(true);
    std::optional<searcher> own;
    bool made = true;
    try {
        own.emplace(finder);
    } catch (const std::bad_alloc&) {
        made = false;
    }
    {
        std::lock_guard held(ring.lock);
        --handles_held; // started: its means are made, or never will be
        released.notify_all();
        if (made) ++active;
    }
    if (!made) return;
    mine = &*own;
    take_items(*own);
}

files_searched file_search::run(std::size_t threads, searcher& own) {
    mine = &own;
    active = 1;
    detail::hold_write_failures(true);
    detail::out_of_memory_throws(true);
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        while (helpers.size() + 1 < threads) {
            {
                std::lock_guard held(ring.lock);
                ++handles_held; // until the helper has started
            }
            try {
                helpers.emplace_back(&file_search::helper, this);
            } catch (...) {
                std::lock_guard held(ring.lock);
                --handles_held;
                throw;
            }
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: those there are do the work.
    } catch (const std::bad_alloc&) {
    }
    take_items(own);
    {
        std::unique_lock held(ring.lock);
        ring.wait_all_out(held);
    }
    for (std::thread& t : helpers) t.join();
    detail::out_of_memory_throws(false);
    detail::hold_write_failures(false);
    mine = nullptr;
    return met;
}

// Four threads take most of what there is to gain; each one more costs a
// block of input and a stack.
std::size_t thread_count() { return std::min(std::size_t{4}, std::size_t{platform::processors()}); }

} // namespace

void file_output::write(std::string_view text) {
    if (!slot) return write_text(text);
    slot->ring->write(*slot, text);
}

char* file_output::room(std::size_t n) {
    if (!slot) return output_room(n);
    return slot->ring->room(*slot, n);
}

void file_output::done(const char* end) {
    if (!slot) return output_done(end);
    slot->ring->done(*slot, end);
}

void file_output::write_error(std::string_view text) {
    if (!slot) return kestra::write_error(text);
    slot->ring->write_error(*slot, text);
}

files_searched search_files_in_order(std::span<char* const> names, const piece_finder& finder,
                                     unopened_call unopened, found_call found) {
    search_calls calls{&unopened, &found};
    std::size_t threads = thread_count();
    // Few files: each regular file's size is looked up once (without
    // opening it: that would wait for a FIFO's writer).
    std::vector<std::int64_t> sizes;
    bool split = false;
    if (threads > 1 && names.size() <= few_files)
        for (char* name : names) {
            sizes.push_back(platform::regular_file_size(name));
            split = split || sizes.back() >= 2 * largest_part;
        }
    if (!split) {
        sizes.clear();
        threads = std::min(threads, names.size());
    }
    if (threads <= 1) return search_alone(names, finder, calls);
    std::size_t slots = (split ? part_slots_per_thread : slots_per_thread) * threads;
    std::size_t each = split ? part_slots_room / slots / 4096 * 4096 : slot_size;
    std::size_t spare = split ? part_spare_room / each : spare_slots;
    // Without memory for the slots and the main thread's means, one thread
    // does it all, in what a run without threads needs: where memory is
    // short, the slots must not be what leaves too little for that.
    std::optional<file_search> search;
    std::optional<searcher> own;
    detail::out_of_memory_throws(true);
    try {
        room_for_threads(threads, (slots + spare) * each);
        search.emplace(names, finder, calls, std::move(sizes), slots, each, spare);
        own.emplace(finder);
    } catch (const std::bad_alloc&) {
        own.reset();
        search.reset();
    }
    detail::out_of_memory_throws(false);
    return search ? search->run(threads, *own) : search_alone(names, finder, calls);
}

} // namespace kestra
