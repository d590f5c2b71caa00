#include "analyzer/core/Statistics.h"

#include <algorithm>
#include <cstdio>

#include "host/SharedMain.h"

namespace qvanalyze {

namespace {

struct Label {
  std::uint64_t value;
  const char* text;
};

constexpr Label kMessageTypes[] = {
    {1, "Registration Request"},
    {3, "Registration Reply"},
    {20, "Registration Update"},
    {21, "Registration Acknowledge"},
};

// Registration Acknowledge statuses of A11.
constexpr Label kUpdateStatuses[] = {
    {0, "Update Accepted"},
    {128, "Update Denied - reason unspecified"},
    {129, "Update Denied - administratively prohibited"},
    {131, "Update Denied - sending node failed authentication"},
    {133, "Update Denied - identification mismatch"},
    {134, "Update Denied - poorly formed registration update"},
};

constexpr Label kExtensionTypes[] = {
    {32, "Mobile-Home Authentication"},
    {33, "Mobile-Foreign Authentication"},
    {34, "Foreign-Home Authentication"},
    {36, "Generalized Mobile IP Authentication"},
    {38, "Critical Vendor/Organization Specific"},
    {39, "Session Specific"},
    {40, "Registration Update Authentication"},
    {44, "Mobile Node NAI (old number)"},
    {129, "SKIP Firewall Traversal"},
    {130, "Encapsulating Delivery Style"},
    {131, "Mobile Node NAI"},
    {132, "MN-FA Challenge"},
    {134, "Normal Vendor/Organization Specific"},
    {144, "UDP Tunnel Request"},
};

struct SkipLabel {
  SkipReason reason;
  const char* text;
};

constexpr SkipLabel kSkipReasons[] = {
    {SkipReason::NotUdp, "not UDP"},
    {SkipReason::UnboundPort, "UDP on ports the plug-in does not bind"},
    {SkipReason::LaterFragment, "IP fragments after the first"},
    {SkipReason::TruncatedHeaders, "cut short before the UDP payload"},
    {SkipReason::MalformedHeaders, "malformed IP headers"},
    {SkipReason::FilteredOut, "not matching the filter"},
    {SkipReason::NotDisplayed, "not matching the display filter"},
};

template <std::size_t Size>
const char* Find(const Label (&labels)[Size], std::uint64_t value) {
  for (const Label& label : labels) {
    if (label.value == value) return label.text;
  }
  return "";
}

// In place of the rows of an empty table, where the labels stand.
constexpr const char kNone[] = "              none\n";

// The count first, right-aligned, so that no label can push it out of line.
void Row(std::string& out, const std::string& label, std::uint64_t count) {
  char number[32];
  std::snprintf(number, sizeof number, "  %10llu  ", static_cast<unsigned long long>(count));
  out += number;
  out += label.substr(0, label.find_last_not_of(' ') + 1);
  out += '\n';
}

void Heading(std::string& out, const char* heading) {
  out += '\n';
  out += heading;
  out += '\n';
}

// A code in a column of its own, wide enough for any 8-bit value.
std::string Code(std::uint64_t value) {
  std::string text = std::to_string(value);
  text.resize(std::max<std::size_t>(text.size(), 3), ' ');
  return text + "  ";
}

std::int32_t Lookup(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

std::string ReplyCodeLabel(bool a11, std::uint64_t code) {
  CString text;
  const double value = static_cast<double>(code);
  GetFormatGroupManager()->fgFormatValue(text, a11 ? kFormatGroupA11ReplyCode : kFormatGroupMobileIpReplyCode, value,
                                         0, kUnitNone);
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

}  // namespace

Statistics::Statistics()
    : ids_{Lookup("ATTR_ID_A11_MESSAGE_TYPE"),      Lookup("ATTR_ID_MIP_MESSAGE_TYPE"),
           Lookup("ATTR_ID_A11_REG_REPLY_CODE"),    Lookup("ATTR_ID_MIP_REG_REPLY_CODE"),
           Lookup("ATTR_ID_A11_REG_UPDATE_STATUS"), Lookup("ATTR_ID_MIP_REG_UPDATE_STATUS"),
           Lookup("ATTR_ID_MIP_EXTENSION")} {}

namespace {

template <typename Key>
void AddCounts(std::map<Key, std::uint64_t>& counts, const std::map<Key, std::uint64_t>& more) {
  for (const auto& [key, count] : more) counts[key] += count;
}

}  // namespace

void Statistics::Add(const Statistics& other) {
  framesRead_ += other.framesRead_;
  framesDecoded_ += other.framesDecoded_;
  framesTruncated_ += other.framesTruncated_;
  framesRefused_ += other.framesRefused_;
  framesWithoutType_ += other.framesWithoutType_;
  AddCounts(messageTypes_, other.messageTypes_);
  AddCounts(replyCodes_, other.replyCodes_);
  AddCounts(updateStatuses_, other.updateStatuses_);
  AddCounts(extensionTypes_, other.extensionTypes_);
  AddCounts(skipped_, other.skipped_);
}

void Statistics::CountDecoded(const Datagram& datagram, const DecodedPayload& decoded) {
  ++framesDecoded_;
  if (datagram.truncated) ++framesTruncated_;
  if (FAILED(decoded.result)) ++framesRefused_;
  bool typed = false;
  for (const RecordedAttribute& attribute : decoded.attributes) {
    const std::int32_t id = attribute.id;
    if (id == ids_.a11MessageType || id == ids_.mipMessageType) {
      typed = true;
      ++messageTypes_[{id == ids_.a11MessageType ? Protocol::A11 : Protocol::MobileIp, attribute.bits}];
    } else if (id == ids_.a11ReplyCode || id == ids_.mipReplyCode) {
      ++replyCodes_[{id == ids_.a11ReplyCode ? Protocol::A11 : Protocol::MobileIp, attribute.bits}];
    } else if (id == ids_.a11UpdateStatus || id == ids_.mipUpdateStatus) {
      ++updateStatuses_[{id == ids_.a11UpdateStatus ? Protocol::A11 : Protocol::MobileIp, attribute.bits}];
    } else if (id == ids_.extension) {
      ++extensionTypes_[attribute.bits];
    }
  }
  if (!typed) ++framesWithoutType_;
}

std::string Statistics::Report() const {
  const auto protocolName = [](Protocol protocol) { return protocol == Protocol::A11 ? "3GPP2 A11" : "Mobile IP"; };
  const auto keyed = [&](const Key& key, const std::string& label) {
    return std::string(protocolName(key.first)) + "  " + Code(key.second) + label;
  };

  std::string out = "Statistics\n";
  Row(out, "frames read", framesRead_);
  Row(out, "frames decoded", framesDecoded_);
  Row(out, "decoded on a truncated payload", framesTruncated_);
  if (framesRefused_ != 0) Row(out, "refused by the decoder", framesRefused_);
  if (framesWithoutType_ != 0) Row(out, "decoded without a message type (empty payload)", framesWithoutType_);

  Heading(out, "Decoded frames by protocol and message type");
  if (messageTypes_.empty()) out += kNone;
  for (const auto& [key, count] : messageTypes_) Row(out, keyed(key, Find(kMessageTypes, key.second)), count);

  Heading(out, "Registration Reply codes");
  if (replyCodes_.empty()) out += kNone;
  for (const auto& [key, count] : replyCodes_) {
    Row(out, keyed(key, ReplyCodeLabel(key.first == Protocol::A11, key.second)), count);
  }

  Heading(out, "Registration Acknowledge statuses");
  if (updateStatuses_.empty()) out += kNone;
  for (const auto& [key, count] : updateStatuses_) Row(out, keyed(key, Find(kUpdateStatuses, key.second)), count);

  Heading(out, "Extension types");
  if (extensionTypes_.empty()) out += kNone;
  for (const auto& [type, count] : extensionTypes_) {
    const std::string label = Find(kExtensionTypes, type);
    Row(out, Code(type) + label, count);
  }

  Heading(out, "Frames skipped");
  for (const SkipLabel& skip : kSkipReasons) {
    const auto found = skipped_.find(skip.reason);
    if (skip.reason == SkipReason::NotDisplayed && found == skipped_.end()) continue;
    Row(out, skip.text, found != skipped_.end() ? found->second : 0);
  }
  return out;
}

}  // namespace qvanalyze
