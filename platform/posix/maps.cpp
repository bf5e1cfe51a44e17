// Read-only maps of files on disk, and what keeps a file cut short under a
// map from ending the run.
//
// A page of a map that the file no longer holds raises SIGBUS when read.
// The handler, installed with the first map, looks the address up among
// the maps held now; for one of them it puts zeros (a fresh anonymous map)
// over the rest of that map from the faulting page on, notes where, and
// the read is made again and gives 0.  A NUL ends a line's text and no pattern
// holds one, so the zeros add nothing to what a search prints; the reader
// sees the note and ends the file's input as at a failed read.  Any other
// SIGBUS goes to the action there was before, as if this one were not
// there.
#include "platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace kestra::platform {

namespace {

// The maps held at once: a few per searching thread.
struct watched {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<std::uintptr_t> lost_from{0}; // the first page put to zeros; 0: none
    std::atomic<bool> taken{false};
};
constexpr int watch_count = 32;
watched watches[watch_count];
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// How much of a file the system maps at a fault of a page it holds
// (fault_around_bytes, 64 KiB unless set otherwise).
constexpr std::size_t fault_run = 64 * 1024;

struct sigaction before_ours;
std::uintptr_t page_mask = 0;

// Zeros over the watched map that holds the faulting address, from its
// page on; false when no watched map holds it (or the zeros cannot be had).
bool zeros_put(std::uintptr_t at) {
    for (watched& w : watches) {
        std::uintptr_t begin = w.begin.load(std::memory_order_acquire), end = w.end.load(std::memory_order_acquire);
        if (at < begin || at >= end) continue;
        std::uintptr_t page = at & page_mask;
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) return false;
        // Threads that shared the map could meet its loss at once.
        std::uintptr_t lost = w.lost_from.load(std::memory_order_relaxed);
        while ((lost == 0 || page < lost) &&
               !w.lost_from.compare_exchange_weak(lost, page, std::memory_order_release, std::memory_order_relaxed)) {
        }
        return true;
    }
    return false;
}

void on_bus_error(int signal, siginfo_t* info, void*) {
    int saved = errno;
    // Only a fault has an address; a SIGBUS sent by someone has none.
    if (info->si_code > 0 && zeros_put(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        errno = saved;
        return;
    }
    // Not ours: a fault comes again under the action before ours, and a
    // signal sent is sent again to it (blocked here, it waits for the
    // return).
    sigaction(signal, &before_ours, nullptr);
    if (info->si_code <= 0) raise(signal);
    errno = saved;
}

bool handler_installed() {
    static const bool installed = [] {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0) return false;
        page_mask = ~(static_cast<std::uintptr_t>(page) - 1);
        struct sigaction ours = {};
        ours.sa_sigaction = on_bus_error;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        return sigaction(SIGBUS, &ours, &before_ours) == 0;
    }();
    return installed;
}

} // namespace

bool map_file(handle h, std::int64_t offset, std::size_t size, file_map& map) {
    map = {};
    if (size == 0 || offset < 0 || !handler_installed()) return false;
    auto lead = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) & ~page_mask);
    std::int64_t from = offset - static_cast<std::int64_t>(lead);
    if (static_cast<std::int64_t>(static_cast<off_t>(from)) != from || size > SIZE_MAX - lead) return false;
    int slot = 0;
    for (bool no = false; slot < watch_count; ++slot)
        if (watches[slot].taken.compare_exchange_strong(no, true)) break;
        else no = false;
    if (slot == watch_count) return false;
    std::size_t length = lead + size;
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(h), static_cast<off_t>(from));
    if (base == MAP_FAILED) {
        watches[slot].taken.store(false);
        return false;
    }
    watched& w = watches[slot];
    w.lost_from.store(0, std::memory_order_relaxed);
    w.begin.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
    w.end.store(reinterpret_cast<std::uintptr_t>(base) + length, std::memory_order_release);
    map = {static_cast<const char*>(base) + lead, size, base, length, slot};
    // The cached pages come into the map now, a run of them a fault (the
    // system maps up to fault_run bytes around a fault, or a large page
    // whole), rather than as the reading reaches them: the processor's
    // fetching ahead skips a page not yet mapped, and the reading then
    // waited on memory after each fault.  A page the file has lost is
    // found here already, and the map reads as NULs from there.
    for (std::size_t k = 0; k < length; k += fault_run) static_cast<void>(static_cast<const volatile char*>(base)[k]);
    return true;
}

std::size_t map_kept(const file_map& map) {
    if (map.watch < 0) return map.size;
    std::uintptr_t lost = watches[map.watch].lost_from.load(std::memory_order_acquire);
    if (lost == 0) return map.size;
    std::uintptr_t data = reinterpret_cast<std::uintptr_t>(map.data);
    return lost <= data ? 0 : static_cast<std::size_t>(lost - data);
}

void unmap_file(file_map& map) {
    if (map.watch < 0) return;
    watched& w = watches[map.watch];
    w.begin.store(0, std::memory_order_release);
    w.end.store(0, std::memory_order_release);
    munmap(map.base, map.length);
    w.taken.store(false, std::memory_order_release);
    map = {};
}

} // namespace kestra::platform
