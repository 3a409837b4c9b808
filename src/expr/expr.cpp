#include "expr/expr.h"

#include "bound/bound.h"
#include "date/date.h"
#include "release/release.h"
#include "token/token.h"

namespace gatewise {

namespace {

using Node = Expr::Node;
using Kind = Expr::Kind;

// "expected one of `stable`, ..., `all`," from the list of keywords; the
// message is that text without its last comma.
constexpr char EXPECTED_KEYWORDS[] = "expected one of"
#define GATEWISE_KEYWORD(name) " `" #name "`,"
#include "expr/keywords.def"
#undef GATEWISE_KEYWORD
    ;
constexpr Str EXPECTED_SELECTOR(EXPECTED_KEYWORDS, sizeof(EXPECTED_KEYWORDS) - 2);

// The messages made from the keywords fit a Text, however the list grows.
constexpr size_t longest_keyword() {
  size_t longest = 0;
  for (Str keyword : expr::KEYWORDS) longest = keyword.len > longest ? keyword.len : longest;
  return longest;
}
static_assert(EXPECTED_SELECTOR.len <= Text::CAPACITY, "the list of keywords fits a message");
static_assert(token::EXPECTED_PAREN_AFTER.len + longest_keyword() + 1 <= Text::CAPACITY,
              "each keyword fits parse_paren's message");

static_assert(static_cast<size_t>(Kind::Release) == expr::KEYWORD_COUNT,
              "Kind begins with one kind for each keyword of expr/keywords.def");

// The kind of selector `keyword` begins, if it is one of the keywords.
Option<Kind> kind_of(Str keyword) {
  for (size_t index = 0; index < expr::KEYWORD_COUNT; ++index) {
    if (expr::KEYWORDS[index] == keyword) return static_cast<Kind>(index);
  }
  return {};
}

// An argument list being read: the input itself, or the parentheses of a
// `not`, `any` or `all` whose node is nodes[node].
struct Frame {
  IterImpl owned;
  IterImpl* input = nullptr;  // when reading the input rather than `owned`
  bool list = false;
  size_t node = 0;
  uint32_t arity = 0;

  IterImpl& cursor() { return input != nullptr ? *input : owned; }
};

// After the single argument of a keyword: one optional comma, then the end.
Expected<void> close_arguments(IterImpl& inner) {
  (void)token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

// Reads the argument of a leaf of `kind` (Release, Date, Since or Before)
// from `args`, then their end.
Expected<void> parse_argument(Kind kind, token::Arguments& args, Vec<Node>& nodes) {
  Node node{kind};
  if (kind == Kind::Release) {
    Expected<Release> release = release::parse(args);
    if (!release) return move(release).take_error();
    node.release = *release;
  } else if (kind == Kind::Date) {
    Expected<Date> date = date::parse(args);
    if (!date) return move(date).take_error();
    node.date = *date;
  } else {
    Expected<Bound> bound = bound::parse(args);
    if (!bound) return move(bound).take_error();
    node.bound = *bound;
  }
  if (Expected<void> closed = args.close(); !closed) return closed;
  nodes.push(node);
  return Expected<void>::success();
}

// Reads what follows the keyword of a leaf, any kind but Not, Any and All.
// `spelled` is the identifier the keyword was read from, asked for its span
// only for an error. An attribute's own name has none, and its arguments
// are the rest of `iter` itself, without their parentheses (`bare`): what
// an error about the parentheses would point at is then the call site.
Expected<void> parse_leaf(Kind kind, Str keyword, const Token* spelled, IterImpl& iter, bool bare,
                          Vec<Node>& nodes) {
  if (kind == Kind::Beta) {
    // It takes no arguments.
    if (bare && iter.peek_read_tree() != nullptr) return Error::new_(Span::call_site(), "unexpected token");
    nodes.push(Node{kind});
    return Expected<void>::success();
  }
  // `stable` and `nightly` stand alone, or take a release or a date.
  const bool optional = kind == Kind::Stable || kind == Kind::Nightly;
  const Kind argument = kind == Kind::Stable ? Kind::Release : kind == Kind::Nightly ? Kind::Date : kind;
  if (bare) {
    if (iter.peek_read_tree() == nullptr) {
      if (!optional) return token::expected_paren_after(keyword, Span::call_site());
      nodes.push(Node{kind});
      return Expected<void>::success();
    }
    token::Arguments args(iter, Span());
    return parse_argument(argument, args, nodes);
  }
  if (optional) {
    const Token* next = iter.peek_read();
    if (next == nullptr || !next->is_group(Delimiter::Parenthesis)) {
      nodes.push(Node{kind});
      return Expected<void>::success();
    }
  }
  Expected<Token> paren = token::parse_paren(keyword, spelled, iter);
  if (!paren) return move(paren).take_error();
  const Span paren_span = paren->span();
  IterImpl inner(move(*paren).take_contents());
  token::Arguments args(inner, paren_span);
  return parse_argument(argument, args, nodes);
}

// The whole grammar as a loop over an explicit stack of open argument lists:
// reads exactly one selector from `input`. `keyword`, when given, is its
// first keyword, not read from `input`: an attribute's own name, whose
// arguments are then the whole of `input`.
Expected<Expr> parse_selector(IterImpl& input, Option<Str> keyword) {
  Vec<Node> nodes;
  Vec<Frame> frames;
  frames.push(Frame{});
  frames[0].input = &input;

  for (;;) {
    // Start one more selector in the innermost list, unless a list is at its end.
    bool closing = frames.back().list && frames.back().cursor().peek_read() == nullptr;
    if (!closing) {
      IterImpl& iter = frames.back().cursor();
      Token tree;
      const Token* spelled = nullptr;
      Str text;
      const bool bare = static_cast<bool>(keyword);
      if (bare) {
        text = keyword.take();
      } else {
        tree = iter.read();
        if (!tree.is_ident()) return Error::new_(tree.span(), EXPECTED_SELECTOR);
        spelled = &tree;
        text = spelled->text();
      }
      const Option<Kind> kind = kind_of(text);
      if (!kind)
        return Error::new_(spelled != nullptr ? spelled->span() : Span::call_site(), EXPECTED_SELECTOR);
      if (*kind == Kind::Not || *kind == Kind::Any || *kind == Kind::All) {
        Frame frame;
        if (bare) {
          if (iter.peek_read_tree() == nullptr) return token::expected_paren_after(text, Span::call_site());
          frame.input = &input;
        } else {
          Expected<Token> paren = token::parse_paren(text, spelled, iter);
          if (!paren) return move(paren).take_error();
          frame.owned = IterImpl(move(*paren).take_contents());
        }
        nodes.push(Node{*kind});
        frame.list = *kind != Kind::Not;
        frame.node = nodes.size() - 1;
        frames.push(move(frame));
        continue;
      }
      if (Expected<void> leaf = parse_leaf(*kind, text, spelled, iter, bare, nodes); !leaf)
        return move(leaf).take_error();
      frames.back().arity += 1;
    }
    // A selector was completed: close every list it completes, innermost first.
    for (;;) {
      Frame& top = frames.back();
      if (!closing) {
        if (top.list) {
          if (top.cursor().peek_read() != nullptr) {
            if (Expected<void> comma = token::parse_punct(top.cursor(), ','); !comma)
              return move(comma).take_error();
            break;
          }
        } else if (frames.size() > 1) {
          if (Expected<void> closed = close_arguments(top.cursor()); !closed)
            return move(closed).take_error();
        }
      }
      if (frames.size() == 1) return Expr(move(nodes));
      Node& node = nodes[top.node];
      node.arity = top.arity;
      node.size = static_cast<uint32_t>(nodes.size() - top.node);
      frames.truncate(frames.size() - 1);
      frames.back().arity += 1;
      closing = false;
    }
  }
}

// One selector, then the end of `iter`.
Expected<Expr> parse_to_end(IterImpl& iter, Option<Str> keyword) {
  Expected<Expr> selector = parse_selector(iter, keyword);
  if (!selector) return selector;
  if (Expected<void> end = token::parse_end(iter); !end) return move(end).take_error();
  return selector;
}

}  // namespace

bool Expr::eval(const Version& version) const {
  // Children follow their parent, so walking backwards meets every child
  // first; each node replaces its children's values with its own.
  Vec<bool> values;
  for (size_t index = nodes_.size(); index > 0; --index) {
    const Node& node = nodes_[index - 1];
    bool value = false;
    switch (node.kind) {
      case Kind::Stable:
        value = version.channel.kind == Channel::Kind::Stable;
        break;
      case Kind::Beta:
        value = version.channel.kind == Channel::Kind::Beta;
        break;
      case Kind::Nightly:
        value = version.channel.kind == Channel::Kind::Nightly || version.channel.kind == Channel::Kind::Dev;
        break;
      case Kind::Date:
        value = version.is_nightly_of(node.date);
        break;
      case Kind::Since:
        value = version.at_or_after(node.bound);
        break;
      case Kind::Before:
        value = !version.at_or_after(node.bound);
        break;
      case Kind::Release:
        value = version.is_release(node.release);
        break;
      case Kind::Not:
      case Kind::Any:
      case Kind::All: {
        const size_t first = values.size() - node.arity;
        bool any = false;
        bool all = true;
        for (size_t child = first; child < values.size(); ++child) {
          any = any || values[child];
          all = all && values[child];
        }
        values.truncate(first);
        value = node.kind == Kind::Not ? !all : node.kind == Kind::Any ? any : all;
        break;
      }
    }
    values.push(value);
  }
  return !values.empty() && values.back();
}

namespace expr {

Expected<Expr> parse(IterImpl& iter) { return parse_selector(iter, {}); }

Expected<Expr> parse_whole(TokenStream input) {
  IterImpl iter = iter::new_(move(input));
  return parse_to_end(iter, {});
}

Expected<Expr> parse_attribute(Str keyword, TokenStream args) {
  // The arguments read as those in the keyword's parentheses in the nested
  // form, straight from the attribute's stream: no group is made around them.
  IterImpl iter = iter::new_(move(args));
  return parse_to_end(iter, keyword);
}

}  // namespace expr
}  // namespace gatewise
