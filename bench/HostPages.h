// Huge pages while a benchmark runs. The data libraries' arenas ask for transparent huge
// pages and the peers' heaps do not, so natively each comparison runs twice: with huge
// pages allowed, and refused to this process (and its children) by PR_SET_THP_DISABLE,
// as Windows refuses them to an ordinary program. No system setting is touched.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace quelvo::bench {

struct PageMode {
  const char* caption;
  bool refuseHugePages;
};

// The modes this platform can measure: both natively, the one Windows has elsewhere.
inline std::vector<PageMode> PageModes() {
#if defined(__linux__)
  return {{"native, huge pages allowed", false}, {"native, huge pages refused (PR_SET_THP_DISABLE)", true}};
#elif defined(_WIN32)
  return {{"Windows build (i686; Windows grants no huge pages)", false}};
#else
  return {{"native", false}};
#endif
}

// Allows or refuses huge pages to this process from now on (faults after the call, and
// children forked later); false where the system cannot be told.
inline bool ApplyPageMode(const PageMode& mode) {
#if defined(__linux__)
  return prctl(PR_SET_THP_DISABLE, mode.refuseHugePages ? 1 : 0, 0, 0, 0) == 0;
#else
  return !mode.refuseHugePages;
#endif
}

// What the host granted of huge pages during a run (whole machine: other programs count).
class HostPages {
 public:
  HostPages() : granted_(Counter("thp_fault_alloc")), refused_(Counter("thp_fault_fallback")) {}

  void Print() const {
#if defined(__linux__)
    std::printf("  huge pages: host setting %s; granted %ld, refused %ld during the run (whole machine)\n",
                Setting().c_str(), Counter("thp_fault_alloc") - granted_, Counter("thp_fault_fallback") - refused_);
#endif
  }

 private:
  // A counter of /proc/vmstat, or 0 where there is none.
  static long Counter([[maybe_unused]] const char* name) {
#if defined(__linux__)
    FILE* f = std::fopen("/proc/vmstat", "r");
    if (!f) return 0;
    char line[128];
    long value = 0;
    const std::size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, name, n) == 0 && line[n] == ' ') value = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
#else
    return 0;
#endif
  }

  // The bracketed choice of "always [madvise] never".
  static std::string Setting() {
    FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return "unknown";
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* open = read ? std::strchr(line, '[') : nullptr;
    const char* close = open ? std::strchr(open, ']') : nullptr;
    return close ? std::string(open + 1, close) : "unknown";
  }

  long granted_, refused_;
};

}  // namespace quelvo::bench
