// Times TextFind, TextReplace and TextSplit over 10 MB and 100 MB of generated text
// (plain ASCII and mixed GBK) next to std::string_view::find and plain std::string
// loops run over the same data in the same process, and prints MB/s, the ratio to the
// peer and the growth from 10 MB to 100 MB (10 is linear).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "text/Text.h"

namespace {

using quelvo::Text;
using Clock = std::chrono::steady_clock;

// Words of ASCII letters and, for the mixed text, GBK characters (lead 0xB0..0xF7,
// trail 0xA1..0xFE), separated by spaces and commas.
Text Generate(size_t bytes, bool mixed, unsigned seed) {
  std::mt19937 rng(seed);
  Text t;
  t.reserve(bytes + 64);
  while (t.size() < bytes) {
    int kind = static_cast<int>(rng() % 10);
    int len = 2 + static_cast<int>(rng() % 9);
    if (mixed && kind < 5) {
      for (int i = 0; i < len; ++i) {
        t.push_back(static_cast<char>(0xB0 + rng() % 0x48));
        t.push_back(static_cast<char>(0xA1 + rng() % 0x5E));
      }
    } else {
      for (int i = 0; i < len; ++i) t.push_back(static_cast<char>('a' + rng() % 26));
    }
    t.push_back(rng() % 4 == 0 ? ',' : ' ');
  }
  t.resize(bytes);
  return t;
}

// Every round starts with cold caches, so that 10 MB (which may fit in a large last-level
// cache) and 100 MB are both measured from memory and the growth shows the algorithm.
std::vector<char> g_evict(256u << 20);
void EvictCaches() {
  for (size_t i = 0; i < g_evict.size(); i += 64) g_evict[i] = static_cast<char>(g_evict[i] + 1);
}

// The texts live in memory backed by huge pages where the system allows: with 4 KB pages
// 100 MB outgrows the address-translation caches that 10 MB still fits, and the growth
// would show the processor's page walks rather than the operations.
class Input {
 public:
  explicit Input(const Text& t) : size_(t.size()) {
#if defined(__GLIBC__)
    const size_t huge = 2u << 20;
    mapped_ = (size_ + huge - 1) / huge * huge;
    void* p = mmap(nullptr, mapped_ + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      base_ = static_cast<char*>(p);
      data_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base_) + huge - 1) / huge * huge);
      madvise(data_, mapped_, MADV_HUGEPAGE);
    }
#endif
    if (!data_) {
      own_ = t;
      data_ = own_.data();
    } else {
      std::copy(t.begin(), t.end(), data_);
    }
  }
  ~Input() {
#if defined(__GLIBC__)
    if (base_) munmap(base_, mapped_ + (2u << 20));
#endif
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  size_t size_;
  size_t mapped_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
  Text own_;
};

template <class Fn>
double Seconds(Fn fn, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    EvictCaches();
    auto t0 = Clock::now();
    fn();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

volatile size_t g_sink;

struct Row {
  const char* name;
  double ours[2];
  double peer[2];
};

void Print(const Row& r, size_t mb10, size_t mb100) {
  for (int i = 0; i < 2; ++i) {
    double mb = static_cast<double>(i ? mb100 : mb10);
    std::printf("  %-22s %4zu MB  ours %8.0f MB/s  peer %8.0f MB/s  ours/peer %5.2f\n", r.name, i ? mb100 : mb10,
                mb / r.ours[i], mb / r.peer[i], r.peer[i] / r.ours[i]);
  }
  std::printf("  %-22s growth 100MB/10MB: ours %5.2f  peer %5.2f\n", r.name, r.ours[1] / r.ours[0],
              r.peer[1] / r.peer[0]);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Results and pieces come from malloc: let it use huge pages too (read at start-up, so
  // the program starts itself once more with the setting).
  if (!std::getenv("GLIBC_TUNABLES")) {
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    execv("/proc/self/exe", argv);
  }
  // Keep freed blocks in the heap: otherwise every 100 MB result is a fresh mapping whose
  // page faults (not the text operation) dominate, while 10 MB results reuse memory.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
#endif
  const size_t small = 10, large = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 100;
  const size_t sizes[2] = {small << 20, large << 20};
  std::vector<Row> rows;

  for (bool mixed : {false, true}) {
    Text texts[2];
    for (int i = 0; i < 2; ++i) {
      texts[i] = Generate(sizes[i], mixed, 7);
      // The sought text sits at the very end, so both searches walk the whole text.
      const char* tail = mixed ? "\xB7\xBF\xBC\xE4QZX" : "needleQZX";  // 房间QZX
      texts[i].replace(texts[i].size() - 16, std::string_view(tail).size(), tail);
    }
    const std::string_view needle = mixed ? "\xB7\xBF\xBC\xE4QZX" : "needleQZX";

    Row find{mixed ? "TextFind (mixed GBK)" : "TextFind (ASCII)", {}, {}};
    Row replace{mixed ? "TextReplace (mixed GBK)" : "TextReplace (ASCII)", {}, {}};
    Row split{mixed ? "TextSplit (mixed GBK)" : "TextSplit (ASCII)", {}, {}};
    for (int i = 0; i < 2; ++i) {
      Input input(texts[i]);
      const std::string_view t = input.view();
      const int rounds = i ? 10 : 30;
      size_t expectAt = t.find(needle);
      find.ours[i] = Seconds(
          [&] {
            int at = quelvo::TextFind(t, needle);
            if (static_cast<size_t>(at - 1) != expectAt) std::abort();  // both find the same place
            g_sink = static_cast<size_t>(at);
          },
          rounds);
      find.peer[i] = Seconds([&] { g_sink = t.find(needle); }, rounds);

      size_t expectSize = 0;
      replace.ours[i] = Seconds(
          [&] {
            Text r = quelvo::TextReplace(t, ",", std::string_view(";;"));
            expectSize = r.size();
            g_sink = r.size();
          },
          rounds);
      replace.peer[i] = Seconds(
          [&] {
            std::string out;
            out.reserve(t.size());
            std::string_view v = t;
            size_t from = 0;
            for (size_t p; (p = v.find(',', from)) != std::string_view::npos; from = p + 1) {
              out.append(v, from, p - from);
              out.append(";;");
            }
            out.append(v, from, std::string_view::npos);
            if (out.size() < expectSize) std::abort();  // a GBK trail byte may hide a comma
            g_sink = out.size();
          },
          rounds);

      split.ours[i] = Seconds(
          [&] {
            std::vector<Text> parts = quelvo::TextSplit(t, std::string_view(","));
            g_sink = parts.size();
          },
          rounds);
      split.peer[i] = Seconds(
          [&] {
            std::vector<std::string> parts;
            std::string_view v = t;
            size_t from = 0;
            for (size_t p; (p = v.find(',', from)) != std::string_view::npos; from = p + 1) {
              parts.emplace_back(v.substr(from, p - from));
            }
            if (from < v.size()) parts.emplace_back(v.substr(from));
            g_sink = parts.size();
          },
          rounds);
    }
    rows.push_back(find);
    rows.push_back(replace);
    rows.push_back(split);
  }

  std::printf("text_bench: best of 30 rounds (10 MB) / 10 rounds (%zu MB); peer = std::string_view::find "
              "(find) or a plain std::string loop (replace, split)\n",
              large);
  for (const Row& r : rows) Print(r, small, large);
  return 0;
}
