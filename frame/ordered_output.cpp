// The ring of output slots (ordered_output.h).
#include "ordered_output.h"

#include "kestra/output_room.h"
#include "streams.h"

#include <algorithm>

namespace kestra::detail {

ordered_output::ordered_output(std::size_t slots_wanted, std::size_t slot_size, slot_owner& owner_of,
                               output_sink& sink, std::size_t spare_rooms)
    : out(sink), owner(owner_of), count(slots_wanted), slots(new output_slot[slots_wanted]),
      // Default-initialised: a slot's pages are touched only as output fills them.
      area(new char[(slots_wanted + spare_rooms) * slot_size]) {
    for (std::size_t k = 0; k < count; ++k) {
        slots[k].ring = this;
        slots[k].index = k;
        slots[k].text = slots[k].own = area.get() + k * slot_size;
        slots[k].size = slot_size;
    }
    spare.reserve(spare_rooms);
    for (std::size_t k = 0; k < spare_rooms; ++k) spare.push_back(area.get() + (count + k) * slot_size);
}

std::size_t output_slot::held() const {
    std::size_t bytes = used;
    for (std::size_t k = 0; k < rooms_filled; ++k) bytes += filled[k].used;
    return bytes;
}

// By the slot's thread, while it fills the slot: a spare room to go on in.
bool ordered_output::borrow(output_slot& slot) {
    if (slot.rooms_filled == rooms_borrowed_max) return false;
    std::lock_guard held(lock);
    if (spare.empty()) return false;
    slot.filled[slot.rooms_filled++] = {slot.text, slot.used};
    slot.text = spare.back();
    spare.pop_back();
    slot.used = 0;
    return true;
}

// The borrowed rooms go back, and the slot holds nothing.
void ordered_output::give_back(output_slot& slot) {
    for (std::size_t k = 0; k < slot.rooms_filled; ++k)
        if (slot.filled[k].text != slot.own) spare.push_back(slot.filled[k].text);
    if (slot.text != slot.own) spare.push_back(slot.text);
    slot.text = slot.own;
    slot.rooms_filled = 0;
    slot.used = 0;
}

bool ordered_output::wait_for_room(std::unique_lock<std::mutex>& held) {
    ++waiting_for_room;
    free_slot.wait(held, [&] { return stop || (!paused && next < current + count); });
    --waiting_for_room;
    return !stop;
}

output_slot& ordered_output::take() {
    output_slot& slot = slots[next % count];
    slot.number = next++;
    slot.used = 0;
    slot.state = slot_state::filling;
    return slot;
}

void ordered_output::no_more_items() {
    if (items != ~std::size_t{0}) return;
    items = next;
    if (current == items) all_out.notify_all();
}

void ordered_output::finish(std::unique_lock<std::mutex>& held, output_slot& slot, slot_state to) {
    bool has_turn = slot.state == slot_state::direct || slot.state == slot_state::dropping;
    if (slot.state == slot_state::yielding) to = slot_state::for_sender;
    if (slot.state == slot_state::dropping || to == slot_state::for_sender) {
        give_back(slot);
        slot.error.clear();
    }
    slot.state = to;
    if (has_turn && out.failed()) stop = true;
    if (!has_turn && (sending || slot.number != current)) return;
    sending = true;
    send_finished(held);
}

void ordered_output::yield_waiting() {
    for (std::size_t k = 0; k < count; ++k) {
        if (slots[k].state != slot_state::waiting) continue;
        slots[k].state = slot_state::yielding;
        give_back(slots[k]);
        slots[k].error.clear();
        slots[k].turn.notify_one();
    }
}

void ordered_output::pause(bool now) {
    paused = now;
    if (paused) yield_waiting();
    else free_slot.notify_all();
}

void ordered_output::wait_all_out(std::unique_lock<std::mutex>& held) {
    all_out.wait(held, [&] { return current == items; });
}

bool ordered_output::discards(const output_slot& slot) const {
    return slot.state == slot_state::dropping || slot.state == slot_state::yielding;
}

// With the lock held, by the thread that sends: the turn passes to a
// slot whose thread waits for it, which sends from then on.
void ordered_output::give_turn(output_slot& slot) {
    slot.state = owner.dropped(slot.index) ? slot_state::dropping : slot_state::direct;
    slot.turn.notify_one();
}

// The finished items from the current one on.
std::size_t ordered_output::finished_run() const {
    std::size_t end = current;
    for (; end < items; ++end) {
        const output_slot& slot = slots[end % count];
        if (slot.number != end || (slot.state != slot_state::finished && slot.state != slot_state::for_sender))
            break;
    }
    return end;
}

// Sends the items before end, which are finished; the lock is let go
// meanwhile, as nothing else touches those slots.
void ordered_output::send_run(std::unique_lock<std::mutex>& held, std::size_t end) {
    bool stopped = stop;
    held.unlock();
    for (std::size_t i = current; i < end; ++i) {
        output_slot& slot = slots[i % count];
        if (owner.dropped(slot.index)) {
            std::lock_guard again(lock);
            give_back(slot);
            slot.error.clear();
        } else if (slot.state == slot_state::for_sender) {
            if (!stopped) owner.search_in_turn(slot.index);
        } else {
            send_slot(slot);
        }
        owner.sent(slot.index);
    }
    bool failed = out.failed();
    held.lock();
    for (std::size_t i = current; i < end; ++i) slots[i % count].state = slot_state::free;
    current = end;
    stop = stop || failed;
    if (waiting_for_room > 0) free_slot.notify_all();
}

// Called by the thread that sends, with the lock held: sends the finished
// items from the current one on, and stops at the first that is not
// finished, handing the turn to its thread when that waits for it.
void ordered_output::send_finished(std::unique_lock<std::mutex>& held) {
    for (;;) {
        if (current == items) {
            sending = false;
            all_out.notify_all();
            return;
        }
        output_slot& first = slots[current % count];
        if (first.number == current && first.state == slot_state::waiting) return give_turn(first);
        std::size_t end = finished_run();
        if (end == current) {
            sending = false;
            return;
        }
        send_run(held, end);
    }
}

// Once the items before this one are out, its thread sends the slot and
// writes straight out until the item is done.
void ordered_output::wait_for_turn(output_slot& slot) {
    std::unique_lock held(lock);
    slot.state = slot_state::waiting;
    if (paused) {
        yield_waiting();
    } else if (!sending && slot.number == current) {
        sending = true;
        give_turn(slot);
    }
    slot.turn.wait(held, [&] { return slot.state != slot_state::waiting; });
}

// What the slot holds goes out: its text, then its message.
void ordered_output::send_slot(output_slot& slot) {
    for (std::size_t k = 0; k < slot.rooms_filled; ++k)
        if (slot.filled[k].used > 0) out.send({slot.filled[k].text, slot.filled[k].used});
    if (slot.used > 0) out.send({slot.text, slot.used});
    if (slot.rooms_filled > 0) {
        std::lock_guard held(lock);
        give_back(slot);
    }
    slot.used = 0;
    if (slot.error.empty()) return;
    out.error(slot.error);
    slot.error.clear();
}

void ordered_output::write_error(output_slot& slot, std::string_view text) {
    if (discards(slot)) return;
    if (slot.state == slot_state::direct) return out.error(text);
    slot.error += text;
}

void ordered_output::write(output_slot& slot, std::string_view text) {
    if (discards(slot)) return;
    if (slot.state == slot_state::direct) return out.write(text);
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), slot.size / 2);
        if (slot.size - slot.used < 2 * n) {
            if (borrow(slot)) continue;
            wait_for_turn(slot);
            if (discards(slot)) return;
            send_slot(slot);
            return out.write(text);
        }
        slot.used = static_cast<std::size_t>(put_text(slot.text + slot.used, text.substr(0, n)) - slot.text);
        text.remove_prefix(n);
    }
}

char* ordered_output::room(output_slot& slot, std::size_t n) {
    if (slot.state == slot_state::filling && slot.size - slot.used < n && !(n <= slot.size && borrow(slot))) {
        wait_for_turn(slot);
        if (!discards(slot)) send_slot(slot);
    }
    if (slot.state == slot_state::direct) return out.room(n);
    if (!discards(slot)) return slot.text + slot.used;
    // What is written goes nowhere; the slot's own bytes, when they hold it.
    if (n <= slot.size) return slot.text;
    if (!slot.scratch) slot.scratch.reset(new char[output_room_max]);
    return slot.scratch.get();
}

void ordered_output::done(output_slot& slot, const char* end) {
    if (slot.state == slot_state::direct) return out.done(end);
    if (!discards(slot)) slot.used = static_cast<std::size_t>(end - slot.text);
}

} // namespace kestra::detail
