#include "bound/bound.h"

#include "release/release.h"
#include "time/time.h"

namespace gatewise::bound {

Expected<Bound> parse(Group paren, IterImpl& iter) {
  const TokenTree* next = iter.peek();
  const Literal* literal = next != nullptr ? next->literal() : nullptr;
  std::string_view text = literal != nullptr ? literal->text() : std::string_view();
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return Error::group(std::move(paren), "expected rustc release number like 1.85, or nightly date like " +
                                              to_string(time::today()));
  }
  if (text.find('.') != std::string_view::npos) {
    Expected<Release> release = release::parse(std::move(paren), iter);
    if (!release) return std::move(release).take_error();
    return Bound::of_release(*release);
  }
  Expected<Date> date = date::parse(std::move(paren), iter);
  if (!date) return std::move(date).take_error();
  return Bound::of_nightly(*date);
}

}  // namespace gatewise::bound
