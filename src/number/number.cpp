/*
 * Folds decimal digits into one value, left to right.
 */
#include "number/number.h"

namespace gatewise::number {

Option<uint64_t> read(Str text, uint64_t max) {
  if (!text.empty() && text[0] == '+') text = text.from(1);
  if (text.empty()) return {};
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    auto digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying: with max 65535, 6553 then 6 fails, as (65535 - 6) / 10 is 6552.
    if (value > (max - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace gatewise::number
