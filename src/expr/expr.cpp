#include "expr/expr.h"

#include "bound/bound.h"
#include "date/date.h"
#include "release/release.h"
#include "token/token.h"

namespace gatewise {

namespace {

using Node = Expr::Node;
using Kind = Expr::Kind;

constexpr Str EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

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

// Adds a leaf whose argument has been read, once the arguments are closed.
Expected<void> push_leaf(Vec<Node>& nodes, Node node, IterImpl& inner) {
  if (Expected<void> closed = close_arguments(inner); !closed) return closed;
  nodes.push(node);
  return Expected<void>::success();
}

// Reads what follows `keyword` from `iter`, except the arguments of `not`,
// `any` and `all`: for those it returns the frame that will read them.
// `spelled` is the identifier the keyword was read from, asked for its span
// only for an error; none for an attribute's own name, at the call site.
Expected<Option<Frame>> parse_after_keyword(Str keyword, const Ident* spelled, IterImpl& iter,
                                            Vec<Node>& nodes) {
  if (keyword == "beta") {
    nodes.push(Node{Kind::Beta});
    return Option<Frame>();
  }
  if (keyword == "stable" || keyword == "nightly") {
    const bool stable = keyword == "stable";
    const TokenTree* next = iter.peek();
    if (next == nullptr || !next->is_group(Delimiter::Parenthesis)) {
      nodes.push(Node{stable ? Kind::Stable : Kind::Nightly});
      return Option<Frame>();
    }
    Group paren = iter.next().take_group().take();
    IterImpl inner(paren.stream());
    Node node{stable ? Kind::Release : Kind::Date};
    if (stable) {
      Expected<Release> release = release::parse(paren, inner);
      if (!release) return move(release).take_error();
      node.release = *release;
    } else {
      Expected<Date> date = date::parse(paren, inner);
      if (!date) return move(date).take_error();
      node.date = *date;
    }
    if (Expected<void> leaf = push_leaf(nodes, node, inner); !leaf) return move(leaf).take_error();
    return Option<Frame>();
  }
  const bool since = keyword == "since";
  if (since || keyword == "before") {
    Expected<Group> paren = token::parse_paren(keyword, spelled, iter);
    if (!paren) return move(paren).take_error();
    IterImpl inner(paren->stream());
    Expected<Bound> bound = bound::parse(*paren, inner);
    if (!bound) return move(bound).take_error();
    Node node{since ? Kind::Since : Kind::Before};
    node.bound = *bound;
    if (Expected<void> leaf = push_leaf(nodes, node, inner); !leaf) return move(leaf).take_error();
    return Option<Frame>();
  }
  if (keyword == "not" || keyword == "any" || keyword == "all") {
    Expected<Group> paren = token::parse_paren(keyword, spelled, iter);
    if (!paren) return move(paren).take_error();
    const Kind kind = keyword == "not" ? Kind::Not : keyword == "any" ? Kind::Any : Kind::All;
    nodes.push(Node{kind});
    Frame frame;
    frame.owned = IterImpl(paren->stream());
    frame.list = kind != Kind::Not;
    frame.node = nodes.size() - 1;
    return Option<Frame>(move(frame));
  }
  return Error::new_(spelled != nullptr ? spelled->span() : Span::call_site(), EXPECTED_SELECTOR);
}

// Reads one keyword and whatever belongs to it (see parse_after_keyword).
Expected<Option<Frame>> parse_keyword(IterImpl& iter, Vec<Node>& nodes) {
  TokenTree tree = iter.next();
  const Ident* ident = tree.ident();
  if (ident == nullptr) return Error::new_(tree ? tree.span() : Span::call_site(), EXPECTED_SELECTOR);
  return parse_after_keyword(ident->text(), ident, iter, nodes);
}

// The whole grammar as a loop over an explicit stack of open argument lists.
// With `list`, reads selectors separated by commas to the end of `input`;
// otherwise exactly one selector. `opened`, when given, is the first
// selector's frame, already begun.
Expected<void> parse_nodes(IterImpl& input, bool list, Vec<Node>& nodes, Option<Frame> opened = {}) {
  Vec<Frame> frames;
  frames.push(Frame{});
  frames[0].input = &input;
  frames[0].list = list;
  if (opened) frames.push(opened.take());

  for (;;) {
    // Start one more selector in the innermost list, unless a list is at its end.
    bool closing = frames.back().list && frames.back().cursor().peek() == nullptr;
    if (!closing) {
      Expected<Option<Frame>> begun = parse_keyword(frames.back().cursor(), nodes);
      if (!begun) return move(begun).take_error();
      if (Option<Frame>& frame = *begun) {
        frames.push(frame.take());
        continue;
      }
      frames.back().arity += 1;
    }
    // A selector was completed: close every list it completes, innermost first.
    for (;;) {
      Frame& top = frames.back();
      if (!closing) {
        if (top.list) {
          if (top.cursor().peek() != nullptr) {
            if (Expected<void> comma = token::parse_punct(top.cursor(), ','); !comma) return comma;
            break;
          }
        } else if (frames.size() > 1) {
          if (Expected<void> closed = close_arguments(top.cursor()); !closed) return closed;
        }
      }
      if (frames.size() == 1) return Expected<void>::success();
      Node& node = nodes[top.node];
      node.arity = top.arity;
      node.size = static_cast<uint32_t>(nodes.size() - top.node);
      frames.truncate(frames.size() - 1);
      frames.back().arity += 1;
      closing = false;
    }
  }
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

Expected<Expr> parse(IterImpl& iter) {
  Vec<Node> nodes;
  if (Expected<void> parsed = parse_nodes(iter, false, nodes); !parsed) return move(parsed).take_error();
  return Expr(move(nodes));
}

Expected<Expr> parse_attribute(Str keyword, TokenStream args) {
  // The arguments read as one parenthesised group after the keyword, as in
  // the nested form; an attribute without arguments has none.
  IterImpl iter;
  if (!args.is_empty()) iter = IterImpl::of(Group::new_(Delimiter::Parenthesis, move(args)));
  Vec<Node> nodes;
  Expected<Option<Frame>> begun = parse_after_keyword(keyword, nullptr, iter, nodes);
  if (!begun) return move(begun).take_error();
  if (Option<Frame>& frame = *begun) {
    if (Expected<void> parsed = parse_nodes(iter, false, nodes, frame.take()); !parsed)
      return move(parsed).take_error();
  }
  if (Expected<void> end = token::parse_end(iter); !end) return move(end).take_error();
  return Expr(move(nodes));
}

Expected<Vec<Expr>> parse_comma_separated(IterImpl& iter) {
  Vec<Node> nodes;
  if (Expected<void> parsed = parse_nodes(iter, true, nodes); !parsed) return move(parsed).take_error();
  Vec<Expr> list;
  for (size_t first = 0; first < nodes.size(); first += nodes[first].size) {
    Vec<Node> one;
    one.reserve(nodes[first].size);
    for (size_t i = first; i < first + nodes[first].size; ++i) one.push(nodes[i]);
    list.push(Expr(move(one)));
  }
  return list;
}

}  // namespace expr
}  // namespace gatewise
