#include "json/JsonWriter.h"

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
    out_.reserve(capacityBytes_ / 2);
  }

  WideString Take() { return std::move(out_); }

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
  void Reserve(std::size_t more) {
    if (out_.size() + more <= out_.capacity()) return;
    // Grows to twice its size plus twice the appended length (bytes), as the buffer always has.
    capacityBytes_ = out_.capacity() * 2 * 2 + more * 2 + 2;
    std::size_t units = capacityBytes_ / 2;
    if (units < out_.size() + more) units = out_.size() + more;
    out_.reserve(units);
  }
  void Put(char16_t c) {
    Reserve(1);
    out_.push_back(c);
  }
  void Put(const char16_t* s, std::size_t n) {
    Reserve(n);
    out_.append(s, n);
  }
  void Tabs(int depth) {
    if (depth <= 0) return;
    Reserve(static_cast<std::size_t>(depth));
    out_.append(static_cast<std::size_t>(depth), u'\t');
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
        Reserve(24);
        if (!AppendLiteral(n, out_)) {
          // A cleared number has no literal; write its value so the text stays JSON.
          char buf[32];
          std::size_t len;
          if (n->kind == kJsonInteger) {
            len = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n->value.i).ptr - buf);
            for (std::size_t i = 0; i < len; ++i) out_.push_back(static_cast<unsigned char>(buf[i]));
          } else {
            Text t = ValueToText(n->value.d);
            for (unsigned char ch : t) out_.push_back(ch);
          }
        }
        return;
      default:
        AppendLiteral(n, out_);
        return;
    }
  }

  void Str(const char16_t* s, std::size_t n) {
    if (!escape_) {
      Put(s, n);
      return;
    }
    std::size_t run = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char16_t c = s[i];
      char16_t e;
      switch (c) {
        case u'\\': e = u'\\'; break;
        case u'/': e = u'/'; break;
        case u'"': e = u'"'; break;
        case 8: e = u'b'; break;
        case 9: e = u't'; break;
        case 10: e = u'n'; break;
        case 13: e = u'r'; break;
        case 12: e = u'f'; break;
        default: continue;
      }
      if (i > run) Put(s + run, i - run);
      char16_t pair[2] = {u'\\', e};
      Put(pair, 2);
      run = i + 1;
    }
    if (n > run) Put(s + run, n - run);
  }

  bool pretty_;
  bool escape_;
  std::size_t capacityBytes_;
  WideString out_;
};

}  // namespace

WideString WriteJson(const JsonNode* node, bool pretty, bool escape, int bufferBytes) {
  if (!node) return {};
  Writer w(pretty, escape, bufferBytes);
  w.Write(node);
  return w.Take();
}

}  // namespace quelvo::json
