#include "msrv/msrv.h"

#include "number/number.h"

namespace gatewise::msrv {

namespace {

using Node = Expr::Node;
using Kind = Expr::Kind;

// A release as a point on the line of releases: 1.minor.patch.
struct Point {
  uint32_t minor = 0;
  uint32_t patch = 0;
  friend constexpr bool operator<(Point a, Point b) noexcept {
    return a.minor != b.minor ? a.minor < b.minor : a.patch < b.patch;
  }
};

// `1.63` is 1.63.0, the first compiler of that release.
Point first_of(const Release& release) { return {release.minor, release.patch ? *release.patch : 0u}; }

// The releases where a selector's value may change on a stable or beta
// compiler: between two of them, every atom, so the selector, keeps its value.
void add_points(const Node& node, Vec<Point>& points) {
  if ((node.kind == Kind::Since || node.kind == Kind::Before) && node.bound.kind == Bound::Kind::Release) {
    points.push(first_of(node.bound.release));
  } else if (node.kind == Kind::Release) {
    const Point first = first_of(node.release);
    points.push(first);
    points.push(node.release.patch ? Point{first.minor, first.patch + 1} : Point{first.minor + 1, 0});
  }
}

// Three values, for a selector read without knowing the compiler.
enum class Tri : uint8_t { False, True, Unknown };

Tri negate(Tri value) { return value == Tri::Unknown ? value : value == Tri::True ? Tri::False : Tri::True; }

// The value of a release atom on every compiler from `floor` on, if that
// alone decides it.
Tri atom_from(const Node& node, Point floor) {
  switch (node.kind) {
    case Kind::Since:
    case Kind::Before:
      if (node.bound.kind != Bound::Kind::Release || floor < first_of(node.bound.release))
        return Tri::Unknown;
      return node.kind == Kind::Since ? Tri::True : Tri::False;
    case Kind::Release: {
      // The last compiler it matches is older than the floor.
      const Point first = first_of(node.release);
      const bool older = node.release.patch ? first < floor : first.minor < floor.minor;
      return older ? Tri::False : Tri::Unknown;
    }
    default:
      return Tri::Unknown;
  }
}

void append(LongText& out, Str text) {
  for (char c : text) out.push(c);
}

void append_release(LongText& out, const Release& release) {
  Text text;
  text.append("1.").append_number(release.minor);
  if (release.patch) text.append('.').append_number(*release.patch);
  append(out, text.view());
}

}  // namespace

Option<Release> parse_rust_version(Str text) {
  // The fields between the dots: `1`, the minor, then maybe the patch.
  Option<uint16_t> fields[3];
  size_t count = 0;
  size_t begin = 0;
  for (size_t at = 0; at <= text.len; ++at) {
    if (at < text.len && text[at] != '.') continue;
    const Str field(text.ptr + begin, at - begin);
    if (count == 3 || field.empty() || field[0] == '+') return {};
    Option<uint64_t> value = number::read(field, UINT16_MAX);
    if (!value) return {};
    fields[count++] = static_cast<uint16_t>(*value);
    begin = at + 1;
  }
  if (*fields[0] != 1) return {};
  Release release{count > 1 ? *fields[1] : uint16_t{0}, {}};
  if (count == 3) release.patch = *fields[2];
  return release;
}

Oldest oldest(const Expr& selector, const Release& floor) {
  // The value is constant between the points, so the first release from
  // `floor` on where it holds is `floor` or one of the points after it.
  const Point start = first_of(floor);
  Vec<Point> points;
  points.push(start);
  for (const Node& node : selector.nodes()) add_points(node, points);
  Oldest found;
  for (const Point point : points) {
    if (point < start || point.minor > UINT16_MAX || point.patch > UINT16_MAX) continue;
    if (found.kind != Oldest::Kind::Never && !(point < Point{found.minor, found.patch})) continue;
    const auto minor = static_cast<uint16_t>(point.minor);
    const auto patch = static_cast<uint16_t>(point.patch);
    const bool holds = selector.eval(Version{minor, patch, {Channel::Kind::Stable, {}}}) ||
                       selector.eval(Version{minor, patch, {Channel::Kind::Beta, {}}});
    if (holds) found = {Oldest::Kind::Release, minor, patch};
  }
  if (found.kind == Oldest::Kind::Release && !(start < Point{found.minor, found.patch}))
    found.kind = Oldest::Kind::Any;
  return found;
}

Marking marking(const Expr& selector, const CrateInfo& crate, const Version& compiler) {
  Marking allow;
  if (!crate.msrv || compiler.minor < LINT_MINOR) return allow;
  const Oldest found = oldest(selector, crate.rust_version ? *crate.rust_version : Release{});
  if (found.kind == Oldest::Kind::Never) return allow;
  if (found.kind == Oldest::Kind::Any) return {Marking::Kind::Nothing, {}};
  Marking msrv{Marking::Kind::Msrv, {}};
  msrv.release.append("1.").append_number(found.minor);
  if (found.patch != 0) msrv.release.append('.').append_number(found.patch);
  return msrv;
}

Expr chosen_when(const Vec<Expr>& earlier, const Expr* arm) {
  Vec<Node> nodes;
  Node all{Kind::All};
  all.arity = static_cast<uint32_t>(earlier.size() + (arm != nullptr ? 1 : 0));
  nodes.push(all);
  for (const Expr& failed : earlier) {
    Node negated{Kind::Not};
    negated.arity = 1;
    negated.size = static_cast<uint32_t>(failed.nodes().size() + 1);
    nodes.push(negated);
    for (const Node& node : failed.nodes()) nodes.push(node);
  }
  if (arm != nullptr)
    for (const Node& node : arm->nodes()) nodes.push(node);
  nodes[0].size = static_cast<uint32_t>(nodes.size());
  return Expr(move(nodes));
}

Option<bool> decided(const Expr& selector, const Release& rust_version) {
  // As Expr::eval, backwards over the flat tree, with two values a node: the
  // value from rust_version on, and the value without it.
  struct Pair {
    Tri from_floor = Tri::Unknown;
    Tri alone = Tri::Unknown;
  };
  const Point floor = first_of(rust_version);
  Vec<Pair> values;
  const Vec<Node>& nodes = selector.nodes();
  for (size_t index = nodes.size(); index > 0; --index) {
    const Node& node = nodes[index - 1];
    Pair value;
    if (node.kind == Kind::Not || node.kind == Kind::Any || node.kind == Kind::All) {
      const size_t first = values.size() - node.arity;
      // All: false wins, then unknown; Any the same with true; Not negates.
      const Tri wins = node.kind == Kind::Any ? Tri::True : Tri::False;
      const Tri otherwise = node.kind == Kind::Any ? Tri::False : Tri::True;
      Tri combined[2] = {otherwise, otherwise};
      for (size_t child = first; child < values.size(); ++child) {
        const Tri parts[2] = {values[child].from_floor, values[child].alone};
        for (size_t part = 0; part < 2; ++part) {
          if (combined[part] == wins || parts[part] == wins) {
            combined[part] = wins;
          } else if (parts[part] == Tri::Unknown) {
            combined[part] = Tri::Unknown;
          }
        }
      }
      values.truncate(first);
      value = {combined[0], combined[1]};
      if (node.kind == Kind::Not) value = {negate(value.from_floor), negate(value.alone)};
    } else {
      value.from_floor = atom_from(node, floor);
    }
    values.push(value);
  }
  if (values.empty() || values.back().from_floor == Tri::Unknown || values.back().alone != Tri::Unknown)
    return {};
  return values.back().from_floor == Tri::True;
}

void append_selector(LongText& out, const Expr& selector) {
  // Children still to write for each open combinator, innermost last.
  Vec<uint32_t> open;
  for (const Node& node : selector.nodes()) {
    if (!open.empty() && out.back() != '(') append(out, ", ");
    switch (node.kind) {
      case Kind::Stable:
      case Kind::Beta:
      case Kind::Nightly:
      case Kind::Since:
      case Kind::Before:
      case Kind::Not:
      case Kind::Any:
      case Kind::All:
        append(out, expr::KEYWORDS[static_cast<size_t>(node.kind)]);
        break;
      case Kind::Release:
        append(out, "stable");
        break;
      case Kind::Date:
        append(out, "nightly");
        break;
    }
    if (node.kind == Kind::Release) {
      out.push('(');
      append_release(out, node.release);
      out.push(')');
    } else if (node.kind == Kind::Date || node.kind == Kind::Since || node.kind == Kind::Before) {
      out.push('(');
      if (node.kind != Kind::Date && node.bound.kind == Bound::Kind::Release) {
        append_release(out, node.bound.release);
      } else {
        append(out, to_text(node.kind == Kind::Date ? node.date : node.bound.date).view());
      }
      out.push(')');
    }
    const bool combinator = node.kind == Kind::Not || node.kind == Kind::Any || node.kind == Kind::All;
    if (combinator) {
      out.push('(');
      open.push(node.arity);
    } else if (!open.empty()) {
      open.back() -= 1;
    }
    // Close every combinator whose last child this was.
    while (!open.empty() && open.back() == 0) {
      out.push(')');
      open.truncate(open.size() - 1);
      if (!open.empty()) open.back() -= 1;
    }
  }
}

LongText warning(const Expr& selector, bool holds, const Release& rust_version, Str never) {
  LongText out;
  out.push('`');
  append_selector(out, selector);
  append(out, holds ? "` always holds" : "` never holds");
  append(out, ": this crate's rust-version is ");
  append_release(out, rust_version);
  append(out, ", so ");
  append(out, holds ? Str("the gate can go") : never);
  return out;
}

}  // namespace gatewise::msrv
