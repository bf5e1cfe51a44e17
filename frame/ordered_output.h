// Frame-internal: the output of items searched on several threads, sent
// strictly in the order of the items.
//
// A ring of slots, one item's output each.  A thread takes the next item's
// slot, searches the item and fills the slot; whoever finishes the item
// whose turn it is sends it, and every finished one after it, so no thread
// waits for another to pass the output on.  A slot holds little: an item
// whose output outgrows it waits for its turn and then writes straight out
// until it is done, so no output is ever held whole.  An item that its
// thread could not search (a pipe whose reads may wait, a file that could
// not be opened for want of a handle or of memory) is searched in its turn
// by the thread that sends, as a run without threads would search it.
// A slot that its output outgrows first borrows rooms of its size from a
// few kept spare, so that a long item (a part whose lines are long, a file
// that prints much) goes on while the items before it go out; only when
// none is free does it wait for its turn.  Waits are in condition
// variables, never spinning.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::detail {

enum class slot_state {
    free,       // holds no item's output
    filling,    // its thread searches the item into the slot
    waiting,    // full: its thread waits for the item's turn
    direct,     // the item's turn has come: its thread writes straight out
    dropping,   // its thread goes on; what it writes goes nowhere
    yielding,   // the same, and the item is searched again in its turn
    finished,   // searched; the slot holds the rest of its output
    for_sender, // to be searched in its turn by the thread that sends
};

class ordered_output;

// The most rooms one slot borrows beside its own.
constexpr std::size_t rooms_borrowed_max = 32;

struct output_slot {
    ordered_output* ring = nullptr;
    std::size_t index = 0; // in the ring
    slot_state state = slot_state::free;
    std::size_t number = 0; // of the item whose output it holds
    std::size_t used = 0;   // bytes of text, translated
    std::size_t size = 0;   // room in text
    char* text = nullptr;   // the room being filled: its own, or a borrowed one
    char* own = nullptr;    // its own room
    // The rooms filled before text, in order (the first its own).
    struct filled_room {
        char* text;
        std::size_t used;
    };
    std::array<filled_room, rooms_borrowed_max> filled{};
    std::size_t rooms_filled = 0;
    std::size_t held() const; // bytes held in all its rooms
    std::string error;      // for standard error, after text
    std::unique_ptr<char[]> scratch; // where a room larger than the slot goes nowhere
    std::condition_variable turn;
};

// Where the output goes: standard output, or a test's string.
class output_sink {
public:
    virtual void send(std::string_view translated) = 0; // as it stands
    virtual void write(std::string_view text) = 0;      // as write_text
    virtual char* room(std::size_t n) = 0;              // as output_room
    virtual void done(const char* end) = 0;             // as output_done
    virtual void error(std::string_view text) = 0;      // as write_error
    virtual bool failed() = 0;                          // a write has failed
protected:
    ~output_sink() = default;
};

// What the ring asks of the search that owns it, by slot index.
class slot_owner {
public:
    // With the lock held: true when the item's output goes nowhere.
    virtual bool dropped(std::size_t slot) = 0;
    // Without it, by the thread that sends: the item searched in its turn,
    // its output straight out (a for_sender slot).
    virtual void search_in_turn(std::size_t slot) = 0;
    // Without it, by the thread that sends, in the items' order: the item's
    // output is out (or dropped).
    virtual void sent(std::size_t slot) = 0;
protected:
    ~slot_owner() = default;
};

class ordered_output {
public:
    // slots of slot_size bytes each and spare rooms of the same size to
    // borrow, taken from one area whose pages are touched only as output
    // fills them.
    ordered_output(std::size_t slots, std::size_t slot_size, slot_owner& owner, output_sink& sink,
                   std::size_t spare_rooms = 0);

    // The lock over the ring, which the owner shares for its own state.
    std::mutex lock;

    // With the lock held: waits until the next item has a free slot; false
    // once the run is to stop (a write failed), when no more is taken.
    bool wait_for_room(std::unique_lock<std::mutex>& held);
    // With the lock held, after wait_for_room: the next item's slot, filling.
    output_slot& take();
    // With the lock held: no item comes after those taken.
    void no_more_items();
    // With the lock held: the slot's item is searched (to finished), or
    // left to the thread that sends (to for_sender); the caller sends
    // whatever this makes it the turn of.
    void finish(std::unique_lock<std::mutex>& held, output_slot& slot, slot_state to);
    // With the lock held: every waiting slot gives up its item, which is
    // searched again in its turn (its thread holds something the thread
    // that sends needs).
    void yield_waiting();
    // With the lock held: while paused, no thread takes another item, and
    // an item that would wait for its turn yields instead (its thread holds
    // something the thread that sends needs).
    void pause(bool paused);
    // With the lock held: waits until every item's output is out.
    void wait_all_out(std::unique_lock<std::mutex>& held);
    // True once a write has failed; with the lock held.
    bool stopping() const { return stop; }
    // Whether the slot's item is still searched into it.
    bool discards(const output_slot& slot) const;

    // A thread's write into its slot (file_output::write), and its message
    // for standard error, which goes out after what it wrote before.
    void write(output_slot& slot, std::string_view text);
    void write_error(output_slot& slot, std::string_view text);
    // The same in place (file_output::room): room for n translated bytes
    // in the slot, or, once the item's turn has come, in the output itself.
    char* room(output_slot& slot, std::size_t n);
    void done(output_slot& slot, const char* end);
    output_sink& out;

    output_slot& slot(std::size_t index) { return slots[index]; }
    std::size_t size() const { return count; }

private:
    void send_slot(output_slot& slot);
    bool borrow(output_slot& slot);
    void give_back(output_slot& slot); // with the lock held
    std::size_t finished_run() const;
    void send_run(std::unique_lock<std::mutex>& held, std::size_t end);
    void send_finished(std::unique_lock<std::mutex>& held);
    void give_turn(output_slot& slot);
    void wait_for_turn(output_slot& slot);

    slot_owner& owner;
    std::size_t count;
    std::unique_ptr<output_slot[]> slots; // item i in slots[i % count]
    std::unique_ptr<char[]> area;
    std::vector<char*> spare; // rooms free to borrow
    std::condition_variable free_slot; // for a free slot
    std::condition_variable all_out; // for the last item's output
    std::size_t next = 0;            // the number of the next item to take
    std::size_t current = 0;         // the item whose output goes out now
    std::size_t items = ~std::size_t{0}; // how many there are, once known
    unsigned waiting_for_room = 0;
    bool sending = false; // some thread is sending output
    bool stop = false;
    bool paused = false;
};

} // namespace kestra::detail
