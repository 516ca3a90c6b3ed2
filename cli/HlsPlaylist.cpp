/*
 * Turns playlist text into the fields an HLS download acts on, and joins the references in it to
 * the playlist's own address. The reader goes through the text once: a tag line sets a field or
 * leaves a pending mark, and the next line that is no tag uses that mark up as a segment or a
 * variant. Nothing is fetched here; the caller resolves a URI and downloads it.
 */
#include "cli/HlsPlaylist.h"

#include <cstdlib>

namespace quelvo::cli {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool TakePrefix(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

double Number(std::string_view s) {
  // The copy gives strtod its terminating null, and the cut drops an #EXTINF title: "9.009,intro"
  // gives 9.009. Text that is no number gives 0.
  std::string text(s.substr(0, s.find_first_of(",")));
  return std::strtod(text.c_str(), nullptr);
}

// The value of an attribute of an attribute list (BANDWIDTH=1280000,CODECS="...").
std::string_view Attribute(std::string_view list, std::string_view name) {
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t eq = list.find('=', at);
    if (eq == std::string_view::npos) return {};
    std::string_view key = Trimmed(list.substr(at, eq - at));
    std::size_t end = eq + 1;
    // A comma inside quotes does not end the value: CODECS="a,b" is taken up to its closing quote
    // and returned with both quotes.
    if (end < list.size() && list[end] == '"') {
      end = list.find('"', end + 1);
      end = end == std::string_view::npos ? list.size() : end + 1;
    } else {
      end = list.find(',', end);
      if (end == std::string_view::npos) end = list.size();
    }
    if (key == name) return list.substr(eq + 1, end - eq - 1);
    at = end + 1;
  }
  return {};
}

}  // namespace

HlsPlaylist ReadHlsPlaylist(std::string_view text) {
  HlsPlaylist p;
  // Below 0 means no #EXTINF is waiting for its URI; 0 is a duration like another.
  double pendingSeconds = -1;
  bool pendingVariant = false;
  double bestBandwidth = -1, variantBandwidth = 0;
  bool first = true;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (first) {
      if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
      p.valid = line == "#EXTM3U";
      if (!p.valid) return p;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '#') {
      std::string_view value = line;
      if (TakePrefix(value, "#EXTINF:")) {
        pendingSeconds = Number(value);
      } else if (TakePrefix(value, "#EXT-X-TARGETDURATION:")) {
        p.targetSeconds = Number(value);
      } else if (TakePrefix(value, "#EXT-X-MEDIA-SEQUENCE:")) {
        p.firstSequence = std::strtoull(std::string(value).c_str(), nullptr, 10);
      } else if (line == "#EXT-X-ENDLIST") {
        p.ended = true;
      } else if (TakePrefix(value, "#EXT-X-STREAM-INF:")) {
        pendingVariant = true;
        variantBandwidth = Number(Attribute(value, "BANDWIDTH"));
      }
      continue;
    }
    if (pendingVariant) {
      // Of equal bandwidths the first stays; starting from -1, a variant without BANDWIDTH (read
      // as 0) can still be chosen.
      if (variantBandwidth > bestBandwidth) {
        bestBandwidth = variantBandwidth;
        p.variant = std::string(line);
      }
      pendingVariant = false;
    } else if (pendingSeconds >= 0) {
      // With firstSequence 120 the third segment gets 122, so the media-sequence tag must come
      // before the first URI.
      p.segments.push_back({p.firstSequence + p.segments.size(), pendingSeconds, std::string(line)});
      pendingSeconds = -1;
    }
  }
  return p;
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  const std::size_t scheme = base.find("://");
  if (reference.find("://") != std::string_view::npos) return std::string(reference);
  if (scheme == std::string_view::npos) return std::string(reference);
  if (reference.substr(0, 2) == "//") return std::string(base.substr(0, scheme + 1)) + std::string(reference);
  const std::size_t hostEnd = base.find_first_of("/?#", scheme + 3);
  std::string_view origin = base.substr(0, hostEnd);
  if (!reference.empty() && reference[0] == '/') return std::string(origin) + std::string(reference);
  std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : base.substr(hostEnd);
  // The query is cut before the search for the last "/", as it may hold one itself:
  // "/live/a.m3u8?k=x/y" and "s5.ts" give "/live/s5.ts".
  path = path.substr(0, path.find_first_of("?#"));
  std::size_t slash = path.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
  return std::string(origin) + std::string(dir) + std::string(reference);
}

}  // namespace quelvo::cli
