// The bulk search's loop for AVX2, in a file of its own that is compiled
// for AVX2 (frame/CMakeLists.txt); the search runs it only where the
// processor has it.  Built without AVX2, it holds no loop.
#include "scan_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace kestra {

namespace {

struct avx2 {
    using vec = __m256i;
    static constexpr std::size_t lanes = 32;
    static vec load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static vec splat(unsigned char b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static vec passes(vec x, vec mask, vec value) { return _mm256_cmpeq_epi8(_mm256_and_si256(x, mask), value); }
    static vec both(vec x, vec y) { return _mm256_and_si256(x, y); }
    static vec either(vec x, vec y) { return _mm256_or_si256(x, y); }
    static bool none(vec x) { return _mm256_testz_si256(x, x) != 0; }
    static std::uint64_t bits(vec x) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(x)); }
};

std::size_t scan_avx2(scan_plan& p, const unsigned char* d, std::size_t from, std::size_t stop, std::size_t end) {
    return scan<avx2>(p, d, from, stop, end);
}

std::size_t last_lf_avx2(const unsigned char* d, std::size_t from, std::size_t to) {
    return last_lf<avx2>(d, from, to);
}

std::size_t held_avx2(const scan_plan& p, const unsigned char* d, std::size_t at, std::size_t n) {
    return held_pieces<avx2>(p, d, at, n);
}

} // namespace

const search_loops avx2_loops = {scan_avx2, last_lf_avx2, held_avx2};

} // namespace kestra

#else

const kestra::search_loops kestra::avx2_loops = {nullptr, nullptr, nullptr};

#endif
