// The reader: code-page detection on the byte text, conversion to UTF-16 and one
// left-to-right scan with a stack of open elements. Nothing here recurses, so documents
// nested arbitrarily deep load and release in bounded stack.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/CodePage.h"
#include "text/Encoding.h"
#include "text/UnitScan.h"
#include "xml/XmlInternal.h"
#include "xml/XmlNode.h"

namespace quelvo {
namespace {

using namespace xmlinternal;

bool SameNameNoCase(const char* a, std::size_t n, const char* b) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (!y) return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return b[n] == 0;
}

// The code page the declaration names; 936 without a usable declaration. Only double
// quotes delimit the name.
int DetectCodePage(TextView text) {
  constexpr std::size_t npos = TextView::npos;
  std::size_t decl = text.find("<?xml");
  if (decl == npos || text.find("?>", decl) == npos) return 936;
  std::size_t p = text.find("encoding", decl);
  if (p != npos) p = text.find("=", p);
  if (p != npos) p = text.find("\"", p);
  std::size_t end = p != npos ? text.find("\"", p + 1) : npos;
  if (end == npos) return 936;
  const char* name = text.data() + p + 1;
  std::size_t n = end - p - 1;
  static const struct {
    const char* name;
    int codePage;
  } kNames[] = {
      {"utf-8", 65001},   {"gb2312", 936},       {"gb18030", 54936},
      {"ISO-8859-1", 28591}, {"utf-16", 1200},   {"unicodeFFFE", 1201},
      // A GBK document read as UTF-8 would lose every Chinese character.
      {"gbk", 936},       {"cp936", 936},
  };
  for (const auto& k : kNames) {
    if (SameNameNoCase(name, n, k.name)) return k.codePage;
  }
  return 65001;
}

inline bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

bool Follows(const char16_t* p, const char16_t* word, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != word[i]) return false;
  }
  return true;
}

// Replaces the five predefined references in place, in one pass; a character produced
// by a reference is never read again. Answers the new length.
std::size_t DecodeEntities(char16_t* t, std::size_t n) {
  std::size_t r = FindUnit(t, 0, n, u'&');
  if (r == n) return n;
  std::size_t w = r;
  while (r < n) {
    char16_t c = t[r];
    if (c == u'&') {
      std::size_t left = n - r - 1;
      const char16_t* p = t + r + 1;
      if (left >= 3 && Follows(p, u"lt;", 3)) {
        t[w++] = u'<', r += 4;
        continue;
      }
      if (left >= 3 && Follows(p, u"gt;", 3)) {
        t[w++] = u'>', r += 4;
        continue;
      }
      if (left >= 4 && Follows(p, u"amp;", 4)) {
        t[w++] = u'&', r += 5;
        continue;
      }
      if (left >= 5 && Follows(p, u"apos;", 5)) {
        t[w++] = u'\'', r += 6;
        continue;
      }
      if (left >= 5 && Follows(p, u"quot;", 5)) {
        t[w++] = u'"', r += 6;
        continue;
      }
    }
    t[w++] = c;
    ++r;
  }
  t[w] = 0;
  return w;
}

// The UTF-16 form of the byte text, made slice by slice as the scan advances, so that
// only a window of it exists at a time (the part from the markup or text being read on).
// ASCII bytes stand for themselves in every code page a declaration can name, so runs of
// them are widened here and only the runs of multibyte characters go to the code-page
// conversion. Such a run ends where a character ends: after a lead byte comes its trail
// byte (two bytes in GBK, four in GB18030 when the second is a digit).
class WideSource {
 public:
  WideSource(TextView text, unsigned codePage)
      : b_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), text_(text),
        codePage_(codePage), doubleByte_(codePage == 936 || codePage == 54936) {
    buffer_.resize(std::min(n_, kSlice) + kSlack);
    // The conversion can only fail for the code page as a whole: try its first run.
    std::size_t first = 0;
    while (first < n_ && b_[first] < 0x80) ++first;
    if (first < n_) failed_ = AnsiToWide(text_.substr(first, RunEnd(first) - first), codePage_).empty();
  }

  bool Convertible() const { return !failed_; }

  const char16_t* Data() const { return buffer_.data(); }
  std::size_t Count() const { return count_; }      // units in the window
  bool Done() const { return pos_ == n_; }
  bool Failed() const { return failed_; }

  // Makes unit `need` (window position) available unless the text ends first. Units
  // before keep may be dropped; answers how many were dropped (positions move left by
  // that much). Past the last unit the window holds zero units.
  std::size_t Ensure(std::size_t need, std::size_t keep) {
    std::size_t dropped = 0;
    while (need >= count_ && !Done() && !failed_) {
      if (keep > 0 && keep >= count_ / 2) {
        std::memmove(buffer_.data(), buffer_.data() + keep, (count_ - keep) * sizeof(char16_t));
        count_ -= keep;
        need -= keep;
        dropped += keep;
        keep = 0;
      }
      Convert();
    }
    return dropped;
  }

 private:
#ifdef QV_XML_SMALL_WINDOW
  static constexpr std::size_t kSlice = 16;  // fuzz builds: window boundaries in small inputs
#else
  static constexpr std::size_t kSlice = 16 * 1024;
#endif
  static constexpr std::size_t kSlack = 16;  // zero units after the window, for look-ahead

  void Reserve(std::size_t units) {
    if (buffer_.size() < units + kSlack) buffer_.resize(std::max(units + kSlack, buffer_.size() * 2));
  }

  // The end of the run of multibyte characters that begins at k.
  std::size_t RunEnd(std::size_t k) const {
    while (k < n_ && b_[k] >= 0x80) {
      if (doubleByte_ && k + 1 < n_) {
        unsigned char t = b_[k + 1];
        if (codePage_ == 54936 && t >= 0x30 && t <= 0x39) k += 4;
        else if (t >= 0x40 && t != 0x7F) k += 2;
        else k += 1;
      } else {
        k += 1;
      }
    }
    return std::min(k, n_);
  }

  // Appends about one slice; whole multibyte runs only.
  void Convert() {
    std::size_t goal = count_ + kSlice;
    while (count_ < goal && pos_ < n_) {
      if (b_[pos_] < 0x80) {
        std::size_t end = std::min(n_, pos_ + (goal - count_));
        Reserve(count_ + (end - pos_));
        char16_t* w = buffer_.data() + count_;
        std::size_t i = WidenAscii(b_, pos_, end, w);
        count_ += i - pos_;
        pos_ = i;
        continue;
      }
      std::size_t k = RunEnd(pos_);
      if (codePage_ == 65001) {
        Reserve(count_ + (k - pos_));  // never more units than bytes
        pos_ = ReadUtf8(pos_, k);
        if (pos_ == k) continue;
      }
      // One reused buffer: a string per run was a malloc and a free per Chinese word.
      if (!runtime::MultiByteToWide(codePage_, text_.substr(pos_, k - pos_), part_) || part_.empty()) {
        failed_ = true;
        break;
      }
      Reserve(count_ + part_.size());
      std::memcpy(buffer_.data() + count_, part_.data(), part_.size() * sizeof(char16_t));
      count_ += part_.size();
      pos_ = k;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(count_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(count_ + kSlack), u'\0');
  }

  // Reads the well-formed UTF-8 characters of the run [i, end) into the window; answers
  // where it stopped: end, or the first ill-formed sequence, whose reading (and the
  // rest of the run's) is left to the code-page converter and its replacement rules.
  // Converting each run through the converter was a tenth of a UTF-8 load.
  std::size_t ReadUtf8(std::size_t i, std::size_t end) {
    char16_t* w = buffer_.data() + count_;
    auto trail = [&](std::size_t at) { return at < end && (b_[at] & 0xC0) == 0x80; };
    while (i < end) {
      const unsigned lead = b_[i];
      if (lead >= 0xC2 && lead <= 0xDF && trail(i + 1)) {
        *w++ = static_cast<char16_t>(((lead & 0x1Fu) << 6) | (b_[i + 1] & 0x3Fu));
        i += 2;
        continue;
      }
      if (lead >= 0xE0 && lead <= 0xEF && trail(i + 1) && trail(i + 2)) {
        const unsigned c = ((lead & 0x0Fu) << 12) | ((b_[i + 1] & 0x3Fu) << 6) | (b_[i + 2] & 0x3Fu);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) break;  // overlong, or a surrogate
        *w++ = static_cast<char16_t>(c);
        i += 3;
        continue;
      }
      if (lead >= 0xF0 && lead <= 0xF4 && trail(i + 1) && trail(i + 2) && trail(i + 3)) {
        const unsigned c = ((lead & 0x07u) << 18) | ((b_[i + 1] & 0x3Fu) << 12) | ((b_[i + 2] & 0x3Fu) << 6) |
                           (b_[i + 3] & 0x3Fu);
        if (c < 0x10000 || c > 0x10FFFF) break;
        *w++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        *w++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        i += 4;
        continue;
      }
      break;
    }
    count_ = static_cast<std::size_t>(w - buffer_.data());
    return i;
  }

  const unsigned char* b_;
  std::size_t n_;
  TextView text_;
  unsigned codePage_;
  bool doubleByte_;
  std::size_t pos_ = 0;    // next byte to convert
  std::size_t count_ = 0;
  bool failed_ = false;
  std::vector<char16_t> buffer_;
  std::u16string part_;  // the last multibyte run, converted
};

class Scanner {
 public:
  Scanner(XmlNode* document, WideSource& source)
      : doc_(document), heap_(document->heap), source_(source) {}

  int Run();

 private:
  enum Markup { kNone = 0, kTag = 1, kCData = 2, kComment = 3, kInstruction = 4 };

  XmlNode* Top() const { return stack_.back(); }
  bool FlushText(std::size_t from, std::size_t to);
  bool AppendRaw(int kind, std::size_t from, std::size_t to);
  XmlNode* MakeTag(int kind, const char16_t* p, const char16_t* e);

  XmlNode* doc_;
  void* heap_;
  WideSource& source_;
  const char16_t* s_ = nullptr;
  std::vector<XmlNode*> stack_;
};

// Character data between two pieces of markup becomes a text node unless it is only
// white space.
bool Scanner::FlushText(std::size_t from, std::size_t to) {
  if (to <= from) return true;
  std::size_t i = from;
  while (i < to && s_[i] <= 0x20) ++i;
  if (i == to) return true;
  XmlNode* n = NewNode(heap_, kXmlText, {}, std::u16string_view(s_ + from, to - from), true);
  if (!n) return false;
  LinkChild(Top(), n);
  DecodeEntities(n->value, to - from);
  return true;
}

bool Scanner::AppendRaw(int kind, std::size_t from, std::size_t to) {
  XmlNode* n = NewNode(heap_, kind, {}, std::u16string_view(s_ + from, to > from ? to - from : 0), true);
  if (!n) return false;
  LinkChild(Top(), n);
  return true;
}

// An element or processing instruction from the content of its tag (without the
// markup around it), linked to the top of the stack; null when it cannot be made.
XmlNode* Scanner::MakeTag(int kind, const char16_t* p, const char16_t* e) {
  if (kind == kXmlProcessingInstruction) {
    while (p < e && *p == u' ') ++p;
  }
  const char16_t* nameEnd = p + FindUnit(p, 0, static_cast<std::size_t>(e - p), u' ', u'\t', u'\n', u'\r');
  if (nameEnd == p) return nullptr;
  XmlNode* n = NewNode(heap_, kind, std::u16string_view(p, static_cast<std::size_t>(nameEnd - p)));
  if (!n) return nullptr;
  LinkChild(Top(), n);

  XmlAttribute* current = nullptr;  // the attribute a value belongs to
  auto create = [&](const char16_t* b, const char16_t* f, const char16_t* v, const char16_t* w, bool hasValue) {
    XmlAttribute* a = NewAttribute(heap_, std::u16string_view(b, static_cast<std::size_t>(f - b)),
                                   std::u16string_view(v, static_cast<std::size_t>(w - v)), hasValue);
    if (!a) return false;
    LinkAttribute(n, a);
    if (hasValue) DecodeEntities(a->value, static_cast<std::size_t>(w - v));
    current = a;
    return true;
  };
  const char16_t* q = nameEnd;
  const char16_t* token = q;
  while (q < e) {
    char16_t c = *q;
    if (IsSpace(c)) {
      if (token < q && !create(token, q, q, q, false)) return nullptr;
      token = ++q;
      continue;
    }
    if (c != u'=') {
      ++q;
      continue;
    }
    const char16_t* nameStop = q;
    ++q;
    while (q < e && IsSpace(*q)) ++q;
    if (q < e && (*q == u'\'' || *q == u'"')) {
      char16_t quote = *q++;
      const char16_t* v = q;
      const std::size_t room = static_cast<std::size_t>(e - q);
      q += FindUnit(q, 0, room, quote);
      if (token < nameStop) {
        if (!create(token, nameStop, v, q, true)) return nullptr;
      } else if (current) {
        // A value for the attribute just made replaces its earlier one.
        if (!SetAttributeValue(current, v, static_cast<std::size_t>(q - v))) return nullptr;
        DecodeEntities(current->value, static_cast<std::size_t>(q - v));
      }
      if (q < e) ++q;
    } else {
      if (token < nameStop && !create(token, nameStop, q, q, false)) return nullptr;
      // Unquoted values are not read: skip the word.
      while (q < e && !IsSpace(*q)) ++q;
    }
    token = q;
  }
  return n;
}

int Scanner::Run() {
  stack_.reserve(64);
  stack_.push_back(doc_);
  // Positions are in the window of the source and move left when it drops units.
  std::size_t last = 0;   // one past the end of the last markup
  std::size_t lt = 0;     // the '<' of the markup being read
  std::size_t start = 0;  // where its content begins, less one
  int kind = kNone;
  constexpr std::size_t kLook = 9;  // the longest fixed look-ahead: "<![CDATA["
  auto ensure = [&](std::size_t i, std::size_t need) {
    std::size_t keep = kind == kNone ? last : (kind == kComment || kind == kCData) ? start : std::min(last, lt);
    std::size_t dropped = source_.Ensure(need, keep);
    if (dropped) {
      auto move = [dropped](std::size_t& p) { p = p >= dropped ? p - dropped : 0; };
      move(last), move(lt), move(start), move(i);
    }
    s_ = source_.Data();
    return i;
  };
  std::size_t i = ensure(0, kLook);
  for (;; ++i) {
    if (i + kLook >= source_.Count()) i = ensure(i, i + kLook);
    std::size_t count = source_.Count();
    if (i > count || (i == count && !source_.Done())) break;  // i == count: the terminator
    const char16_t* s = s_;
    // Skip what the current state does not look at, short of the look-ahead margin.
    if (const std::size_t limit = count > kLook ? count - kLook : 0; i < limit) {
      switch (kind) {
        case kNone:
        case kInstruction: i = FindUnit(s, i, limit, u'<', u'?'); break;
        case kTag: i = FindUnit(s, i, limit, u'<', u'?', u'/', u'>'); break;
        case kComment: i = FindUnit(s, i, limit, u'-'); break;
        default: i = FindUnit(s, i, limit, u']'); break;
      }
      if (i == limit && !source_.Done()) {
        i = ensure(i, i + kLook);
        s = s_;
        count = source_.Count();
      }
    }
    char16_t c = s[i];
    if (kind == kComment) {
      if (c == u'-' && s[i + 1] == u'-' && s[i + 2] == u'>') {
        if (!AppendRaw(kXmlComment, start + 1, i)) return kXmlCannotCreate;
        i += 2;
        last = i + 1;
        kind = kNone;
      }
      continue;
    }
    if (kind == kCData) {
      if (c == u']' && s[i + 1] == u']' && s[i + 2] == u'>') {
        if (!AppendRaw(kXmlCData, start + 1, i)) return kXmlCannotCreate;
        i += 2;
        last = i + 1;
        kind = kNone;
      }
      continue;
    }
    switch (c) {
      case u'<': {
        std::size_t rest = count - i;
        if (rest >= 2 && s[i + 1] == u'/') {
          if (!FlushText(last, i)) return kXmlCannotCreate;
          XmlNode* top = Top();
          if (top == doc_ || top->kind != kXmlElement) return kXmlUnexpectedClose;
          const char16_t* name = top->name;
          std::size_t n = std::char_traits<char16_t>::length(name);
          if (n + 3 > kLook) {
            i = ensure(i, i + n + 3);
            s = s_;
            rest = source_.Count() - i;
          }
          if (rest < n + 3 || !Follows(s + i + 2, name, n) || s[i + 2 + n] != u'>') {
            return kXmlMismatchedClose;
          }
          stack_.pop_back();
          i += 2 + n;
          last = i + 1;
          kind = kNone;
        } else if (rest >= 2 && s[i + 1] == u'?') {
          kind = kInstruction;
          lt = i;
          start = ++i;
        } else if (rest >= 4 && Follows(s + i + 1, u"!--", 3)) {
          if (!FlushText(last, i)) return kXmlCannotCreate;
          kind = kComment;
          start = i += 3;
        } else if (rest >= 9 && Follows(s + i + 1, u"![CDATA[", 8)) {
          if (!FlushText(last, i)) return kXmlCannotCreate;
          kind = kCData;
          start = i += 8;
        } else {
          kind = kTag;
          lt = start = i;
        }
        break;
      }
      case u'?':
        if (s[i + 1] == u'>') {
          if (kind != kInstruction) return kXmlUnexpectedClose;
          if (!FlushText(last, lt)) return kXmlCannotCreate;
          if (!MakeTag(kXmlProcessingInstruction, s + start + 1, s + i)) return kXmlCannotCreate;
          ++i;
          last = i + 1;
          kind = kNone;
        }
        break;
      case u'/':
        if (kind == kTag && s[i + 1] == u'>') {
          if (!FlushText(last, lt)) return kXmlCannotCreate;
          if (!MakeTag(kXmlElement, s + lt + 1, s + i)) return kXmlCannotCreate;
          ++i;
          last = i + 1;
          kind = kNone;
        }
        break;
      case u'>':
        if (kind == kTag) {
          if (!FlushText(last, lt)) return kXmlCannotCreate;
          XmlNode* n = MakeTag(kXmlElement, s + lt + 1, s + i);
          if (!n) return kXmlCannotCreate;
          stack_.push_back(n);
          last = i + 1;
          kind = kNone;
        }
        break;
      default:
        break;
    }
  }
  // The text before a tag left unfinished at the end is kept; text after the last
  // markup is not.
  if (kind == kTag || kind == kInstruction) {
    if (!FlushText(last, lt)) return kXmlCannotCreate;
  }
  return kXmlOk;
}

}  // namespace

int LoadText(XmlNode* document, TextView text) {
  if (!document || document->kind != kXmlDocument) return kXmlNoDocument;
  RemoveChildren(document);
  // The text ends at its first zero byte (searched a block a step: a platform's memchr that
  // takes a byte a step was an eighth of a large load).
  text = text.substr(0, FindByte(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size(), 0));
  int codePage = DetectCodePage(text);
  static_cast<XmlDocumentNode*>(document)->codePage = codePage;
  // UTF-16 code pages are not multibyte code pages: such a text converts to nothing.
  if (codePage == 1200 || codePage == 1201) return kXmlOk;
  WideSource source(text, static_cast<unsigned>(codePage));
  // A text the code page cannot convert is empty.
  if (!source.Convertible()) return kXmlOk;
  Scanner scanner(document, source);
  int result = scanner.Run();
  if (source.Failed()) {
    RemoveChildren(document);
    return kXmlOk;
  }
  if (result != kXmlOk) RemoveChildren(document);
  return result;
}

}  // namespace quelvo
