// Loads one generated document with this library, pugixml and tinyxml2 in the same run
// and prints MB/s and ratios (natively twice: with huge pages allowed and refused); then a
// ten times larger document with this library to show that loading grows linearly.
// Builds natively and for Windows.
//   xml_load_bench [megabytes=20] [rounds=7]
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <pugixml.hpp>
#include <tinyxml2.h>

#include "bench/HostPages.h"
#include "xml/XmlDocument.h"

namespace {

using Clock = std::chrono::steady_clock;

// A layout-like document: elements with ASCII and Chinese attributes, text with
// entities, comments, CDATA sections and nesting, in UTF-8.
std::string MakeDocument(std::size_t bytes) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<layouts>\n";
  s.reserve(bytes + 4096);
  unsigned n = 0;
  while (s.size() < bytes) {
    std::string id = std::to_string(n++);
    s += "  <window id=\"w" + id + "\" \xE5\x90\x8D\xE7\xA7\xB0=\"\xE4\xB8\xBB\xE7\xAA\x97\xE5\x8F\xA3" + id +
         "\" left='20' top='40' width='320' height='240'>\n"
         "    <!-- controls of window " + id + " -->\n"
         "    <button id=\"b" + id + "\" title=\"\xE8\xA7\xA3\xE6\x9E\x90\" style='0x50010000'/>\n"
         "    <edit id=\"e" + id + "\" multiline=\"1\">room &amp; alias &lt;" + id + "&gt; "
         "\xE6\x88\xBF\xE9\x97\xB4\xE5\x8F\xB7</edit>\n"
         "    <label>\xE6\x88\xBF\xE9\x97\xB4\xE5\x8F\xB7\xE6\x88\x96\xE5\x88\xAB\xE5\x90\x8D: "
         "plain text of a label</label>\n"
         "    <cursor name='ibeam'><![CDATA[AAACAAEAICAAAAAAAAAwAQAAFgAAACgAAAAgAAAAQAAAAAEAAQAAAAAA]]></cursor>\n"
         "  </window>\n";
  }
  s += "</layouts>\n";
  return s;
}

double Seconds(const std::function<bool()>& run) {
  auto t0 = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "load failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool LoadOurs(const std::string& text) {
  quelvo::XmlDocument doc;
  return doc.LoadText(text) == 0 && doc.RootElement() != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  if (megabytes == 0) megabytes = 20;
  if (repeats <= 0) repeats = 7;

  const std::string text = MakeDocument(megabytes << 20);
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  std::printf("document: %.1f MB, best of %d rounds (each load includes releasing the document)\n", mb,
              repeats);

  const auto modes = quelvo::bench::PageModes();
  for (const auto& mode : modes) {
#if !defined(_WIN32)
    // Each mode in a process of its own, so that none finds the memory another released
    // (the libraries keep what a released document gave back, backed as that mode backed it).
    std::fflush(stdout);
    const pid_t child = fork();
    if (child > 0) {
      int status = 0;
      waitpid(child, &status, 0);
      continue;
    }
#endif
    std::printf("%s:\n", mode.caption);
    if (!quelvo::bench::ApplyPageMode(mode)) std::printf("  (the system did not take the huge-page setting)\n");
    // The three libraries take turns, so that a busy machine slows each of them alike;
    // the best round of each counts.
    double ours = 1e100, pugi = 1e100, tiny = 1e100;
    const quelvo::bench::HostPages pages;
    for (int round = 0; round < repeats; ++round) {
      ours = std::min(ours, Seconds([&] { return LoadOurs(text); }));
      pugi = std::min(pugi, Seconds([&] {
        pugi::xml_document doc;
        return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
      }));
      tiny = std::min(tiny, Seconds([&] {
        tinyxml2::XMLDocument doc;
        return doc.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
      }));
    }
    std::printf("  quelvo   %8.1f MB/s  %7.3f s\n", mb / ours, ours);
    std::printf("  pugixml  %8.1f MB/s  %7.3f s\n", mb / pugi, pugi);
    std::printf("  tinyxml2 %8.1f MB/s  %7.3f s\n", mb / tiny, tiny);
    std::printf("  quelvo / tinyxml2 speed: %.2fx   quelvo / pugixml speed: %.2fx\n", tiny / ours, pugi / ours);
    pages.Print();
#if !defined(_WIN32)
    std::fflush(stdout);
    if (child == 0) _exit(0);
#endif
  }
  // The growth, in this process with huge pages as the host gives them: the document again,
  // then the large one.
  double ours = 1e100;
  for (int round = 0; round < 3; ++round) ours = std::min(ours, Seconds([&] { return LoadOurs(text); }));

#if defined(_WIN32)
  const int growth = 4;  // the 32-bit address space holds the text, its UTF-16 copy and the tree
#else
  const int growth = 10;
#endif
  const std::string large = MakeDocument((megabytes * growth) << 20);
  const double largeMb = static_cast<double>(large.size()) / (1 << 20);
  double oursLarge = 1e100;
  for (int round = 0; round < 3; ++round) oursLarge = std::min(oursLarge, Seconds([&] { return LoadOurs(large); }));
  std::printf("document: %.1f MB (%dx), best of 3 loads\n", largeMb, growth);
  std::printf("  quelvo   %8.1f MB/s  %7.3f s   time ratio to %.0f MB: %.2fx (linear: %dx, limit %.0fx; the %.0f MB loads\n"
              "  find the chunks a released document left, up to 128 MB, backed already; the larger one mostly does not)\n",
              largeMb / oursLarge, oursLarge, mb, oursLarge / ours, growth, growth * 1.2, mb);
  return 0;
}
