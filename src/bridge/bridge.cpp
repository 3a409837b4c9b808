/*
 * Keeps the host and its cached call-site span per thread; nested Scopes restore the outer pair,
 * so they must end in reverse order.
 */
#include "bridge/bridge.h"

namespace gatewise::bridge {
namespace {
thread_local const GatewiseHost* current_host = nullptr;
thread_local SpanHandle current_call_site{};
}  // namespace

Scope::Scope(const GatewiseHost& host) noexcept
    : previous_host_(current_host), previous_call_site_(current_call_site) {
  current_host = &host;
  current_call_site = {};
}
Scope::~Scope() {
  current_host = previous_host_;
  current_call_site = previous_call_site_;
}
// Needs a live Scope: outside one the pointer is null.
const GatewiseHost& current() noexcept { return *current_host; }
SpanHandle call_site() noexcept {
  // A zero handle means the host has not been asked yet.
  if (current_call_site == SpanHandle{}) current_call_site = call(&GatewiseHost::span_call_site);
  return current_call_site;
}
}  // namespace gatewise::bridge
