#include "expr/expr.h"

#include <optional>
#include <string_view>

#include "bound/bound.h"
#include "release/release.h"
#include "token/token.h"

namespace gatewise {

namespace {

using Node = Expr::Node;
using Kind = Expr::Kind;

constexpr std::string_view EXPECTED_SELECTOR =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// An argument list being read: the input itself, or the parentheses of a
// `not`, `any` or `all` whose node is nodes[node].
struct Frame {
  std::optional<IterImpl> owned;
  IterImpl* input = nullptr;
  bool list = false;
  size_t node = 0;
  uint32_t arity = 0;

  IterImpl& cursor() { return owned ? *owned : *input; }
};

// After the single argument of a keyword: one optional comma, then the end.
Expected<void> close_arguments(IterImpl& inner) {
  (void)token::parse_optional_punct(inner, ',');
  return token::parse_end(inner);
}

template <class T>
Expected<void> push_leaf(std::vector<Node>& nodes, Kind kind, Expected<T> value, IterImpl& inner,
                         T Node::*field) {
  if (!value) return std::move(value).take_error();
  if (Expected<void> closed = close_arguments(inner); !closed) return closed;
  Node node{kind};
  node.*field = *value;
  nodes.push_back(node);
  return Expected<void>::success();
}

// Reads one keyword and whatever belongs to it, except the arguments of
// `not`, `any` and `all`: for those it returns the frame that will read them.
Expected<std::optional<Frame>> parse_keyword(IterImpl& iter, std::vector<Node>& nodes) {
  std::optional<TokenTree> tree = iter.next();
  const Ident* ident = tree ? tree->ident() : nullptr;
  if (ident == nullptr) return Error::new_(tree ? tree->span() : Span::call_site(), EXPECTED_SELECTOR);
  const std::string_view keyword = ident->text();
  Expected<void> leaf = Expected<void>::success();

  if (keyword == "beta") {
    nodes.push_back(Node{Kind::Beta});
  } else if (keyword == "stable" || keyword == "nightly") {
    const bool stable = keyword == "stable";
    const TokenTree* next = iter.peek();
    if (next == nullptr || !next->is_group(Delimiter::Parenthesis)) {
      nodes.push_back(Node{stable ? Kind::Stable : Kind::Nightly});
      return std::optional<Frame>();
    }
    Group paren = *std::move(*iter.next()).take_group();
    IterImpl inner(paren.stream());
    leaf = stable ? push_leaf(nodes, Kind::Release, release::parse(std::move(paren), inner), inner,
                              &Node::release)
                  : push_leaf(nodes, Kind::Date, date::parse(std::move(paren), inner), inner, &Node::date);
  } else if (keyword == "since" || keyword == "before") {
    Expected<Group> paren = token::parse_paren(*ident, iter);
    if (!paren) return std::move(paren).take_error();
    IterImpl inner(paren->stream());
    leaf = push_leaf(nodes, keyword == "since" ? Kind::Since : Kind::Before,
                     bound::parse(std::move(paren).take(), inner), inner, &Node::bound);
  } else if (keyword == "not" || keyword == "any" || keyword == "all") {
    Expected<Group> paren = token::parse_paren(*ident, iter);
    if (!paren) return std::move(paren).take_error();
    const Kind kind = keyword == "not" ? Kind::Not : keyword == "any" ? Kind::Any : Kind::All;
    nodes.push_back(Node{kind});
    Frame frame;
    frame.owned.emplace(paren->stream());
    frame.list = kind != Kind::Not;
    frame.node = nodes.size() - 1;
    return std::optional<Frame>(std::move(frame));
  } else {
    return Error::new_(ident->span(), EXPECTED_SELECTOR);
  }
  if (!leaf) return std::move(leaf).take_error();
  return std::optional<Frame>();
}

// The whole grammar as a loop over an explicit stack of open argument lists.
// With `list`, reads selectors separated by commas to the end of `input`;
// otherwise exactly one selector.
Expected<void> parse_nodes(IterImpl& input, bool list, std::vector<Node>& nodes) {
  std::vector<Frame> frames(1);
  frames[0].input = &input;
  frames[0].list = list;

  for (;;) {
    // Start one more selector in the innermost list, unless a list is at its end.
    bool closing = frames.back().list && frames.back().cursor().peek() == nullptr;
    if (!closing) {
      Expected<std::optional<Frame>> opened = parse_keyword(frames.back().cursor(), nodes);
      if (!opened) return std::move(opened).take_error();
      if (std::optional<Frame>& frame = *opened) {
        frames.push_back(std::move(*frame));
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
      frames.pop_back();
      frames.back().arity += 1;
      closing = false;
    }
  }
}

}  // namespace

bool Expr::eval(const Version& version) const {
  // Children follow their parent, so walking backwards meets every child
  // first; each node replaces its children's values with its own.
  std::vector<bool> values;
  for (size_t index = nodes_.size(); index > 0; --index) {
    const Node* node = &nodes_[index - 1];
    bool value = false;
    switch (node->kind) {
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
        value = version.is_nightly_of(node->date);
        break;
      case Kind::Since:
        value = version.at_or_after(node->bound);
        break;
      case Kind::Before:
        value = !version.at_or_after(node->bound);
        break;
      case Kind::Release:
        value = version.is_release(node->release);
        break;
      case Kind::Not:
      case Kind::Any:
      case Kind::All: {
        const auto first = values.end() - node->arity;
        bool any = false;
        bool all = true;
        for (auto child = first; child != values.end(); ++child) {
          any = any || *child;
          all = all && *child;
        }
        values.erase(first, values.end());
        value = node->kind == Kind::Not ? !all : node->kind == Kind::Any ? any : all;
        break;
      }
    }
    values.push_back(value);
  }
  return !values.empty() && values.back();
}

namespace expr {

Expected<Expr> parse(IterImpl& iter) {
  std::vector<Node> nodes;
  if (Expected<void> parsed = parse_nodes(iter, false, nodes); !parsed) return std::move(parsed).take_error();
  return Expr(std::move(nodes));
}

Expected<std::vector<Expr>> parse_comma_separated(IterImpl& iter) {
  std::vector<Node> nodes;
  if (Expected<void> parsed = parse_nodes(iter, true, nodes); !parsed) return std::move(parsed).take_error();
  std::vector<Expr> list;
  for (size_t first = 0; first < nodes.size(); first += nodes[first].size) {
    const auto begin = nodes.begin() + static_cast<std::ptrdiff_t>(first);
    list.emplace_back(std::vector<Node>(begin, begin + nodes[first].size));
  }
  return list;
}

}  // namespace expr
}  // namespace gatewise
