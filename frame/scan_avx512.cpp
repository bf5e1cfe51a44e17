// The bulk search's loop for AVX-512 (the byte and word instructions), in a
// file of its own that is compiled for them (frame/CMakeLists.txt); the
// search runs it only where the processor has them.  A vector is 64 bytes,
// a stride's worth, and the marks are mask registers, so a stride costs two
// loads, two tests and a branch.  Built without the flag, it holds no loop.
#include "scan_kernel.h"

#if defined(__AVX512BW__)
#include <immintrin.h>

namespace kestra {

namespace {

struct avx512 {
    using vec = __m512i;
    static constexpr std::size_t lanes = 64;
    static vec load(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static vec splat(unsigned char b) { return _mm512_set1_epi8(static_cast<char>(b)); }
    static __mmask64 passes(vec x, vec mask, vec value) {
        return _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, mask), value);
    }
    static __mmask64 both(__mmask64 x, __mmask64 y) { return x & y; }
    static __mmask64 either(__mmask64 x, __mmask64 y) { return x | y; }
    static bool none(__mmask64 x) { return x == 0; }
    static std::uint64_t bits(__mmask64 x) { return x; }
};

std::size_t scan_avx512(scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop, std::size_t end) {
    return scan<avx512>(p, d, from, stop, end);
}

std::size_t last_lf_avx512(const unsigned char* d, std::size_t from, std::size_t to) {
    return last_lf<avx512>(d, from, to);
}

std::size_t held_avx512(const scan_plan& p, const unsigned char* d, std::size_t at, std::size_t n) {
    return held_pieces<avx512>(p, d, at, n);
}

} // namespace

const search_loops avx512_loops = {scan_avx512, last_lf_avx512, held_avx512};

} // namespace kestra

#else

const kestra::search_loops kestra::avx512_loops = {nullptr, nullptr, nullptr};

#endif
