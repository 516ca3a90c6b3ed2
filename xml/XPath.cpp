// The path is read and evaluated step by step, so a path of any length costs memory for
// one step only. Predicates that look into subtrees are answered from a table built once
// per step where the axis would otherwise search the same subtrees again and again.
#include "xml/XPath.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/Encoding.h"
#include "text/TextPlatform.h"
#include "xml/XmlInternal.h"

namespace quelvo {
namespace {

using xmlinternal::SameText;
using View = std::u16string_view;

// kNoAxis marks an axis name that ParseStep doesn't recognise; such a step is refused before it is
// walked.
enum Axis { kNoAxis, kChild, kDescendant, kDescendantOrSelf, kAncestor, kAncestorOrSelf, kParent, kSelf };

// The order matters: Compare accepts the range kOpEq to kOpNe and refuses the arithmetic operators
// after it, so a new comparison belongs inside that range.
enum Operator { kOpNone, kOpEq, kOpGt, kOpGe, kOpLt, kOpLe, kOpNe, kOpAdd, kOpSub, kOpMul, kOpDiv };

enum PredicateKind { kPredNone, kPredPosition, kPredAttribute, kPredChild };

// Set while a step is parsed and read by Matches, where the conditions add up: a node must pass
// each one that applies.
enum Check : unsigned {
  kCheckName = 0x1,
  kCheckChildValue = 0x2,
  kCheckPosition = 0x4,
  kCheckKind = 0x8,
  kCheckAttribute = 0x10,
  kCheckAttributeValue = 0x20,
  kCheckChildName = 0x40,
};

// One parsed step. For cursor[@name='arrow'] it holds test "cursor", testKind 6, left "name",
// right "arrow", op kOpEq and numeric false.
struct Step {
  Axis axis = kChild;
  std::u16string test;
  // A node kind to match exactly, -1 for a node of any kind, or 6 for an element whose name equals
  // test.
  int testKind = 6;
  PredicateKind predicate = kPredNone;
  // Both operands are kept without their outer apostrophes, and left also without the @ of an
  // attribute test.
  std::u16string left;
  std::u16string right;
  bool hasRight = false;
  Operator op = kOpNone;
  // True when the right operand is written without a leading apostrophe: [@w>10] compares numbers,
  // [@w>'10'] compares texts.
  bool numeric = false;
  unsigned checks = 0;
};

// Removes spaces and tabs only, so line breaks remain part of the text.
View Trim(View v) {
  while (!v.empty() && (v.front() == u' ' || v.front() == u'\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == u' ' || v.back() == u'\t')) v.remove_suffix(1);
  return v;
}

View StripApostrophes(View v) {
  while (!v.empty() && v.front() == u'\'') v.remove_prefix(1);
  while (!v.empty() && v.back() == u'\'') v.remove_suffix(1);
  return v;
}

// Folds only A to Z, so the result doesn't depend on the locale.
bool EqualsNoCaseAscii(View a, View b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool IsLast(View v) { return EqualsNoCaseAscii(v, u"last()"); }

// Empty text is not a number, which keeps a predicate with an empty left operand from being taken
// for a position.
bool AllDigits(View v) {
  if (v.empty()) return false;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// StrToIntW: an optional minus sign and decimal digits; 0 without digits.
std::int64_t ReadInt(View v) {
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && v[i] == u'-') negative = true, ++i;
  std::int64_t n = 0;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    // Digits stop being added once n reaches 2^40, so n stays below about 1.1e13 and the
    // multiplication can't overflow 64 bits.
    if (n < (std::int64_t(1) << 40)) n = n * 10 + (v[i] - u'0');
  }
  // Keeps the low 32 bits as a signed value: 4294967297 becomes 1.
  n = static_cast<std::int32_t>(static_cast<std::uint32_t>(n));  // the 32-bit result
  return negative ? -n : n;
}

// The first operator of the predicate outside apostrophe literals: its position, length
// and code.
bool FindOperator(View p, std::size_t& at, std::size_t& length, Operator& op) {
  bool literal = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char16_t c = p[i];
    if (c == u'\'') {
      literal = !literal;
      continue;
    }
    if (literal) continue;
    // Zero stands for "no next character", so an operator at the very end can be examined without
    // reading past the view.
    char16_t d = i + 1 < p.size() ? p[i + 1] : 0;
    // Set before the character is known to be an operator, so at and length mean something only
    // when the function returns true.
    at = i;
    length = 1;
    switch (c) {
      case u'!':
        if (d == u'=') {
          length = 2, op = kOpNe;
          return true;
        }
        break;
      case u'<':
        if (d == u'=') length = 2, op = kOpLe; else op = kOpLt;
        return true;
      case u'>':
        if (d == u'=') length = 2, op = kOpGe; else op = kOpGt;
        return true;
      case u'=': op = kOpEq; return true;
      case u'+': op = kOpAdd; return true;
      case u'-': op = kOpSub; return true;
      case u'*': op = kOpMul; return true;
      case u' ':
        // The spaces on both sides are required, so a name that merely contains "div" isn't split.
        // They count in the length: "last() div 2" gives at 6 and length 5, leaving "last()" and
        // "2".
        if (p.substr(i).starts_with(u" div ")) {
          length = 5, op = kOpDiv;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Splits the text at its first operator, then classifies it by the left operand: digits or last()
// make a position, a leading @ an attribute test, and the rest a child-element test. "last()-1"
// becomes a position with left "last()", op kOpSub and right "1".
bool ParsePredicate(View p, Step& step) {
  std::size_t at = 0, length = 0;
  Operator op = kOpNone;
  View left = p, right;
  if (FindOperator(p, at, length, op)) {
    left = p.substr(0, at);
    right = p.substr(at + length);
    step.op = op;
    step.hasRight = true;
  }
  // Trimming comes before the apostrophes are removed, so spaces inside a literal survive: = ' b '
  // compares with " b ".
  left = Trim(left);
  right = Trim(right);
  // An operator needs a right operand, and a predicate needs something to test.
  if (step.hasRight && right.empty()) return false;
  // Must be decided while the apostrophes are still there. The emptiness test above also sees
  // them, so [@a=''] is accepted and compares with empty text.
  step.numeric = step.hasRight && !right.starts_with(u'\'');
  left = StripApostrophes(left);
  right = StripApostrophes(right);
  if (!step.hasRight && left.empty()) return false;
  step.left.assign(left);
  step.right.assign(right);
  if (AllDigits(left) || IsLast(left)) {
    step.predicate = kPredPosition;
    step.checks |= kCheckPosition;
  } else if (left.starts_with(u'@')) {
    step.predicate = kPredAttribute;
    step.left.erase(0, 1);
    step.checks |= kCheckAttribute;
    if (step.hasRight) step.checks |= kCheckAttributeValue;
  } else {
    step.predicate = kPredChild;
    // With an empty left operand, as in [='x'], only the value check is set; no element is then
    // looked up, and the step matches nothing.
    if (!left.empty()) step.checks |= kCheckChildName;
    if (step.hasRight) step.checks |= kCheckChildValue;
  }
  return true;
}

// The end of the bracket that opens at open (its ']'), or npos.
std::size_t CloseOf(View s, std::size_t open) {
  // A bracket inside apostrophes doesn't close the predicate, as in [@t='a]b'].
  bool literal = false;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == u'\'') literal = !literal;
    else if (!literal && s[i] == u']') return i;
  }
  return View::npos;
}

// Fills step from text such as "child::item[2]". An axis written in the step replaces defaultAxis,
// even the descendant axis that a preceding "//" supplied. False means malformed, and ends the
// whole selection.
bool ParseStep(View s, Axis defaultAxis, Step& step) {
  std::size_t bracket = s.find(u'[');
  View head = s.substr(0, bracket);
  step.axis = defaultAxis;
  // Only the part before the bracket is searched, so "::" inside a predicate is left alone.
  if (std::size_t colons = head.find(u"::"); colons != View::npos) {
    static const struct {
      const char16_t* name;
      Axis axis;
    } kAxes[] = {{u"ancestor", kAncestor}, {u"ancestor-or-self", kAncestorOrSelf}, {u"child", kChild},
                 {u"descendant", kDescendant}, {u"descendant-or-self", kDescendantOrSelf},
                 {u"parent", kParent}, {u"self", kSelf}};
    View name = head.substr(0, colons);
    // Reset so that a name missing from the table can be told from a match; names are compared
    // exactly, including case.
    step.axis = kNoAxis;
    for (const auto& a : kAxes) {
      if (name == a.name) step.axis = a.axis;
    }
    if (step.axis == kNoAxis) return false;
    head.remove_prefix(colons + 2);
  }
  View test = Trim(head);
  step.test.assign(test);
  if (test == u"node()") step.testKind = -1;
  else if (test == u"*") step.testKind = kXmlElement;
  else if (test == u"text()") step.testKind = kXmlText;
  else if (test == u"cdata()") step.testKind = kXmlCData;
  else if (test == u"comment()") step.testKind = kXmlComment;
  else if (test == u"pi()") step.testKind = kXmlProcessingInstruction;
  else step.testKind = 6;
  step.checks = kCheckKind | (step.testKind == 6 ? unsigned(kCheckName) : 0u);
  if (bracket == View::npos) return true;
  std::size_t close = CloseOf(s, bracket);
  if (close == View::npos) return false;
  if (!ParsePredicate(s.substr(bracket + 1, close - bracket - 1), step)) return false;
  // Further predicates of the step are not conditions of their own; anything else after
  // the predicate is malformed.
  for (std::size_t i = close + 1; i < s.size();) {
    if (s[i] == u' ') {
      ++i;
      continue;
    }
    if (s[i] != u'[') return false;
    std::size_t next = CloseOf(s, i);
    if (next == View::npos) return false;
    i = next + 1;
  }
  return true;
}

// Null is read as empty text.
double ToNumber(const char16_t* text) { return TextToDouble(WideToAnsi(text ? text : u"")); }

// value compared with the right operand: as texts, or as numbers (rightNumber is the
// right operand's number).
bool Compare(const char16_t* value, const std::u16string& right, double rightNumber, Operator op, bool numeric) {
  // Arithmetic yields no truth value, so a test such as [@a+1] fails for every node.
  if (op < kOpEq || op > kOpNe) return false;
  if (!value) value = u"";
  if (!numeric) {
    int r = textplatform::Compare(value, right.c_str());
    switch (op) {
      case kOpEq: return r == 0;
      case kOpNe: return r != 0;
      case kOpLt: return r < 0;
      case kOpLe: return r <= 0;
      case kOpGt: return r > 0;
      case kOpGe: return r >= 0;
      default: return false;
    }
  }
  double d = ToNumber(value) - rightNumber;
  // NaN comes from an operand that is not a number or from subtracting equal infinities; such
  // values count only as unequal.
  if (std::isnan(d)) return op == kOpNe;
  // Differences up to this size count as equal, and < and > must exceed it: 0.30000001 against 0.3
  // satisfies =, <= and >=, but not < or >.
  constexpr double kTolerance = 1e-7;
  switch (op) {
    case kOpEq: return std::fabs(d) <= kTolerance;
    case kOpNe: return !(std::fabs(d) <= kTolerance);
    case kOpLt: return d < -kTolerance;
    case kOpLe: return d <= kTolerance;
    case kOpGt: return d > kTolerance;
    case kOpGe: return d >= -kTolerance;
    default: return false;
  }
}

}  // namespace

// Goes down to the first child if there is one, otherwise climbs until a node has a later sibling.
// Climbing ends at scope, so the walk doesn't leave its subtree. With scope S holding A and C, and
// A holding B, the order from S is A, B, C, null.
XmlNode* NextInScope(XmlNode* n, const XmlNode* scope) {
  if (n->firstChild) return n->firstChild;
  while (n != scope) {
    XmlNode* p = n->parent;
    if (!p) return nullptr;
    // Sibling lists are circular: the last child's next is the parent's first child, which here
    // means there is no later sibling.
    if (n->next != p->firstChild) return n->next;
    n = p;
  }
  return nullptr;
}

namespace {

// Tests nodes against one step during one walk. It keeps a reference to the step, which must
// outlive it, and caches child counts and subtree answers, so the tree must not change meanwhile.
class Matcher {
 public:
  explicit Matcher(const Step& step) : step_(step) {
    // Converted once here rather than for each node compared.
    if (step.numeric) rightNumber_ = ToNumber(step.right.c_str());
    // Without last() the position is the same for every node, so [2*3] is worked out once as 6.
    // Passing a null node is fine because Operand looks at the node only for last().
    if (step.predicate == kPredPosition && !IsLast(step.left) && !(step.hasRight && IsLast(step.right))) {
      constant_ = true;
      valid_ = Position(nullptr, constantValue_);
    }
  }

  // Subtree queries (child-element predicates) are answered from a table over scope.
  void UseTable(XmlNode* scope) { tableScope_ = scope; }

  // index is the 0-based place of n among all nodes visited on the axis, including those that
  // failed. Among children b, a, a, the step a[1] selects the first a, and a[0] selects nothing.
  bool Matches(XmlNode* n, std::int64_t index) {
    const unsigned checks = step_.checks;
    if (step_.testKind == 6) {
      if (n->kind != kXmlElement) return false;
    } else if (step_.testKind != -1 && n->kind != step_.testKind) {
      return false;
    }
    if ((checks & kCheckName) && !SameText(n->name, step_.test.data(), step_.test.size())) return false;
    if (checks & kCheckPosition) {
      std::int64_t value = constantValue_;
      bool valid = valid_;
      // last() depends on the node's parent, which can change from node to node along an axis.
      if (!constant_) valid = Position(n, value);
      if (!valid || value != index) return false;
    }
    if (checks & kCheckAttribute) {
      XmlAttribute* found = nullptr;
      // The attribute list is circular too, so the loop ends on returning to its first entry.
      if (XmlAttribute* a = n->firstAttribute) {
        do {
          if (SameText(a->name, step_.left.data(), step_.left.size())) {
            found = a;
            break;
          }
          a = a->next;
        } while (a != n->firstAttribute);
      }
      if (!found) return false;
      if ((checks & kCheckAttributeValue) && !Compare(found->value, step_.right, rightNumber_, step_.op, step_.numeric)) {
        return false;
      }
    }
    if (checks & (kCheckChildName | kCheckChildValue)) {
      XmlNode* first = FirstNamedDescendant(n);
      // When no descendant has the wanted name, the node's own name can still satisfy the test; a
      // comparison, below, needs a descendant.
      if ((checks & kCheckChildName) && !first && !SameText(n->name, step_.left.data(), step_.left.size())) {
        return false;
      }
      if (checks & kCheckChildValue) {
        if (!first) return false;
        const char16_t* text = NodeText(first);
        if (step_.right == step_.left) {
          // The element's own name stands for its text.
          if (!Compare(text, std::u16string(text), ToNumber(text), step_.op, step_.numeric)) return false;
        } else if (!Compare(text, step_.right, rightNumber_, step_.op, step_.numeric)) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // last() becomes the child count of n's parent minus one, the 0-based index of the last sibling,
  // whichever axis is walked.
  std::int64_t Operand(XmlNode* n, const std::u16string& v) {
    if (!IsLast(v)) return ReadInt(v);
    XmlNode* p = n ? n->parent : nullptr;
    // A node without a parent has no siblings to count; -1 by itself equals no index.
    if (!p) return -1;
    // The count is kept per parent, so a walk over many siblings goes round their list once.
    auto [it, fresh] = counts_.try_emplace(p, 0);
    if (fresh) {
      std::int64_t count = 0;
      if (XmlNode* c = p->firstChild) {
        do {
          ++count;
          c = c->next;
        } while (c != p->firstChild);
      }
      it->second = count;
    }
    return it->second - 1;
  }

  bool Position(XmlNode* n, std::int64_t& value) {
    std::int64_t a = Operand(n, step_.left);
    if (!step_.hasRight) {
      value = a;
      return true;
    }
    std::int64_t b = Operand(n, step_.right);
    switch (step_.op) {
      case kOpAdd: value = a + b; return true;
      case kOpSub: value = a - b; return true;
      case kOpMul: value = a * b; return true;
      case kOpDiv:
        // Division by zero makes the position invalid, and the node doesn't match.
        if (b == 0) return false;
        // The quotient is cut towards zero: with six children, last() div 2 is 5 / 2, giving 2.
        value = static_cast<std::int64_t>(std::trunc(static_cast<double>(a) / static_cast<double>(b)));
        return true;
      default: value = a; return true;
    }
  }

  bool IsWanted(const XmlNode* c) const {
    return c->kind == kXmlElement && SameText(c->name, step_.left.data(), step_.left.size());
  }

  // The first element named like the left operand among n's descendants, pre-order.
  XmlNode* FirstNamedDescendant(XmlNode* n) {
    if (step_.left.empty()) return nullptr;
    // Without a table the subtree is searched directly. That suits the child axis, where the
    // subtrees of different children don't overlap.
    if (!tableScope_) {
      for (XmlNode* d = NextInScope(n, n); d; d = NextInScope(d, n)) {
        if (IsWanted(d)) return d;
      }
      return nullptr;
    }
    // Built on the first query, so a step whose nodes all fail earlier tests doesn't pay for it.
    if (!tableBuilt_) BuildTable();
    // A missing entry means no such descendant, which holds only for nodes inside tableScope_;
    // Walk picks the scope accordingly.
    auto it = firstNamed_.find(n);
    return it == firstNamed_.end() ? nullptr : it->second;
  }

  // Records, for each node in the scope that has one, its first wanted descendant. Pre-order is
  // processed backwards, so the children's entries are complete before their parent is reached,
  // and no recursion is needed.
  void BuildTable() {
    tableBuilt_ = true;
    std::vector<XmlNode*> order;
    for (XmlNode* d = tableScope_; d; d = NextInScope(d, tableScope_)) order.push_back(d);
    for (std::size_t k = order.size(); k-- > 0;) {
      XmlNode* n = order[k];
      XmlNode* c = n->firstChild;
      if (!c) continue;
      do {
        // A child precedes its own subtree in pre-order, and its subtree precedes the next
        // sibling. If a holds b and x2, and b holds x1, then b's entry x1 also becomes a's.
        if (IsWanted(c)) {
          firstNamed_[n] = c;
          break;
        }
        auto it = firstNamed_.find(c);
        if (it != firstNamed_.end()) {
          firstNamed_[n] = it->second;
          break;
        }
        c = c->next;
      } while (c != n->firstChild);
    }
  }

  const Step& step_;
  double rightNumber_ = 0;
  bool constant_ = false;
  bool valid_ = false;
  std::int64_t constantValue_ = 0;
  std::unordered_map<const XmlNode*, std::int64_t> counts_;
  XmlNode* tableScope_ = nullptr;
  bool tableBuilt_ = false;
  std::unordered_map<const XmlNode*, XmlNode*> firstNamed_;
};

// Returns the first node along the axis that matches, or null. The index rises for each node
// visited, matching or not, since positions count along the axis.
XmlNode* Walk(XmlNode* from, const Step& step) {
  Matcher m(step);
  bool subtreeQueries = (step.checks & (kCheckChildName | kCheckChildValue)) != 0;
  std::int64_t index = 0;
  switch (step.axis) {
    case kChild: {
      XmlNode* c = from->firstChild;
      if (!c) return nullptr;
      do {
        if (m.Matches(c, index++)) return c;
        c = c->next;
      } while (c != from->firstChild);
      return nullptr;
    }
    case kDescendant:
    case kDescendantOrSelf: {
      // Nested nodes would otherwise search the same subtrees repeatedly; from covers every node
      // this walk can test, itself included.
      if (subtreeQueries) m.UseTable(from);
      XmlNode* d = step.axis == kDescendant ? NextInScope(from, from) : from;
      for (; d; d = NextInScope(d, from)) {
        if (m.Matches(d, index++)) return d;
      }
      return nullptr;
    }
    case kAncestor:
    case kAncestorOrSelf: {
      // Each ancestor's subtree contains the previous one, so a single table over the topmost node
      // serves them all.
      if (subtreeQueries) {
        XmlNode* top = from;
        while (top->parent) top = top->parent;
        m.UseTable(top);
      }
      // Nearest first: ancestor::*[0] is the parent.
      for (XmlNode* a = step.axis == kAncestor ? from->parent : from; a; a = a->parent) {
        if (m.Matches(a, index++)) return a;
      }
      return nullptr;
    }
    case kParent:
      // The only candidate has index 0, so a constant position other than 0 fails here and on the
      // self axis.
      return (from->parent && m.Matches(from->parent, 0)) ? from->parent : nullptr;
    case kSelf:
      return m.Matches(from, 0) ? from : nullptr;
    default:
      return nullptr;
  }
}

// The end of the step that begins at pos: the next '/' outside brackets and literals.
std::size_t StepEnd(View path, std::size_t pos) {
  int depth = 0;
  bool literal = false;
  for (std::size_t i = pos; i < path.size(); ++i) {
    char16_t c = path[i];
    // Apostrophes count only inside brackets. In "a[b='x/y']/c" the first slash is skipped and the
    // step ends at index 10.
    if (depth > 0 && c == u'\'') literal = !literal;
    if (literal) continue;
    if (c == u'[') ++depth;
    else if (c == u']' && depth > 0) --depth;
    else if (c == u'/' && depth == 0) return i;
  }
  return path.size();
}

}  // namespace

XmlNode* SelectNode(XmlNode* context, std::u16string_view path) {
  if (!context) return nullptr;
  if (std::size_t zero = path.find(u'\0'); zero != View::npos) path = path.substr(0, zero);
  if (path.empty()) return nullptr;
  XmlNode* current = context;
  std::size_t pos = 0;
  Axis axis = kChild;
  // A leading slash starts from the topmost node, wherever context lies in the tree.
  if (path[0] == u'/') {
    while (current->parent) current = current->parent;
    pos = 1;
    if (pos < path.size() && path[pos] == u'/') {
      axis = kDescendant;
      ++pos;
    }
    // "/" alone selects the topmost node; "//" alone has no step to apply and selects nothing.
    if (pos == path.size()) return axis == kChild ? current : nullptr;
  }
  for (;;) {
    std::size_t end = StepEnd(path, pos);
    Step step;
    if (!ParseStep(path.substr(pos, end - pos), axis, step)) return nullptr;
    // The match becomes the context of the next step, and a step without a match ends the
    // selection.
    current = Walk(current, step);
    if (!current) return nullptr;
    if (end == path.size()) return current;
    pos = end + 1;
    axis = kChild;
    // The second slash of "a//b" makes the next step search all descendants instead of the
    // children.
    if (pos < path.size() && path[pos] == u'/') {
      axis = kDescendant;
      ++pos;
    }
    // A path that ends in a slash, such as "a/", lacks its last step and selects nothing.
    if (pos == path.size()) return nullptr;
  }
}

XmlNode* SelectNode(XmlNode* context, TextView path) {
  // The converted text is a temporary that lives until the call returns, long enough because steps
  // copy the text they keep and the result points into the tree.
  return SelectNode(context, std::u16string_view(AnsiToWide(path)));
}

}  // namespace quelvo
