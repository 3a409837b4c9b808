#include "date/date.h"

#include "release/release.h"
#include "time/time.h"
#include "token/token.h"

namespace gatewise {

namespace {
void append_padded(std::string& out, unsigned value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

bool parse_fields(IterImpl& iter, std::optional<Literal> (&fields)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !token::parse_punct(iter, '-')) return false;
    Expected<Literal> literal = token::parse_literal(iter);
    if (!literal) return false;
    fields[i] = std::move(literal).take();
  }
  return true;
}
}  // namespace

std::string to_string(const Date& date) {
  std::string out;
  append_padded(out, date.year, 4);
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  return out;
}

namespace date {

Expected<Date> parse(Group paren, IterImpl& iter) {
  std::optional<Literal> fields[3];
  if (parse_fields(iter, fields)) {
    auto year = release::read_number(fields[0]->text(), UINT64_MAX);
    auto month = release::read_number(fields[1]->text(), UINT64_MAX);
    auto day = release::read_number(fields[2]->text(), UINT64_MAX);
    if (year && month && day && *year < 3000 && *month < 13 && *day < 32) {
      return Date{static_cast<uint16_t>(*year), static_cast<uint8_t>(*month), static_cast<uint8_t>(*day)};
    }
  }
  return Error::group(std::move(paren), "expected nightly date, like " + to_string(time::today()));
}

}  // namespace date
}  // namespace gatewise
