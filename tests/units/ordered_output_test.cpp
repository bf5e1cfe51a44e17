// The ordered output's hand-over, driven step by step: items finish in any
// order and go out in theirs; a full slot waits for its turn and then
// writes straight out; an item left for its turn is searched by the thread
// that sends, between its neighbours; a dropped item says nothing; a
// failed write stops the taking.
#include "basics.h"
#include "frame/ordered_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using harness::dos;
using kestra::detail::ordered_output;
using kestra::detail::output_slot;
using kestra::detail::slot_state;

namespace {

struct captured final : kestra::detail::output_sink {
    std::string out;
    bool fails = false;
    void send(std::string_view translated) override { out += translated; }
    void write(std::string_view text) override { out += dos(text); }
    std::string in_room;
    char* room(std::size_t n) override {
        in_room.assign(n, '?');
        return in_room.data();
    }
    void done(const char* end) override { out.append(in_room.data(), static_cast<std::size_t>(end - in_room.data())); }
    void error(std::string_view text) override { out += "[" + std::string(text) + "]"; }
    bool failed() override { return fails; }
};

struct owner final : kestra::detail::slot_owner {
    captured* sink = nullptr;
    std::set<std::size_t> drop;       // slots whose items say nothing
    std::vector<std::string> in_turn; // what each slot's item says in its turn
    std::vector<std::size_t> sent_slots;
    bool dropped(std::size_t slot) override { return drop.count(slot) > 0; }
    void search_in_turn(std::size_t slot) override { sink->write(in_turn.at(slot)); }
    void sent(std::size_t slot) override { sent_slots.push_back(slot); }
};

constexpr std::size_t slot_bytes = 64;

struct ring_under_test {
    captured sink;
    owner own;
    ordered_output ring;
    explicit ring_under_test(std::size_t spare_rooms = 0) : ring{4, slot_bytes, own, sink, spare_rooms} {
        own.sink = &sink;
        own.in_turn.resize(4);
    }
    output_slot& take() {
        std::unique_lock held(ring.lock);
        EXPECT_TRUE(ring.wait_for_room(held));
        return ring.take();
    }
    void finish(output_slot& slot, slot_state to = slot_state::finished) {
        std::unique_lock held(ring.lock);
        ring.finish(held, slot, to);
    }
    slot_state state_of(const output_slot& slot) {
        std::lock_guard held(ring.lock);
        return slot.state;
    }
    // Until another thread's slot waits for its turn.
    void until_waiting(const output_slot& slot) {
        while (state_of(slot) != slot_state::waiting) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
};

// A thread's write into its slot: as text, or in place through the room
// (each piece's way), translated as it goes out.
void write_to(ordered_output& ring, output_slot& slot, const std::string& text, bool in_place) {
    if (!in_place) return ring.write(slot, text);
    const std::string sent = dos(text);
    char* at = ring.room(slot, 2 * text.size());
    std::memcpy(at, sent.data(), sent.size());
    ring.done(slot, at + sent.size());
}

// Whether the item after the next, written `times` times ahead of its
// turn, holds it all without waiting for its turn; then the item before it
// says "first\n", and both go out.
bool runs_ahead(ring_under_test& t, const std::string& text, std::size_t times, bool in_place) {
    output_slot& first = t.take();
    output_slot& ahead = t.take();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (std::size_t k = 0; k < times; ++k) write_to(t.ring, ahead, text, in_place);
        written = true;
    });
    while (!written && t.state_of(ahead) != slot_state::waiting)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    bool waited = !written;
    write_to(t.ring, first, "first\n", in_place);
    t.finish(first);
    writer.join();
    t.finish(ahead);
    return !waited;
}

} // namespace

TEST(OrderedOutput, ItemsGoOutInTheirOrderWhateverOrderTheyFinish) {
    const std::vector<std::vector<std::size_t>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const auto& order : orders) {
        ring_under_test t;
        std::vector<output_slot*> slots;
        for (int k = 0; k < 4; ++k) {
            slots.push_back(&t.take());
            t.ring.write(*slots.back(), std::string(1, static_cast<char>('a' + k)) + "\n");
        }
        std::size_t out_until = 0; // items out so far: those before the first unfinished one
        std::vector<bool> done(4);
        for (std::size_t k : order) {
            t.finish(*slots[k]);
            done[k] = true;
            while (out_until < 4 && done[out_until]) ++out_until;
            EXPECT_EQ(std::string("a\r\nb\r\nc\r\nd\r\n").substr(0, 3 * out_until), t.sink.out);
        }
        EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3}), t.own.sent_slots);
        // The slots are free again, for the next four items in turn.
        EXPECT_EQ(4u, t.take().number);
    }
}

TEST(OrderedOutput, LeftForItsTurnOrDroppedBetweenItsNeighbours) {
    ring_under_test t;
    std::vector<output_slot*> s;
    for (int k = 0; k < 4; ++k) s.push_back(&t.take());
    t.own.in_turn[1] = "pipe\n";
    t.own.drop = {2};
    t.ring.write(*s[0], "zero ");
    t.ring.write(*s[2], "dropped ");
    t.ring.write(*s[3], "three");
    t.finish(*s[3]);
    t.finish(*s[2]);
    t.finish(*s[1], slot_state::for_sender);
    EXPECT_EQ("", t.sink.out);
    t.finish(*s[0]);
    EXPECT_EQ("zero pipe\r\nthree", t.sink.out);
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 2, 3}), t.own.sent_slots);
}

// An item whose output outgrows its slot: its thread waits for the turn,
// which the thread that sends the item before hands over.
TEST(OrderedOutput, AFullSlotWaitsForItsTurnThenWritesStraightOut) {
    for (bool in_place : {false, true})
        for (bool later_first : {false, true}) {
            ring_under_test t;
            output_slot& first = t.take();
            output_slot& full = t.take();
            output_slot& after = t.take();
            const std::string long_text(5 * slot_bytes, 'x');
            std::thread writer([&] {
                write_to(t.ring, full, "begin\n", in_place);
                write_to(t.ring, full, long_text, in_place);
                write_to(t.ring, full, " end", in_place);
                t.finish(full);
            });
            t.until_waiting(full);
            write_to(t.ring, after, " after", in_place);
            if (later_first) t.finish(after);
            write_to(t.ring, first, "first ", in_place);
            EXPECT_EQ("", t.sink.out);
            t.finish(first);
            writer.join();
            if (!later_first) t.finish(after);
            EXPECT_EQ("first begin\r\n" + long_text + " end after", t.sink.out) << later_first << in_place;
        }
}

// A waiting item told to give up its file says nothing in its slot and is
// searched again in its turn; a dropped one that waits says nothing.
// In place, a room larger than the slot, which goes nowhere as well; with
// spare rooms, the ones it borrowed before it waited come back.
TEST(OrderedOutput, AWaitingItemYieldsOrIsDropped) {
    for (std::size_t spare : {0u, 2u})
        for (bool in_place : {false, true})
            for (bool yield : {true, false}) {
                ring_under_test t(spare);
                output_slot& first = t.take();
                output_slot& full = t.take();
                t.own.in_turn[full.index] = "again";
                if (!yield) t.own.drop = {full.index};
                std::thread writer([&] {
                    write_to(t.ring, full, std::string(3 * slot_bytes, 'y'), in_place);
                    write_to(t.ring, full, "more", in_place);
                    write_to(t.ring, full, std::string(3 * slot_bytes, 'z'), in_place);
                    t.finish(full);
                });
                t.until_waiting(full);
                if (yield) {
                    std::lock_guard held(t.ring.lock);
                    t.ring.yield_waiting();
                }
                if (yield) writer.join();
                write_to(t.ring, first, "first ", in_place);
                t.finish(first);
                if (!yield) writer.join();
                EXPECT_EQ(yield ? "first again" : "first ", t.sink.out) << yield << in_place;
                if (spare > 0) {
                    EXPECT_TRUE(runs_ahead(t, std::string(slot_bytes / 2, 'r'), spare + 1, false)) << yield << in_place;
                }
            }
}

// An item whose output outgrows its slot borrows spare rooms and goes on
// before its turn; its output goes out whole in its turn, and the rooms
// come back for the next.
TEST(OrderedOutput, BorrowedRoomsLetAnItemRunAhead) {
    for (bool in_place : {false, true}) {
        ring_under_test t(3);
        std::string expected;
        for (char round : {'a', 'b'}) {
            // Two such lines a room: its own and the three spare ones.
            const std::string line = std::string(15, round) + "\n";
            EXPECT_TRUE(runs_ahead(t, line, 8, in_place)) << round << in_place;
            expected += "first\r\n";
            for (int k = 0; k < 8; ++k) expected += dos(line);
            EXPECT_EQ(expected, t.sink.out) << round << in_place;
        }
    }
}

TEST(OrderedOutput, AFailedWriteStopsTheTaking) {
    ring_under_test t;
    output_slot& first = t.take();
    output_slot& second = t.take();
    t.sink.fails = true;
    t.ring.write(first, "lost");
    t.finish(first);
    std::unique_lock held(t.ring.lock);
    EXPECT_FALSE(t.ring.wait_for_room(held));
    t.ring.no_more_items();
    t.ring.finish(held, second, slot_state::finished);
    t.ring.wait_all_out(held); // returns: every item taken is out
}
