// Parses and writes one generated document with this library, nlohmann::json and RapidJSON,
// printing MB/s, ratios and the memory each parsed document holds (natively twice: with huge
// pages allowed and refused); then a document several times the size with this library
// alone, to show that parsing and writing grow linearly. Builds natively and for Windows.
//   json_bench [megabytes=20] [large megabytes=200, 80 on Windows]
#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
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

// Resident memory of this process and its peak, in bytes.
struct Resident {
  std::size_t now = 0, peak = 0;
};

#if defined(_WIN32)
Resident ResidentNow() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return {};
  return {c.WorkingSetSize, c.PeakWorkingSetSize};
}
#else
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
Resident ResidentNow() { return {Status("VmRSS"), Status("VmHWM")}; }
#endif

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

Inputs MakeInputs(std::size_t megabytes) {
  Inputs in;
  in.utf8 = Generate(megabytes << 20);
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

double Time(const std::function<void()>& fn) {
  auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One measurement, described by numbers only, so that a child process can be told it on
// its command line.
enum Work : int { kNlohmann, kRapid, kOurs, kNames, kRepeats };
struct Task {
  int work = kOurs;
  int wide = 0;      // ParseWide rather than Parse (GBK)
  long size = 0;     // megabytes of the room list, or the number of names
  int variant = 0;   // names: colliding; repeats: distinct
};

// The room lists made so far (a forked child finds them ready; elsewhere a child makes its own).
std::map<long, Inputs>& InputsMade() {
  static std::map<long, Inputs> made;
  return made;
}
const Inputs& InputsOf(long megabytes) {
  auto& made = InputsMade();
  auto it = made.find(megabytes);
  if (it == made.end()) it = made.emplace(megabytes, MakeInputs(megabytes)).first;
  return it->second;
}

Figures MeasureOurs(const Inputs& in, bool wide) {
  Figures f;
  quelvo::JsonDocument doc;
  const Resident before = ResidentNow();
  int code = 0;
  f.parse = Time([&] {
    bool ok = wide ? doc.ParseWide(in.wide, false, &code) : doc.Parse(in.gbk, false, &code);
    if (!ok) std::printf("parse failed: %d\n", code);
  });
  const Resident after = ResidentNow();
  f.memory = after.now - before.now;
  f.peak = after.peak - before.now;
  f.write = Time([&] { (void)(wide ? doc.ToJsonWide().size() : doc.ToJson().size()); });
  return f;
}

Figures MeasureNlohmann(const Inputs& in) {
  Figures f;
  nlohmann::json j;
  const Resident before = ResidentNow();
  f.parse = Time([&] { j = nlohmann::json::parse(in.utf8); });
  const Resident after = ResidentNow();
  f.memory = after.now - before.now;
  f.peak = after.peak - before.now;
  f.write = Time([&] { (void)j.dump().size(); });
  return f;
}

Figures MeasureRapid(const Inputs& in) {
  Figures f;
  const Resident before = ResidentNow();
  rapidjson::Document d;
  f.parse = Time([&] { d.Parse(in.utf8.c_str(), in.utf8.size()); });
  const Resident after = ResidentNow();
  f.memory = after.now - before.now;
  f.peak = after.peak - before.now;
  f.write = Time([&] {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    d.Accept(w);
  });
  return f;
}

// Parse time of one object of many member names (MemberNames.h).
Figures MeasureNames(const Task& t) {
  const char16_t one = t.variant ? u'\u4F42' : u'\u4E62';
  const int count = static_cast<int>(t.size);
  const bool repeats = t.work == kRepeats;
  std::u16string text = repeats ? quelvo::testsupport::ObjectOfRepeats(count, t.variant != 0)
                                : quelvo::testsupport::ObjectOfNames(count, u'\u4E61', one);
  std::string gbk = quelvo::WideToAnsi(text, quelvo::kCodePageGbk);
  Figures r;
  quelvo::JsonDocument doc;
  r.parse = Time([&] { t.wide ? doc.ParseWide(text) : doc.Parse(gbk); });
  const int expected = repeats && t.variant ? 2 * count : count;
  if (doc.Count() != expected) std::printf("parse failed\n");
  return r;
}

Figures Measure(const Task& t) {
  switch (t.work) {
    case kNlohmann: return MeasureNlohmann(InputsOf(t.size));
    case kRapid: return MeasureRapid(InputsOf(t.size));
    case kOurs: return MeasureOurs(InputsOf(t.size), t.wide != 0);
    default: return MeasureNames(t);
  }
}

// One measurement in a child process, so that every run starts from the same heap (and
// the node pool of this library starts empty).
#if defined(_WIN32)
std::string ChildArguments(const Task& t) {
  return "--child " + std::to_string(t.work) + " " + std::to_string(t.wide) + " " + std::to_string(t.size) + " " +
         std::to_string(t.variant);
}

bool RunChild(const Task& t, Figures& out) {
  wchar_t exe[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, exe, MAX_PATH)) return false;
  std::wstring line = L"\"" + std::wstring(exe) + L"\" ";
  for (char c : ChildArguments(t)) line += static_cast<wchar_t>(c);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  std::string answer;
  char buf[256];
  DWORD got = 0;
  while (started && ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) answer.append(buf, got);
  CloseHandle(readEnd);
  if (!started) return false;
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  unsigned long long memory = 0, peak = 0;
  if (std::sscanf(answer.c_str(), "figures %lf %lf %llu %llu", &out.parse, &out.write, &memory, &peak) != 4) {
    std::fprintf(stderr, "child answered: %s\n", answer.c_str());
    return false;
  }
  out.memory = static_cast<std::size_t>(memory);
  out.peak = static_cast<std::size_t>(peak);
  return true;
}

// The child's side: measures the task named on the command line and prints its figures.
int ChildMain(int argc, char** argv) {
  if (argc < 6) return 2;
  Task t{std::atoi(argv[2]), std::atoi(argv[3]), std::atol(argv[4]), std::atoi(argv[5])};
  const Figures f = Measure(t);
  std::printf("figures %.9g %.9g %llu %llu\n", f.parse, f.write, static_cast<unsigned long long>(f.memory),
              static_cast<unsigned long long>(f.peak));
  return 0;
}
#else
bool RunChild(const Task& t, Figures& out) {
  if (t.work <= kOurs) (void)InputsOf(t.size);  // made before the fork, once for all rounds
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = Measure(t);
    ssize_t w = write(fds[1], &f, sizeof f);
    _exit(w == sizeof f ? 0 : 1);
  }
  close(fds[1]);
  ssize_t got = read(fds[0], &out, sizeof out);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof out;
}
#endif

// The best of runs measurements, each in its own child process.
Figures Isolated(int runs, const Task& t) {
  Figures best = Unmeasured();
  for (int r = 0; r < runs; ++r) {
    Figures f{};
    if (RunChild(t, f)) KeepBest(best, f);
  }
  return best;
}

// Parse time of objects with ordinary and with colliding member names, and its growth
// from 10,000 to 80,000 names (linear: 8x).
void CollidingNames() {
  const char* kinds[] = {"ordinary names", "colliding names"};
  for (int wide : {1, 0}) {
    double at80[2] = {0, 0}, at10[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
      for (int count : {10000, 80000}) (count == 80000 ? at80 : at10)[k] = Isolated(3, {kNames, wide, count, k}).parse;
    for (int k = 0; k < 2; ++k)
      std::printf("  %-10s %-16s 80,000 names %8.4f s (%5.2fx ordinary)  growth 10,000 -> 80,000: %5.2fx\n",
                  wide ? "ParseWide" : "Parse (GBK)", kinds[k], at80[k], at80[k] / at80[0], at80[k] / at10[k]);
  }
}

// Names repeated in a large object (each repeat names a member far down the order) against
// as many new names, and the growth from 10,000 to 80,000 repeats (linear: 8x).
void RepeatedNames() {
  for (int wide : {1, 0}) {
    double repeated = Isolated(3, {kRepeats, wide, 80000, 0}).parse;
    double fresh = Isolated(3, {kRepeats, wide, 80000, 1}).parse;
    double small = Isolated(3, {kRepeats, wide, 10000, 0}).parse;
    std::printf("  %-10s %-16s 80,000 names + 80,000 repeats %8.4f s (%5.2fx 160,000 new names)  growth 10,000 -> "
                "80,000: %5.2fx\n",
                wide ? "ParseWide" : "Parse (GBK)", "repeated names", repeated, repeated / fresh, repeated / small);
  }
}

// The four libraries on the room list, in one page mode.
void Compare(long mb, double size, const quelvo::bench::PageMode& mode, int runs) {
  std::printf("%s:\n", mode.caption);
  if (!quelvo::bench::ApplyPageMode(mode)) std::printf("  (the system did not take the huge-page setting)\n");
  // The libraries take turns round by round, so that a change in the machine's speed
  // during the run reaches all of them alike, and the order rotates, so that each runs
  // after each of the others equally often: a run that follows another's large release of
  // memory finds its first pages faster (by up to a third here). Each keeps its best round.
  const quelvo::bench::HostPages pages;
  Figures nl = Unmeasured(), rj = Unmeasured(), ow = Unmeasured(), og = Unmeasured();
  const std::function<void()> turns[] = {[&] { KeepBest(nl, Isolated(1, {kNlohmann, 0, mb, 0})); },
                                         [&] { KeepBest(rj, Isolated(1, {kRapid, 0, mb, 0})); },
                                         [&] { KeepBest(ow, Isolated(1, {kOurs, 1, mb, 0})); },
                                         [&] { KeepBest(og, Isolated(1, {kOurs, 0, mb, 0})); }};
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
  std::printf("  document memory against RapidJSON's %.1f MB (below 1 is smaller): ParseWide %4.2fx, Parse (GBK) %4.2fx\n",
              rj.memory / 1048576.0, static_cast<double>(ow.memory) / rj.memory,
              static_cast<double>(og.memory) / rj.memory);
  pages.Print();
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argc, argv);
  const long defaultLarge = 80;  // the 32-bit address space holds the inputs and the document
#else
  const long defaultLarge = 200;
#endif
  const long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20;
  const long largeMb = argc > 2 ? std::strtol(argv[2], nullptr, 10) : defaultLarge;
  const int runs = 8;  // two full rotations

  const double size = InputsOf(mb).utf8.size() / 1048576.0;
  std::printf("document: %.1f MB UTF-8 (%.1f MB GBK, %.1f MB UTF-16); best of %d interleaved rounds; MB/s of the UTF-8 size\n",
              size, InputsOf(mb).gbk.size() / 1048576.0, InputsOf(mb).wide.size() * 2 / 1048576.0, runs);
  const auto modes = quelvo::bench::PageModes();
  for (const auto& mode : modes) Compare(mb, size, mode, runs);
  quelvo::bench::ApplyPageMode(modes.front());

  std::printf("member names of one object, quelvo alone (best of 3; colliding names may cost at most 2x ordinary):\n");
  CollidingNames();
  RepeatedNames();

  // Growth: the same shape several times larger, this library alone. Small and large runs
  // alternate, so that a change in the machine's load hits both.
  const double largeSize = InputsOf(largeMb).utf8.size() / 1048576.0;
  for (int wide : {1, 0}) {
    Figures s1 = Unmeasured(), l1 = Unmeasured();
    for (int round = 0; round < 3; ++round) {
      KeepBest(s1, Isolated(1, {kOurs, wide, mb, 0}));
      KeepBest(l1, Isolated(1, {kOurs, wide, largeMb, 0}));
    }
    std::printf("growth %s: %.1f MB -> %.1f MB (%.1fx): parse %.3f s -> %.3f s (%.1fx), write %.3f s -> %.3f s (%.1fx), "
                "document %.1f MB -> %.1f MB\n",
                wide ? "ParseWide/ToJsonWide" : "Parse/ToJson (GBK)", size, largeSize, largeSize / size, s1.parse,
                l1.parse, l1.parse / s1.parse, s1.write, l1.write, l1.write / s1.write, s1.memory / 1048576.0,
                l1.memory / 1048576.0);
  }
  return 0;
}
