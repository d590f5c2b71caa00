#include "analyzer/sessions/Session.h"

#include <algorithm>

namespace qvsessions {

namespace {

struct StateNames {
  SessionState state;
  std::string_view a11;
  std::string_view mobileIp;
};

constexpr StateNames kStateNames[] = {
    {SessionState::SettingUp, "setting up", "setting up"},
    {SessionState::Active, "active", "active"},
    {SessionState::Denied, "denied", "denied"},
    {SessionState::Redirected, "redirected", "redirected"},
    {SessionState::Unanswered, "unanswered", "unanswered"},
    {SessionState::ReleasedByPcf, "released by PCF", "deregistered"},
    {SessionState::ReleasedByPdsn, "released by PDSN", "released by home agent"},
    {SessionState::Expired, "expired", "expired"},
};

}  // namespace

std::string_view StateName(SessionState state, Protocol protocol) noexcept {
  for (const StateNames& row : kStateNames) {
    if (row.state == state) return protocol == Protocol::MobileIp ? row.mobileIp : row.a11;
  }
  return "?";
}

std::string_view TransactionKindName(TransactionKind kind) noexcept {
  return kind == TransactionKind::Registration ? "registration" : "update";
}

std::int64_t Session::MedianResponse() const {
  std::array<std::int64_t, kTransactionsKept> times;  // the first `count` only are set
  std::size_t count = 0;
  for (const Transaction& transaction : transactions) {
    if (transaction.Timed()) times[count++] = transaction.answerMicros - transaction.requestMicros;
  }
  if (count == 0) return -1;
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>((count - 1) / 2), times.begin() + static_cast<std::ptrdiff_t>(count));
  return times[(count - 1) / 2];
}

}  // namespace qvsessions
