#pragma once
// A monotonic clock for tests that compare two costs measured in the same run (never a
// cost against a fixed figure). <chrono> does not compile with the GBK execution set the
// tests use, so the platform clocks are read directly.
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace quelvo::testsupport {

// Seconds since an arbitrary fixed point.
inline double MonotonicSeconds() {
#ifdef _WIN32
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
#else
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#endif
}

}  // namespace quelvo::testsupport
