// What the host granted of transparent huge pages while a benchmark ran. The data
// libraries' arenas ask for them and the peers' heaps do not, so the ratios of a run
// only compare with those of another run whose line here reads alike.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quelvo::bench {

class HostPages {
 public:
  HostPages() : granted_(Counter("thp_fault_alloc")), refused_(Counter("thp_fault_fallback")) {}

  void Print() const {
    std::printf("huge pages: host setting %s; granted %ld, refused %ld during the run (whole machine)\n",
                Setting().c_str(), Counter("thp_fault_alloc") - granted_, Counter("thp_fault_fallback") - refused_);
  }

 private:
  // A counter of /proc/vmstat, or 0 where there is none.
  static long Counter(const char* name) {
    FILE* f = std::fopen("/proc/vmstat", "r");
    if (!f) return 0;
    char line[128];
    long value = 0;
    const std::size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, name, n) == 0 && line[n] == ' ') value = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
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
