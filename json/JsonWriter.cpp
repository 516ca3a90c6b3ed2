#include "json/JsonWriter.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quelvo::json {

namespace {

class Writer {
 public:
  Writer(bool pretty, bool escape, int bufferBytes) : pretty_(pretty), escape_(escape) {
    capacityBytes_ = bufferBytes > 0 ? static_cast<std::size_t>(bufferBytes) : 1024;
    out_.resize(capacityBytes_ / 2);
  }

  WideString Take() {
    out_.resize(used_);
    return std::move(out_);
  }

  void Write(const JsonNode* top) {
    struct Frame {
      const JsonNode* node;
      std::uint32_t index;
    };
    std::vector<Frame> stack;
    int depth = 0;
    const JsonNode* next = top;
    for (;;) {
      if (next) {
        const JsonNode* n = next;
        next = nullptr;
        if (n->kind == kJsonArray) {
          Put(u'[');
          ++depth;
          stack.push_back({n, 0});
        } else if (n->kind == kJsonObject) {
          Put(u'{');
          if (pretty_) Put(u"\r\n", 2);
          ++depth;
          stack.push_back({n, 0});
        } else {
          Scalar(n);
        }
      }
      if (stack.empty()) break;
      Frame& f = stack.back();
      const JsonNode* c = f.node;
      if (f.index < c->length) {
        const JsonNode* child = c->value.items[f.index];
        if (c->kind == kJsonObject) {
          if (f.index > 0) {
            Put(u',');
            if (pretty_) Put(u"\r\n", 2);
          }
          if (pretty_) Tabs(depth);
          Put(u'"');
          const KeyBlock* key = KeyOf(child);
          if (key) Str(key->Chars(), key->length);
          Put(u"\":", 2);
        } else if (f.index > 0) {
          Put(u',');
        }
        ++f.index;
        next = child;
        continue;
      }
      stack.pop_back();
      --depth;
      if (c->kind == kJsonArray) {
        Put(u']');
      } else {
        if (pretty_ && c->length) Put(u"\r\n", 2);
        if (pretty_) Tabs(depth);
        Put(u'}');
      }
    }
  }

 private:
  // The buffer's whole size is writable room and used_ counts the units written, so that
  // each append is a store behind one size check (push_back and append checked and grew
  // the string once more per call).
  char16_t* Room(std::size_t more) {
    if (out_.size() - used_ < more) Grow(more);
    return out_.data() + used_;
  }
  void Grow(std::size_t more) {
    // Grows to twice its size plus twice the appended length (bytes), as the buffer always has.
    capacityBytes_ = out_.size() * 2 * 2 + more * 2 + 2;
    std::size_t units = capacityBytes_ / 2;
    if (units < used_ + more) units = used_ + more;
    out_.resize(units);
  }
  void Put(char16_t c) {
    *Room(1) = c;
    ++used_;
  }
  void Put(const char16_t* s, std::size_t n) {
    std::memcpy(Room(n), s, n * sizeof(char16_t));
    used_ += n;
  }
  void Tabs(int depth) {
    if (depth <= 0) return;
    char16_t* p = Room(static_cast<std::size_t>(depth));
    for (int k = 0; k < depth; ++k) p[k] = u'\t';
    used_ += static_cast<std::size_t>(depth);
  }
  void PutAscii(const char* s, std::size_t n) {
    char16_t* p = Room(n);
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(s[k]);
    used_ += n;
  }

  void Scalar(const JsonNode* n) {
    switch (n->kind) {
      case kJsonNull: Put(u"null", 4); return;
      case kJsonLogical:
        if (n->value.b) Put(u"true", 4);
        else Put(u"false", 5);
        return;
      case kJsonString:
        Put(u'"');
        Str(StringUnits(n), n->length);
        Put(u'"');
        return;
      case kJsonDouble:
      case kJsonInteger:
        scratch_.clear();
        if (AppendLiteral(n, scratch_)) {
          Put(scratch_.data(), scratch_.size());
        } else {
          // A cleared number has no literal; write its value so the text stays JSON.
          char buf[32];
          if (n->kind == kJsonInteger) {
            PutAscii(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n->value.i).ptr - buf));
          } else {
            Text t = ValueToText(n->value.d);
            PutAscii(t.data(), t.size());
          }
        }
        return;
      default:
        scratch_.clear();
        if (AppendLiteral(n, scratch_)) Put(scratch_.data(), scratch_.size());
        return;
    }
  }

  // The second character of the escape pair of each unit below 0x80, or 0.
  static constexpr std::array<char16_t, 128> kEscapes = [] {
    std::array<char16_t, 128> t{};
    t['\\'] = u'\\';
    t['/'] = u'/';
    t['"'] = u'"';
    t[8] = u'b';
    t[9] = u't';
    t[10] = u'n';
    t[13] = u'r';
    t[12] = u'f';
    return t;
  }();

  void Str(const char16_t* s, std::size_t n) {
    if (!escape_) {
      Put(s, n);
      return;
    }
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char16_t c = s[i];
      if (c >= 128 || !kEscapes[c]) continue;
      if (i > run) Put(s + run, i - run);
      char16_t pair[2] = {u'\\', kEscapes[c]};
      Put(pair, 2);
      run = i + 1;
    }
    if (n > run) Put(s + run, n - run);
  }

  bool pretty_;
  bool escape_;
  std::size_t capacityBytes_;
  WideString out_;
  std::size_t used_ = 0;
  WideString scratch_;  // literal text of the scalar being written
};

}  // namespace

WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int bufferBytes) {
  if (!node) return {};
  Writer w(pretty, escape, bufferBytes);
  w.Write(node);
  return w.Take();
}

}  // namespace quelvo::json
