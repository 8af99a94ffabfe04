#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run as a finding; libFuzzer keeps the input that broke it.
inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}
