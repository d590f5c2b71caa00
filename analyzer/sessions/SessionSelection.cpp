#include "analyzer/sessions/SessionSelection.h"

#include <algorithm>
#include <charconv>

#include "analyzer/base/AnalyzerError.h"

namespace qvsessions {

namespace {

// An NAI extension's length is one byte.
constexpr std::size_t kLongestNai = 255;
// The largest IMSI -Y imsi == takes: its number is a signed 64-bit value.
constexpr std::uint64_t kLargestImsi = static_cast<std::uint64_t>(INT64_MAX);

bool AllDigits(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number of an IMSI's digits, or false when it is none -Y would take.
bool ImsiNumber(std::string_view digits, std::uint64_t& number) noexcept {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc() && end == digits.data() + digits.size() && number <= kLargestImsi;
}

[[noreturn]] void Refuse(std::string_view option, std::string_view value, std::string_view why) {
  throw qvanalyze::AnalyzerError(std::string(option) + " " + std::string(value) + ": " + std::string(why));
}

}  // namespace

void CheckSubscriber(std::string_view option, std::string_view subscriber) {
  if (subscriber.empty()) throw qvanalyze::AnalyzerError(std::string(option) + ": empty (an IMSI's digits or an NAI)");
  std::uint64_t imsi = 0;
  if (AllDigits(subscriber)) {
    if (!ImsiNumber(subscriber, imsi)) Refuse(option, subscriber, "more digits than an IMSI holds");
    return;
  }
  if (subscriber.size() > kLongestNai) Refuse(option, subscriber.substr(0, 32), "longer than an NAI (255 bytes)");
  // An NAI holds no blank or control byte (RFC 7542): such a value is a
  // mistake of typing, not a subscriber.
  if (std::any_of(subscriber.begin(), subscriber.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F;
      })) {
    Refuse(option, "'" + std::string(subscriber) + "'",
           "not an IMSI (its digits only) or an NAI (no blanks or control characters)");
  }
}

std::uint32_t ParsePsi(std::string_view option, std::string_view psi) {
  std::string_view digits = psi;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    Refuse(option, psi, "not a PCF Session Identifier (0 to 4294967295, or 0x0 to 0xffffffff)");
  }
  return value;
}

SessionSelection::SessionSelection(const std::vector<std::string>& subscribers, std::vector<std::uint32_t> psis)
    : psis_(std::move(psis)) {
  for (const std::string& subscriber : subscribers) {
    std::uint64_t imsi = 0;
    if (AllDigits(subscriber) && ImsiNumber(subscriber, imsi)) imsis_.push_back(imsi);
    // Digits may be an NAI too.
    nais_.push_back({subscriber.substr(0, kNaiKept), NaiHash(subscriber)});
  }
}

bool SessionSelection::Selects(const Session& session) const {
  if (session.protocol == Protocol::A11 && std::find(psis_.begin(), psis_.end(), session.psi) != psis_.end()) return true;
  if (session.hasImsi && std::find(imsis_.begin(), imsis_.end(), session.imsi) != imsis_.end()) return true;
  if (session.naiHash == 0) return false;
  return std::any_of(nais_.begin(), nais_.end(),
                     [&](const Nai& nai) { return nai.hash == session.naiHash && nai.kept == session.nai; });
}

}  // namespace qvsessions
