// Parses and writes one generated document with this library, nlohmann::json and RapidJSON,
// printing MB/s, ratios and the memory each parsed document holds; then a document ten times
// the size with this library alone, to show that parsing and writing grow linearly.
//   json_bench [megabytes=20] [large megabytes=200]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bench/HostPages.h"
#include "json/JsonDocument.h"
#include "tests/json/MemberNames.h"
#include "text/Encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

// A room list as a live-streaming API answers it: objects, arrays, numbers, Chinese text.
std::string Generate(std::size_t bytes) {
  static const char* kWords[] = {"房间", "主播", "英雄联盟", "王者荣耀", "直播", "热门", "游戏", "上海",
                                 "北京", "户外", "音乐", "聊天", "abc", "Live", "2026"};
  std::string s = "{\"code\":0,\"msg\":\"ok\",\"data\":{\"total\":0,\"rooms\":[";
  unsigned seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  for (int i = 0; s.size() < bytes; ++i) {
    if (i) s += ',';
    s += "{\"room_id\":" + std::to_string(100000 + rnd() % 900000);
    s += ",\"room_name\":\"";
    for (int w = 0; w < 4; ++w) s += kWords[rnd() % 15];
    s += "\",\"nickname\":\"";
    s += kWords[rnd() % 15];
    s += kWords[rnd() % 15];
    s += std::to_string(rnd() % 1000);
    s += "\",\"online_num\":" + std::to_string(rnd() % 10000000);
    s += ",\"score\":" + std::to_string(rnd() % 10000) + "." + std::to_string(rnd() % 100);
    s += ",\"show_status\":" + std::to_string(1 + rnd() % 2);
    s += ",\"is_vip\":" + std::string(rnd() % 2 ? "true" : "false");
    s += ",\"tags\":[\"" + std::string(kWords[rnd() % 15]) + "\",\"" + kWords[rnd() % 15] + "\",\"hot\"]";
    s += ",\"pos\":[" + std::to_string(rnd() % 1000) + ".25,-" + std::to_string(rnd() % 1000) + ".5," +
         std::to_string(rnd() % 100) + "]";
    s += ",\"owner\":{\"uid\":" + std::to_string(rnd()) + ",\"level\":" + std::to_string(rnd() % 100) +
         ",\"city\":\"" + kWords[7 + rnd() % 2] + "\",\"avatar\":null}";
    s += ",\"url\":\"https://m.example.com/room/" + std::to_string(rnd()) + "?from=list\\u0026x=1\"}";
  }
  s += "]}}";
  return s;
}

struct Figures {
  double parse = 0, write = 0;
  std::size_t memory = 0;  // resident memory the parsed document added
  std::size_t peak = 0;    // growth of the peak resident size while parsing
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t Status(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  std::size_t kb = 0, n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::strtoul(line + n + 1, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

void Row(const char* what, double mb, const Figures& f, const Figures& ref) {
  std::printf("  %-28s parse %6.1f MB/s (%4.2fx)  write %6.1f MB/s (%4.2fx)  document %6.1f MB (%4.2fx)"
              "  parse peak %6.1f MB (%4.2fx)\n",
              what, mb / f.parse, ref.parse / f.parse, mb / f.write, ref.write / f.write, f.memory / 1048576.0,
              static_cast<double>(f.memory) / ref.memory, f.peak / 1048576.0,
              static_cast<double>(f.peak) / ref.peak);
}

struct Inputs {
  std::string utf8, gbk;
  std::u16string wide;
};

Inputs MakeInputs(std::size_t bytes) {
  Inputs in;
  in.utf8 = Generate(bytes);
  in.wide = quelvo::AnsiToWide(in.utf8, quelvo::kCodePageUtf8);
  in.gbk = quelvo::WideToAnsi(in.wide, quelvo::kCodePageGbk);
  return in;
}

Figures Unmeasured() { return Figures{1e30, 1e30, 0, 0}; }

void KeepBest(Figures& best, const Figures& f) {
  best.parse = std::min(best.parse, f.parse);
  best.write = std::min(best.write, f.write);
  best.memory = f.memory;
  best.peak = f.peak;
}

// One measurement in a child process, so every run starts from the same heap (and the
// node pool of this library starts empty); answers the figures of the best run.
Figures Isolated(int runs, const std::function<Figures()>& measure) {
  Figures best = Unmeasured();
  for (int r = 0; r < runs; ++r) {
    int fds[2];
    if (pipe(fds) != 0) return best;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Figures f = measure();
      ssize_t w = write(fds[1], &f, sizeof f);
      _exit(w == sizeof f ? 0 : 1);
    }
    close(fds[1]);
    Figures f{};
    ssize_t got = read(fds[0], &f, sizeof f);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got == sizeof f) KeepBest(best, f);
  }
  return best;
}

double Time(const std::function<void()>& fn) {
  auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

Figures Ours(const Inputs& in, bool wide, int runs) {
  return Isolated(runs, [&] {
    Figures f;
    quelvo::JsonDocument doc;
    std::size_t rss = Status("VmRSS");
    int code = 0;
    f.parse = Time([&] {
      bool ok = wide ? doc.ParseWide(in.wide, false, &code) : doc.Parse(in.gbk, false, &code);
      if (!ok) std::printf("parse failed: %d\n", code);
    });
    f.memory = Status("VmRSS") - rss;
    f.peak = Status("VmHWM") - rss;
    f.write = Time([&] { (void)(wide ? doc.ToJsonWide().size() : doc.ToJson().size()); });
    return f;
  });
}

Figures Nlohmann(const Inputs& in, int runs) {
  return Isolated(runs, [&] {
    Figures f;
    nlohmann::json j;
    std::size_t rss = Status("VmRSS");
    f.parse = Time([&] { j = nlohmann::json::parse(in.utf8); });
    f.memory = Status("VmRSS") - rss;
    f.peak = Status("VmHWM") - rss;
    f.write = Time([&] { (void)j.dump().size(); });
    return f;
  });
}

Figures Rapid(const Inputs& in, int runs) {
  return Isolated(runs, [&] {
    Figures f;
    std::size_t rss = Status("VmRSS");
    rapidjson::Document d;
    f.parse = Time([&] { d.Parse(in.utf8.c_str(), in.utf8.size()); });
    f.memory = Status("VmRSS") - rss;
    f.peak = Status("VmHWM") - rss;
    f.write = Time([&] {
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      d.Accept(w);
    });
    return f;
  });
}

// Parse time of objects with ordinary and with colliding member names, and its growth
// from 10,000 to 80,000 names (linear: 8x).
void CollidingNames() {
  struct Kind {
    const char* what;
    char16_t one;
  } kinds[] = {{"ordinary names", u'\u4E62'}, {"colliding names", u'\u4F42'}};
  for (bool wide : {true, false}) {
    double at80[2] = {0, 0}, at10[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      for (int count : {10000, 80000}) {
        std::u16string text = quelvo::testsupport::ObjectOfNames(count, u'\u4E61', kinds[k].one);
        std::string gbk = quelvo::WideToAnsi(text, quelvo::kCodePageGbk);
        Figures f = Isolated(3, [&] {
          Figures r;
          quelvo::JsonDocument doc;
          r.parse = Time([&] { wide ? doc.ParseWide(text) : doc.Parse(gbk); });
          if (doc.Count() != count) std::printf("parse failed\n");
          return r;
        });
        (count == 80000 ? at80 : at10)[k] = f.parse;
      }
    }
    for (int k = 0; k < 2; ++k)
      std::printf("  %-10s %-16s 80,000 names %8.4f s (%5.2fx ordinary)  growth 10,000 -> 80,000: %5.2fx\n",
                  wide ? "ParseWide" : "Parse (GBK)", kinds[k].what, at80[k], at80[k] / at80[0], at80[k] / at10[k]);
  }
}

// Names repeated in a large object (each repeat names a member far down the order) against
// as many new names, and the growth from 10,000 to 80,000 repeats (linear: 8x).
void RepeatedNames() {
  for (bool wide : {true, false}) {
    auto measure = [wide](int count, bool distinct) {
      std::u16string text = quelvo::testsupport::ObjectOfRepeats(count, distinct);
      std::string gbk = quelvo::WideToAnsi(text, quelvo::kCodePageGbk);
      return Isolated(3, [&] {
        Figures r;
        quelvo::JsonDocument doc;
        r.parse = Time([&] { wide ? doc.ParseWide(text) : doc.Parse(gbk); });
        if (doc.Count() != (distinct ? 2 * count : count)) std::printf("parse failed\n");
        return r;
      }).parse;
    };
    double repeated = measure(80000, false), fresh = measure(80000, true), small = measure(10000, false);
    std::printf("  %-10s %-16s 80,000 names + 80,000 repeats %8.4f s (%5.2fx 160,000 new names)  growth 10,000 -> "
                "80,000: %5.2fx\n",
                wide ? "ParseWide" : "Parse (GBK)", "repeated names", repeated, repeated / fresh, repeated / small);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  std::size_t largeMb = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;
  const int runs = 8;  // two full rotations

  Inputs in = MakeInputs(mb << 20);
  double size = in.utf8.size() / 1048576.0;
  std::printf("document: %.1f MB UTF-8 (%.1f MB GBK, %.1f MB UTF-16); best of %d interleaved rounds; MB/s of the UTF-8 size\n",
              size, in.gbk.size() / 1048576.0, in.wide.size() * 2 / 1048576.0, runs);

  // The libraries take turns round by round, so that a change in the machine's speed
  // during the run reaches all of them alike, and the order rotates, so that each runs
  // after each of the others equally often: a run that follows another's large release of
  // memory finds its first pages faster (by up to a third here). Each keeps its best round.
  const quelvo::bench::HostPages pages;
  Figures nl = Unmeasured(), rj = Unmeasured(), ow = Unmeasured(), og = Unmeasured();
  const std::function<void()> turns[] = {[&] { KeepBest(nl, Nlohmann(in, 1)); }, [&] { KeepBest(rj, Rapid(in, 1)); },
                                         [&] { KeepBest(ow, Ours(in, true, 1)); },
                                         [&] { KeepBest(og, Ours(in, false, 1)); }};
  for (int round = 0; round < runs; ++round)
    for (int k = 0; k < 4; ++k) turns[(round + k) % 4]();

  Row("nlohmann::json (UTF-8)", size, nl, nl);
  Row("RapidJSON (UTF-8)", size, rj, nl);
  Row("quelvo ParseWide/ToJsonWide", size, ow, nl);
  Row("quelvo Parse/ToJson (GBK)", size, og, nl);
  std::printf("  ratios are against nlohmann::json: above 1 is faster for parse and write, larger for memory.\n"
              "  document: resident memory the parsed document added; parse peak: growth of the peak resident size\n"
              "  while parsing (for Parse it includes a UTF-16 copy of the GBK text where the text layer converts it)\n");
  std::printf("  parse against RapidJSON, same run (above 1 is faster): ParseWide %4.2fx, Parse (GBK) %4.2fx\n",
              rj.parse / ow.parse, rj.parse / og.parse);
  std::printf("  write against RapidJSON, same run (above 1 is faster): ToJsonWide %4.2fx, ToJson (GBK) %4.2fx\n",
              rj.write / ow.write, rj.write / og.write);
  pages.Print();

  std::printf("member names of one object, quelvo alone (best of 3; colliding names may cost at most 2x ordinary):\n");
  CollidingNames();
  RepeatedNames();

  // Growth: the same shape ten times larger, this library alone.
  Inputs large = MakeInputs(largeMb << 20);
  double largeSize = large.utf8.size() / 1048576.0;
  // Small and large runs alternate, so that a change in the machine's load hits both.
  for (bool wide : {true, false}) {
    Figures s1 = Unmeasured(), l1 = Unmeasured();
    for (int round = 0; round < 3; ++round) {
      KeepBest(s1, Ours(in, wide, 1));
      KeepBest(l1, Ours(large, wide, 1));
    }
    std::printf("growth %s: %.1f MB -> %.1f MB (%.1fx): parse %.3f s -> %.3f s (%.1fx), write %.3f s -> %.3f s (%.1fx), "
                "document %.1f MB -> %.1f MB\n",
                wide ? "ParseWide/ToJsonWide" : "Parse/ToJson (GBK)", size, largeSize, largeSize / size, s1.parse,
                l1.parse, l1.parse / s1.parse, s1.write, l1.write, l1.write / s1.write, s1.memory / 1048576.0,
                l1.memory / 1048576.0);
  }
  return 0;
}
