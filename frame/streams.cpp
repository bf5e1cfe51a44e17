// DOS text and binary streams over the platform's files.
//
// Input is read in large blocks and translated a whole block at a time: CRs
// removed, the data cut at the first Ctrl-Z.  Output collects translated
// bytes (LF as CR LF) in a large buffer whose start is always where a
// 512-byte DOS block would begin, so whatever is flushed before a message
// on standard error is exactly what a 512-byte buffer would have sent.
#include "kestra/kestra.h"
#include "kestra/output_room.h"
#include "kestra/pieces.h"
#include "platform.h"
#include "streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace kestra {

namespace {

constexpr std::size_t in_capacity = 64 * 1024;
// Output goes out in writes of out_send bytes: whole DOS blocks, and large
// aligned pieces of the file, which the kernel takes fastest (a file written
// 64 KiB less a part block at a time costs it markedly more; 256 KiB
// writes took no less time than 128 KiB ones, and a buffer full of output
// is resident memory).
constexpr std::size_t out_send = 128 * 1024;
constexpr std::size_t out_capacity = out_send + output_room_max;
constexpr std::size_t dos_block = 512;
static_assert(out_send % dos_block == 0);
static_assert(in_capacity > 2 * line_max);

constexpr char ctrl_z = 0x1a;

// Set while threads share the output (detail::hold_write_failures).
bool failures_held = false;

// Plain bytes before a CR, handed out in place on their own; fewer go
// through the buffer with the CRs after them.
constexpr std::size_t plain_in_place = 16 * 1024;

// The check of output_room's contract (output_room.h), on wherever
// assertions or AddressSanitizer are.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRA_ASAN 1
#endif
#endif
#if !defined(NDEBUG) || defined(KESTRA_ASAN)
constexpr bool room_checked = true;
#else
constexpr bool room_checked = false;
#endif
// Bytes after the room that hold a known pattern while a writer fills it.
constexpr std::size_t room_guard = room_checked ? 64 : 0;
constexpr char guard_byte = '\xa5';

} // namespace

struct in_stream {
    platform::handle file = platform::no_handle;
    detail::byte_source* source = nullptr; // reads from here instead of the file, when set
    mode how = mode::text;
    bool exhausted = false; // nothing more will come from the file
    std::int64_t unread = 0; // of a regular file's size as it was opened; 0 when unknown
    std::int64_t size_at_open = 0;
    bool ended_short = false; // the file ended before its size at open: it was cut short meanwhile
    bool failed = false;
    bool may_wait = false; // a read may wait for a writer or a user
    bool cut_by_ctrl_z = false;
    bool is_output = false; // the file standard output writes to
    std::size_t capacity = in_capacity; // of buf, the part that reads fill
    std::size_t begin = 0, end = 0; // translated bytes not yet handed out
    bool in_place = false;          // read_block may hand out raw bytes where they lie
    bool mapped = false;            // the file itself is seen through `maps`
    std::int64_t read_offset = -1;  // reads go on from here once a map gave out; -1: the file's own place
    const char* raw = nullptr;      // raw bytes seen in place, not yet handed out
    std::size_t raw_left = 0;
    detail::mapped_reader maps;
    // Copied blocks start on a cache line, where the search's loads of
    // whole vectors need one line each rather than two.
    alignas(64) char buf[in_capacity];
};

void in_stream_closer::operator()(in_stream* s) const {
    platform::close_handle(s->file);
    delete s;
}

namespace {

// Copies [p, p+n) to out without its CRs, returns the length copied; out
// may be p itself, or n bytes anywhere that do not overlap the bytes after
// it.  The runs between CRs go by memchr and memmove (or in vectors,
// copy_text_avx2).
std::size_t drop_cr_memchr(char* out, const char* p, std::size_t n) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
    if (!cr) {
        if (out != p) std::memcpy(out, p, n);
        return n;
    }
    char* const first = out;
    std::memmove(out, p, static_cast<std::size_t>(cr - p));
    out += cr - p;
    const char* in = cr + 1;
    const char* stop = p + n;
    while (in < stop) {
        const char* next = static_cast<const char*>(std::memchr(in, '\r', static_cast<std::size_t>(stop - in)));
        const char* run_end = next ? next : stop;
        std::size_t run = static_cast<std::size_t>(run_end - in);
        std::memmove(out, in, run);
        out += run;
        in = run_end + 1;
    }
    return static_cast<std::size_t>(out - first);
}

// The text of [p, p+n) copied to out as drop_cr_memchr copies it, up to
// the first Ctrl-Z: the bytes written; taken: the bytes of p used, n or
// where the Ctrl-Z stands.
std::size_t copy_text_memchr(char* out, const char* p, std::size_t n, std::size_t& taken) {
    const void* z = std::memchr(p, ctrl_z, n);
    taken = z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : n;
    return drop_cr_memchr(out, p, taken);
}

// How many bytes from p on are neither CR nor Ctrl-Z: the one look at
// every byte that most blocks need.  Two memchr calls do as well where
// the vector form is not built.
std::size_t plain_prefix_memchr(const char* p, std::size_t n) {
    const void* cr = std::memchr(p, '\r', n);
    std::size_t plain = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : n;
    const void* z = std::memchr(p, ctrl_z, plain);
    return z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : plain;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
bool special(char c) { return c == '\r' || c == ctrl_z; }

// The loop that reads a mapped page first fetches two pages ahead, as the
// processor's own fetching stops at each page's end and the search waited
// on memory there (two pages beat one by nearly a tenth on binary data; more
// filled the cache with what the search had not reached).
constexpr std::size_t fetch_ahead = 8192;

[[gnu::target("avx2")]] std::size_t plain_prefix_avx2(const char* p, std::size_t n) {
    const __m256i cr = _mm256_set1_epi8('\r'), z = _mm256_set1_epi8(ctrl_z);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm_prefetch(p + i + fetch_ahead, _MM_HINT_T0);
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, z)),
                                      _mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, z)));
        if (!_mm256_testz_si256(hit, hit)) break;
    }
    while (i < n && !special(p[i])) ++i;
    return i;
}

// For each set of CRs among 8 bytes (bit j: byte j), the shuffle that
// packs the other bytes to the front.
constexpr auto packed_without = [] {
    std::array<std::array<unsigned char, 8>, 256> table{};
    for (unsigned crs = 0; crs < 256; ++crs) {
        std::size_t k = 0;
        for (unsigned j = 0; j < 8; ++j)
            if (!((crs >> j) & 1)) table[crs][k++] = static_cast<unsigned char>(j);
        while (k < 8) table[crs][k++] = 0x80;
    }
    return table;
}();

// DOS text has a CR in most 64 bytes, at no place a branch could guess:
// so each 8 bytes of those are packed by one shuffle and stored whole,
// the bytes past those kept written over next.  Nothing is written past
// the bytes just loaded, so the copy may be made in place.
[[gnu::target("avx2,popcnt")]] inline std::size_t put_eight(char* out, __m128i eight, unsigned crs) {
    __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed_without[crs].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(eight, shuffle));
    return 8 - static_cast<std::size_t>(__builtin_popcount(crs));
}

[[gnu::target("avx2,popcnt")]] std::size_t copy_text_avx2(char* out, const char* p, std::size_t n,
                                                           std::size_t& taken) {
    const __m256i cr = _mm256_set1_epi8('\r'), z = _mm256_set1_epi8(ctrl_z);
    std::size_t o = 0, i = 0;
    for (; i + 64 <= n; i += 64) {
        // Where CRs abound the copy is the first look at a mapped page.
        _mm_prefetch(p + i + fetch_ahead, _MM_HINT_T0);
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        __m256i zs = _mm256_or_si256(_mm256_cmpeq_epi8(a, z), _mm256_cmpeq_epi8(b, z));
        if (!_mm256_testz_si256(zs, zs)) break; // the last bytes, one by one
        std::uint64_t crs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, cr))) |
                            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, cr)))}
                                << 32;
        if (crs == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), b);
            o += 64;
            continue;
        }
        for (unsigned k = 0; k < 4; ++k, crs >>= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            o += put_eight(out + o, v, static_cast<unsigned>(crs & 0xff));
            o += put_eight(out + o, _mm_srli_si128(v, 8), static_cast<unsigned>((crs >> 8) & 0xff));
        }
    }
    for (; i < n && p[i] != ctrl_z; ++i)
        if (p[i] != '\r') out[o++] = p[i];
    taken = i;
    return o;
}

// Where the processor packs bytes by a mask itself, 64 at a time.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt")]] std::size_t copy_text_vbmi2(char* out, const char* p,
                                                                                  std::size_t n,
                                                                                  std::size_t& taken) {
    const __m512i cr = _mm512_set1_epi8('\r'), z = _mm512_set1_epi8(ctrl_z);
    std::size_t o = 0, i = 0;
    for (; i + 64 <= n; i += 64) {
        _mm_prefetch(p + i + fetch_ahead, _MM_HINT_T0);
        __m512i v = _mm512_loadu_si512(p + i);
        if (_mm512_cmpeq_epi8_mask(v, z) != 0) break; // the last bytes, one by one
        __mmask64 kept = ~_mm512_cmpeq_epi8_mask(v, cr);
        _mm512_storeu_si512(out + o, _mm512_maskz_compress_epi8(kept, v));
        o += static_cast<std::size_t>(__builtin_popcountll(kept));
    }
    for (; i < n && p[i] != ctrl_z; ++i)
        if (p[i] != '\r') out[o++] = p[i];
    taken = i;
    return o;
}

#endif

const std::vector<detail::text_loops>& usable_text_loops() {
    static const std::vector<detail::text_loops> usable = [] {
        std::vector<detail::text_loops> forms;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw"))
            forms.push_back({plain_prefix_avx2, copy_text_vbmi2, "avx512vbmi2"});
        if (__builtin_cpu_supports("avx2")) forms.push_back({plain_prefix_avx2, copy_text_avx2, "avx2"});
#endif
        forms.push_back({plain_prefix_memchr, copy_text_memchr, "memchr"});
        return forms;
    }();
    return usable;
}

std::size_t plain_prefix(const char* p, std::size_t n) {
    static const auto plain = usable_text_loops().front().plain_prefix;
    return plain(p, n);
}

std::size_t copy_text(char* out, const char* p, std::size_t n, std::size_t& taken) {
    static const auto copy = usable_text_loops().front().copy_text;
    return copy(out, p, n, taken);
}

void send_whole_blocks();
bool holds_whole_block();

// Reads once more from the file, appending translated bytes.  Before a
// read that would wait, standard output's whole blocks go out: a reader at
// the end of a pipe sees each block as it fills, as with the family's
// 512-byte buffers, and not only once the large buffer is full.
void fill(in_stream& in) {
    if (in.exhausted) return;
    if (in.begin == in.end) {
        in.begin = in.end = 0;
    } else if (in.begin > 0) {
        std::memmove(in.buf, in.buf + in.begin, in.end - in.begin);
        in.end -= in.begin;
        in.begin = 0;
    }
    if (in.may_wait && holds_whole_block() && platform::read_would_wait(in.file)) send_whole_blocks();
    std::size_t want = in.capacity - in.end;
    std::ptrdiff_t got = in.source             ? in.source->read(in.buf + in.end, want)
                         : in.read_offset >= 0 ? platform::read_at(in.file, in.read_offset, in.buf + in.end, want)
                                               : platform::read_some(in.file, in.buf + in.end, want);
    if (got <= 0) {
        in.exhausted = true;
        in.failed = got < 0;
        in.ended_short = got == 0 && in.unread > 0;
        return;
    }
    std::size_t n = static_cast<std::size_t>(got);
    if (in.read_offset >= 0) in.read_offset += got;
    // Once a regular file's size is read, its end is known without another
    // call: most files of a long list are read whole by their first read.
    // (Files such as those under /proc give their size as 0.)
    if (in.unread > 0 && (in.unread -= got) <= 0) in.exhausted = true;
    if (in.how == mode::text) {
        char* p = in.buf + in.end;
        std::size_t plain = plain_prefix(p, n);
        if (plain < n) {
            std::size_t taken = 0;
            std::size_t kept = copy_text(p + plain, p + plain, n - plain, taken);
            if (plain + taken < n) in.exhausted = in.cut_by_ctrl_z = true;
            n = plain + kept;
        }
    }
    in.end += n;
}

// Fetches the next raw bytes to see in place; false when there are none
// (the input is over, or they are to be read instead).
bool next_raw(in_stream& in) {
    std::string_view raw;
    detail::in_place got = in.source ? in.source->view(detail::mapping.step, raw) : in.maps.next(detail::mapping.step, raw);
    switch (got) {
    case detail::in_place::bytes:
        in.raw = raw.data();
        in.raw_left = raw.size();
        return true;
    case detail::in_place::end: in.exhausted = true; break;
    // A file of its own cut short ends as one that reads end early; a
    // source says what a failed read says.
    case detail::in_place::failed:
        in.exhausted = true;
        if (in.source) in.failed = true;
        else in.ended_short = true;
        break;
    case detail::in_place::none:
        in.in_place = false;
        if (!in.source && in.mapped) {
            in.read_offset = in.maps.at();
            in.unread = in.size_at_open - in.read_offset;
        }
        break;
    }
    return false;
}

// The next block handed out in place, or from the buffer where CRs or a
// Ctrl-Z come soon; false when the stream is to be read instead.
bool view_block(in_stream& in, std::string_view& block) {
    for (;;) {
        block = {};
        if (in.exhausted) return true;
        if (in.raw_left == 0 && !next_raw(in)) return in.in_place;
        std::size_t n = in.raw_left;
        std::size_t plain = in.how == mode::text ? plain_prefix(in.raw, n) : n;
        if (plain == n || plain >= plain_in_place) {
            block = {in.raw, plain};
            in.raw += plain;
            in.raw_left -= plain;
            return true;
        }
        std::size_t m = std::min(n, in.capacity);
        const char* from = in.raw;
        in.raw += m;
        in.raw_left -= m;
        std::size_t taken = 0;
        std::size_t kept = copy_text(in.buf, from, m, taken);
        if (taken < m) {
            in.exhausted = in.cut_by_ctrl_z = true;
            in.raw_left = 0;
        }
        if (kept > 0) {
            block = {in.buf, kept};
            return true;
        }
    }
}

in_stream stdin_stream;

} // namespace

input open_input(const char* path, mode m) {
    input in = detail::unopened_input(m);
    return detail::reopen(*in, path) == detail::opened::yes ? std::move(in) : nullptr;
}

bool is_standard_output(const in_stream& in) { return in.is_output; }

std::string_view output_name(const char* name) { return detail::shown_name(name, false); }

// The string is made in place on a thread's first call and never
// destroyed: a thread_local object with a destructor registers it on first
// use, and where memory is short (a search thread started under a limit)
// that registration fails and the C library ends the run.  Where the
// console takes names as they are, the string stays empty and holds no
// memory.
std::string_view detail::shown_name(const char* name, bool to_error) {
    alignas(std::string) thread_local unsigned char place[sizeof(std::string)];
    thread_local std::string* shown = nullptr;
    if (!shown) shown = new (place) std::string;
    auto where = to_error ? platform::standard::error : platform::standard::output;
    return platform::name_for_console(where, name, *shown) ? std::string_view(*shown) : std::string_view(name);
}

in_stream& standard_input() { return stdin_stream; }

input detail::unopened_input(mode m) {
    input in(new in_stream);
    in->how = m;
    in->exhausted = true;
    return in;
}

detail::opened detail::reopen(in_stream& in, const char* path) {
    close_file(in);
    platform::file_facts facts;
    in.file = platform::open_for_reading(path, facts);
    if (in.file == platform::no_handle) return facts.out_of_handles ? opened::out_of_handles : opened::no;
    in.may_wait = facts.reads_may_wait;
    in.unread = in.size_at_open = facts.size;
    in.is_output = facts.is_standard_output;
    in.exhausted = false;
    return opened::yes;
}

void detail::read_from(in_stream& in, byte_source& source) {
    close_file(in);
    in.source = &source;
    in.may_wait = false;
    in.exhausted = false;
}

void detail::close_file(in_stream& in) {
    in.maps.stop();
    in.in_place = in.mapped = false;
    in.read_offset = -1;
    in.raw_left = 0;
    platform::close_handle(in.file);
    in.file = platform::no_handle;
    in.source = nullptr;
    in.begin = in.end = 0;
    in.unread = in.size_at_open = 0;
    in.ended_short = false;
    in.is_output = false;
    in.exhausted = true;
    in.failed = in.cut_by_ctrl_z = false;
}

detail::map_sizes detail::mapping;

std::span<const detail::text_loops> detail::text_loop_forms() { return usable_text_loops(); }

void detail::blocks_in_place(in_stream& in) {
    // Not while threads search side by side (they hold write failures):
    // each window let go then stops every thread to drop its pages from
    // their view, and the threads came out slower mapped than reading.
    if (in.exhausted || in.begin != in.end || in.in_place || failures_held) return;
    if (in.source) {
        in.in_place = true;
        return;
    }
    // Only a file on disk read from its start, and never the file that
    // standard output writes to.
    if (in.file == platform::no_handle || in.may_wait || in.is_output || in.size_at_open < detail::mapping.file ||
        in.unread != in.size_at_open)
        return;
    in.maps.start(in.file, in.size_at_open, 0);
    in.in_place = in.mapped = true;
}

detail::mapped_reader::mapped_reader() : map(std::make_unique<platform::file_map>()) {}
detail::mapped_reader::~mapped_reader() { stop(); }

void detail::mapped_reader::start(std::intptr_t of, std::int64_t bytes, std::int64_t at) {
    stop();
    file = of;
    size = bytes;
    place = at;
}

bool detail::mapped_reader::lost() const {
    if (!held) return false;
    std::size_t kept = platform::map_kept(*map);
    return kept < map->size && place - window_at >= static_cast<std::int64_t>(kept);
}

detail::in_place detail::mapped_reader::next(std::size_t n, std::string_view& raw) {
    if (lost()) return in_place::failed;
    // A file cut short within its last page reads as NULs there without a
    // fault: its size says so.
    if (place >= size) return platform::facts_of(file).size < size ? in_place::failed : in_place::end;
    const auto step = static_cast<std::int64_t>(mapping.window);
    if (!held || place >= window_at + static_cast<std::int64_t>(map->size)) {
        stop();
        std::int64_t at = place / step * step;
        if (!platform::map_file(file, at, static_cast<std::size_t>(std::min(step, size - at)), *map))
            return in_place::none;
        held = true;
        window_at = at;
    }
    // Bytes the file has lost are not handed out.
    auto from = static_cast<std::size_t>(place - window_at);
    std::size_t kept = platform::map_kept(*map);
    if (from >= kept) return in_place::failed;
    raw = {map->data + from, std::min(n, kept - from)};
    place += static_cast<std::int64_t>(raw.size());
    return in_place::bytes;
}

void detail::mapped_reader::stop() {
    if (held) platform::unmap_file(*map);
    held = false;
}

bool detail::cut_short(const in_stream& in, std::int64_t at_least) {
    return in.ended_short && in.size_at_open >= at_least;
}

bool detail::input_ended_early(const in_stream& in) { return in.cut_by_ctrl_z || in.failed; }

void detail::read_at_most(in_stream& in, std::size_t bytes) {
    in.capacity = std::clamp(bytes, 2 * line_max + 1, in_capacity);
}

bool read_failed(const in_stream& in) { return in.failed; }

bool read_line(in_stream& in, std::string_view& piece) {
    for (;;) {
        std::string_view held(in.buf + in.begin, in.end - in.begin);
        piece_end cut = cut_piece(held);
        // At the end of the input a piece ends with the last byte.
        if (cut.complete || (in.exhausted && cut.length > 0)) {
            piece = held.substr(0, cut.length);
            in.begin += cut.length;
            return true;
        }
        if (in.exhausted) return false;
        fill(in);
    }
}

std::string_view read_block(in_stream& in) {
    if (in.in_place && in.begin == in.end) {
        std::string_view block;
        if (view_block(in, block)) return block;
    }
    while (in.begin == in.end && !in.exhausted) fill(in);
    std::string_view block(in.buf + in.begin, in.end - in.begin);
    in.begin = in.end;
    return block;
}

// ---- output ---------------------------------------------------------------

namespace {

struct out_stream {
    bool unbuffered = false;
    bool failed = false;
    std::size_t n = 0; // bytes held; buf[0] is a DOS block boundary
    std::size_t room_end = 0; // where the room last granted ends
    char buf[out_capacity + room_guard];
} out;


const platform::handle standard_output = platform::standard_handle(platform::standard::output);
const platform::handle standard_error = platform::standard_handle(platform::standard::error);

// Sends the first `count` held bytes and keeps the rest at the front.
void send(std::size_t count) {
    if (count == 0) return;
    if (!out.failed && !platform::write_all(standard_output, out.buf, count)) out.failed = true;
    std::memmove(out.buf, out.buf + count, out.n - count);
    out.n -= count;
}

bool holds_whole_block() { return out.n >= dos_block; }
void send_whole_blocks() { send(out.n / dos_block * dos_block); }

} // namespace

namespace {

[[noreturn]] void room_overrun(std::string_view what) {
    write_error(what);
    std::abort();
}

// The bytes past the room: a guard pattern, and out of bounds for
// AddressSanitizer until the writer is done.  The poisoned stretch is
// longer than any fixed-size copy a writer makes, and short enough that
// marking it costs little against the writing.
constexpr std::size_t poisoned_past_room = 4096;

void guard_room() {
    if constexpr (room_checked) {
        std::memset(out.buf + out.room_end, guard_byte, room_guard);
#if defined(ASAN_POISON_MEMORY_REGION)
        ASAN_POISON_MEMORY_REGION(out.buf + out.room_end, std::min(sizeof out.buf - out.room_end, poisoned_past_room));
#endif
    }
}

void release_room() {
#if defined(ASAN_UNPOISON_MEMORY_REGION)
    ASAN_UNPOISON_MEMORY_REGION(out.buf + out.room_end, std::min(sizeof out.buf - out.room_end, poisoned_past_room));
#endif
}

} // namespace

char* output_room(std::size_t n) {
    release_room();
    if (room_checked && n > output_room_max) room_overrun("output room: more asked for than there is");
    if (out_capacity - out.n < n) {
        // Whole sends go, at least one; the rest stays at the front.
        send(out.n / out_send * out_send);
        if (out.failed && !failures_held) end_run(255);
    }
    out.room_end = out.n + n;
    guard_room();
    return out.buf + out.n;
}

void output_done(const char* end) {
    release_room();
    if constexpr (room_checked) {
        const char* guard = out.buf + out.room_end;
        if (end < out.buf + out.n || end > guard ||
            std::find_if(guard, guard + room_guard, [](char c) { return c != guard_byte; }) != guard + room_guard)
            room_overrun("output room: written beyond the room asked for");
    }
    out.n = static_cast<std::size_t>(end - out.buf);
    out.room_end = out.n;
    if (out.unbuffered) flush_output();
}

namespace detail {

// Each LF found by memchr and the runs between copied whole.
char* put_text(char* o, std::string_view text) {
    const char* p = text.data();
    const char* stop = p + text.size();
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)))) {
        std::memcpy(o, p, static_cast<std::size_t>(nl - p));
        o = end_line(o + (nl - p));
        p = nl + 1;
    }
    std::memcpy(o, p, static_cast<std::size_t>(stop - p));
    return o + (stop - p);
}

bool input_may_wait(const in_stream& in) { return in.may_wait; }

} // namespace detail

// Translates in parts that fit the buffer.
void write_text(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), output_room_max / 2);
        output_done(detail::put_text(output_room(2 * n), text.substr(0, n)));
        text.remove_prefix(n);
    }
}

void flush_output() {
    send(out.n);
    if (out.failed && !failures_held) end_run(255);
}

void write_error(std::string_view text) {
    send_whole_blocks();
    const char* p = text.data();
    const char* stop = p + text.size();
    while (p < stop) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
        const char* run_end = nl ? nl : stop;
        platform::write_all(standard_error, p, static_cast<std::size_t>(run_end - p));
        if (!nl) break;
        platform::write_all(standard_error, text_line_end, sizeof text_line_end);
        p = nl + 1;
    }
}

namespace detail {

void open_standard_streams() {
    platform::prepare_standard_handles();
    stdin_stream.file = platform::standard_handle(platform::standard::input);
    stdin_stream.may_wait = platform::facts_of(stdin_stream.file).reads_may_wait;
    out.unbuffered = platform::is_terminal(standard_output);
}

void hold_write_failures(bool held) { failures_held = held; }

bool output_failed() { return out.failed; }

bool finish_output() {
    if (!out.failed) send(out.n);
    out.n = 0;
    return !out.failed;
}

} // namespace detail

} // namespace kestra
