# tamby's schedule is one rounding to double per operation, as every
# target's double arithmetic does except 32-bit x86 by default, whose x87
# registers keep a 64-bit mantissa and a wider exponent: products round
# twice and a product too small for a double stays non-zero.  There the
# arithmetic goes to SSE2 (Pentium 4 or later).  kestra_plain_double carries
# the options; a target that cannot have plain doubles stops the configure.
include(CheckCXXSourceCompiles)
set(plain_double_test "#include <cfloat>
#if FLT_EVAL_METHOD != 0
#error double arithmetic wider than double
#endif
int main() { return 0; }")
check_cxx_source_compiles("${plain_double_test}" KESTRA_DOUBLE_IS_PLAIN)
set(KESTRA_PLAIN_DOUBLE_OPTIONS)
if(NOT KESTRA_DOUBLE_IS_PLAIN)
  set(CMAKE_REQUIRED_FLAGS "-msse2 -mfpmath=sse")
  check_cxx_source_compiles("${plain_double_test}" KESTRA_DOUBLE_IS_PLAIN_WITH_SSE2)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT KESTRA_DOUBLE_IS_PLAIN_WITH_SSE2)
    message(FATAL_ERROR "the compiler's double arithmetic is wider than double, also with -msse2 -mfpmath=sse")
  endif()
  set(KESTRA_PLAIN_DOUBLE_OPTIONS -msse2 -mfpmath=sse)
endif()
add_library(kestra_plain_double INTERFACE)
target_compile_options(kestra_plain_double INTERFACE ${KESTRA_PLAIN_DOUBLE_OPTIONS})
