// The basics the core uses in place of the standard containers.
#include "base/base.h"

#include <gtest/gtest.h>

#include <string>

namespace gatewise::testing {
namespace {

// Copies by pointer and length, so a NUL inside the text does not cut it short.
std::string str(Str text) { return {text.ptr, text.len}; }

TEST(Str, ComparesAndSlicesByBytes) {
  EXPECT_EQ(Str("since"), Str("since"));
  EXPECT_FALSE(Str("since") == Str("sinc"));
  EXPECT_FALSE(Str("") == Str("a"));
  EXPECT_TRUE(Str("1.34").starts_with("1."));
  EXPECT_FALSE(Str("1").starts_with("1."));
  EXPECT_TRUE(Str("2025-01-01").contains('-'));
  EXPECT_FALSE(Str("2025").contains('.'));
  // Two bytes go, the `1` and the `.`, which leaves `34`; slicing at exactly the length, as on the
  // next line, gives an empty text.
  EXPECT_EQ(str(Str("1.34").from(2)), "34");
  EXPECT_EQ(str(Str("1.").from(2)), "");
  EXPECT_EQ(str(Str("1").from(5)), "") << "past the end is empty, never out of bounds";
  const char with_nul[] = {'a', '\0', 'b'};
  // The length is passed in rather than searched for, so the NUL in the middle counts as one of
  // the three bytes.
  EXPECT_EQ(Str(with_nul, 3).len, 3u);
}

TEST(Text, AppendsAndNeverWritesPastItsCapacity) {
  Text text("expected `");
  text.append('(').append("` after `").append("since").append('`');
  EXPECT_EQ(str(text.view()), "expected `(` after `since`");

  Text numbers;
  // The second argument is a least width, not a limit: 7 in four places is `0007`, 0 in two is
  // `00`, and 123456 in two keeps its six digits.
  numbers.append_number(7, 4).append('-').append_number(0, 2).append('-').append_number(123456, 2);
  EXPECT_EQ(str(numbers.view()), "0007-00-123456");
  Text largest;
  // The largest 64-bit value takes twenty digits, the most any number here can need.
  largest.append_number(UINT64_MAX);
  EXPECT_EQ(str(largest.view()), "18446744073709551615");

  Text full;
  // Exactly CAPACITY bytes still fit; the death test below appends one more.
  for (size_t i = 0; i < Text::CAPACITY; ++i) full.append('x');
  EXPECT_EQ(str(full.view()), std::string(Text::CAPACITY, 'x'));
}

// In these checked builds a misuse aborts at once; users' builds carry no
// checks, and there a cut message stays in bounds.
TEST(BaseDeathTest, MisusesAbortWhereTheyHappen) {
  // The `<=` makes the loop run CAPACITY + 1 times, so only the last append is a misuse.
  EXPECT_DEATH(
      {
        Text full;
        for (size_t i = 0; i <= Text::CAPACITY; ++i) full.append('x');
      },
      "");
  // Index 2 equals the length, the first index out of range.
  EXPECT_DEATH(static_cast<void>(Str("ab")[2]), "");
  EXPECT_DEATH(
      {
        Vec<int> values;
        values.push(1);
        static_cast<void>(values[1]);
      },
      "");
  EXPECT_DEATH(static_cast<void>(Vec<int>().back()), "");
  EXPECT_DEATH(static_cast<void>(*Option<int>()), "");
  EXPECT_DEATH(static_cast<void>(Option<Str>()->len), "");
  EXPECT_DEATH(static_cast<void>(Option<int>().take()), "");
}

// Counts how many are alive, so a test sees every element destroyed once.
struct Counted {
  // Shared by the tests that use this type, which compare it with absolute numbers, so each of
  // them has to end with it back at zero.
  static inline int alive = 0;
  int value = 0;
  // Only an owner is counted; a default-made or moved-from object is not, so its destructor leaves
  // the count alone.
  bool owner = false;
  Counted() = default;
  explicit Counted(int v) : value(v), owner(true) { ++alive; }
  // Ownership passes over and the source loses it, so a move leaves `alive` unchanged.
  Counted(Counted&& other) noexcept : value(other.value), owner(exchange(other.owner, false)) {}
  Counted& operator=(Counted&& other) noexcept {
    // The value held so far ends here, before the new one takes its place.
    if (owner) --alive;
    value = other.value;
    owner = exchange(other.owner, false);
    return *this;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() {
    if (owner) --alive;
  }
};

TEST(Vec, GrowsMovesAndDestroysEachElementOnce) {
  {
    Vec<Counted> values;
    // Each temporary hands its ownership to the element before it dies, so one push adds exactly
    // one to the count, however often the elements are moved.
    for (int i = 0; i < 100; ++i) values.push(Counted(i));
    EXPECT_EQ(values.size(), 100u);
    EXPECT_EQ(Counted::alive, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(values[static_cast<size_t>(i)].value, i);
    // Elements 40 to 99 are destroyed at once, which leaves 39 as the last value.
    values.truncate(40);
    EXPECT_EQ(Counted::alive, 40);
    EXPECT_EQ(values.back().value, 39);

    Vec<Counted> moved = move(values);
    // The source has to end up empty, or both vectors would destroy the same 40 elements.
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(moved.size(), 40u);
    values = move(moved);
    EXPECT_EQ(values.size(), 40u);
    EXPECT_EQ(Counted::alive, 40);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Option, HoldsOrNotAndTakesTheValueOut) {
  Option<int> none;
  EXPECT_FALSE(none);
  Option<int> some = 3;
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, 3);
  EXPECT_EQ(some.take(), 3);
  EXPECT_FALSE(some);
  {
    Option<Counted> counted = Counted(5);
    EXPECT_EQ(Counted::alive, 1);
    // The count stays at one because ownership moves from the option to `out`; the emptied option
    // has nothing left to destroy.
    Counted out = counted.take();
    EXPECT_EQ(out.value, 5);
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
}  // namespace gatewise::testing
