#include "analyzer/fields/FieldCatalogue.h"

#include <algorithm>
#include <cctype>

#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/SharedMain.h"

namespace qvanalyze {

namespace {

struct FrameFieldRow {
  std::string_view name;
  FieldType type;
  FieldSource source;
  std::string_view description;
};

constexpr FrameFieldRow kFrameFields[] = {
    {"frame", FieldType::Integer, FieldSource::FrameNumber, "frame number in the capture, from 1"},
    {"time", FieldType::Timestamp, FieldSource::Time, "capture time (UTC)"},
    {"src", FieldType::IpAddress, FieldSource::Source, "source IP address"},
    {"dst", FieldType::IpAddress, FieldSource::Destination, "destination IP address"},
    {"sport", FieldType::Integer, FieldSource::SourcePort, "UDP source port"},
    {"dport", FieldType::Integer, FieldSource::DestinationPort, "UDP destination port"},
    {"bytes", FieldType::Integer, FieldSource::Bytes, "UDP payload bytes captured"},
    {"truncated", FieldType::Boolean, FieldSource::Truncated, "1 when the payload was cut short, else 0"},
    {"proto", FieldType::Protocol, FieldSource::Protocol, "a11 or mip, by the message type reported"},
};

// The message-type attributes that tell the protocol, A11's first.
constexpr const char* kProtocolAttributes[] = {"ATTR_ID_A11_MESSAGE_TYPE", "ATTR_ID_MIP_MESSAGE_TYPE"};

// Every attribute of the schema has one alias; where A11 and Mobile IP
// report the same value under two names, the alias stands for both.
struct AliasRow {
  std::string_view alias;
  std::array<const char*, kMostIdentifiersPerField> names;
  std::string_view description;
};

constexpr AliasRow kAliases[] = {
    {"type", {"ATTR_ID_A11_MESSAGE_TYPE", "ATTR_ID_MIP_MESSAGE_TYPE"}, "message type"},
    {"code", {"ATTR_ID_A11_REG_REPLY_CODE", "ATTR_ID_MIP_REG_REPLY_CODE"}, "Registration Reply code"},
    {"status", {"ATTR_ID_A11_REG_UPDATE_STATUS", "ATTR_ID_MIP_REG_UPDATE_STATUS"}, "Registration Acknowledge status"},
    {"lifetime", {"ATTR_ID_A11_SESSION_LIFETIME", "ATTR_ID_MIP_SESSION_LIFETIME"}, "registration lifetime (s)"},
    {"home", {"ATTR_ID_MIP_HOME_ADDRESS"}, "home address"},
    {"ha", {"ATTR_ID_MIP_HOME_AGENT"}, "home agent"},
    {"coa", {"ATTR_ID_MIP_CARE_OF_ADDRESS"}, "care-of address"},
    {"id", {"ATTR_ID_MIP_IDENTIFICATION"}, "Identification"},
    {"ext", {"ATTR_ID_MIP_EXTENSION"}, "type of each extension"},
    {"nai", {"ATTR_ID_MIP_MOBILE_NODE_NAI"}, "Mobile Node NAI"},
    {"challenge", {"ATTR_ID_MIP_MN_FA_CHALLENGE"}, "MN-FA challenge"},
    {"psi", {"ATTR_ID_A11_PSI", "ATTR_ID_PSI"}, "PCF session identifier"},
    {"imsi", {"ATTR_ID_CDMA_IMSI"}, "IMSI"},
    {"pcfmsg", {"ATTR_ID_A11_PCF_MSG"}, "message sent by the PCF"},
    {"pdsnmsg", {"ATTR_ID_A11_PDSN_MSG"}, "message sent by the PDSN"},
    {"mobevent", {"ATTR_ID_MOB_EVENT_INDICATOR"}, "mobility event indicator"},
    {"panid", {"ATTR_ID_A11_PANID"}, "previous access network identifier"},
    {"canid", {"ATTR_ID_A11_CANID"}, "current access network identifier"},
    {"rectype", {"ATTR_ID_CDMA_A11_RECTYPE"}, "airlink record type"},
    {"seqnum", {"ATTR_ID_CDMA_A11_SEQNUM"}, "airlink sequence number"},
    {"bsid", {"ATTR_ID_CDMA_BSID"}, "BSID"},
    {"sid", {"ATTR_ID_A11_SID"}, "SID part of the BSID"},
    {"nid", {"ATTR_ID_A11_NID"}, "NID part of the BSID"},
    {"cell", {"ATTR_ID_A11_CELL_ID"}, "cell identifier part of the BSID"},
    {"sector", {"ATTR_ID_A11_SECTOR"}, "sector part of the BSID"},
    {"userzone", {"ATTR_ID_CDMA_USERZONE"}, "user zone"},
    {"qos", {"ATTR_ID_CDMA_QOS"}, "airlink QoS"},
    {"svcopt", {"ATTR_ID_A11_CDMA_SERVICE_OPTION"}, "service option"},
    {"forrc", {"ATTR_ID_A11_CDMA_FOR_RC_FCH", "ATTR_ID_FOR_RC_FCH"}, "forward fundamental radio configuration"},
    {"revrc", {"ATTR_ID_A11_CDMA_REV_RC_FCH", "ATTR_ID_REV_RC_FCH"}, "reverse fundamental radio configuration"},
    {"conntime", {"ATTR_ID_CONN_DURATION"}, "active connection time (s)"},
};

FieldType TypeOf(qvo_shared::DisplayForm form) noexcept {
  switch (form) {
    case qvo_shared::DisplayForm::Number: return FieldType::Integer;
    case qvo_shared::DisplayForm::Text: return FieldType::Text;
    case qvo_shared::DisplayForm::Ipv4Address: return FieldType::Ipv4Address;
    case qvo_shared::DisplayForm::Imsi: return FieldType::Imsi;
    case qvo_shared::DisplayForm::Identification: return FieldType::Identification;
    case qvo_shared::DisplayForm::Bsid: return FieldType::Bsid;
  }
  return FieldType::Integer;
}

std::int32_t Resolve(const char* name) { return GetSchemaDefsDynamic()->GetAttributeId(name); }

char Lower(char character) noexcept {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
}

// Edits (insertions, deletions, substitutions) from one name to the other,
// letter case aside.
std::size_t EditDistance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t column = 0; column <= to.size(); ++column) row[column] = column;
  for (std::size_t line = 1; line <= from.size(); ++line) {
    std::size_t diagonal = row[0];
    row[0] = line;
    for (std::size_t column = 1; column <= to.size(); ++column) {
      const std::size_t above = row[column];
      const std::size_t substitution = diagonal + (Lower(from[line - 1]) == Lower(to[column - 1]) ? 0 : 1);
      row[column] = std::min({above + 1, row[column - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[to.size()];
}

bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return Lower(a) == Lower(b); }) != haystack.end();
}

}  // namespace

const char* FieldTypeName(FieldType type) noexcept {
  switch (type) {
    case FieldType::Integer: return "integer";
    case FieldType::Ipv4Address: return "IPv4 address";
    case FieldType::Imsi: return "IMSI";
    case FieldType::Identification: return "identification";
    case FieldType::Bsid: return "BSID";
    case FieldType::Text: return "text";
    case FieldType::IpAddress: return "IP address";
    case FieldType::Timestamp: return "time";
    case FieldType::Boolean: return "boolean";
    case FieldType::Protocol: return "protocol";
  }
  return "?";
}

FieldCatalogue::FieldCatalogue() {
  for (const FrameFieldRow& row : kFrameFields) {
    Field field{row.name, row.type, row.source, {}, 0};
    if (row.source == FieldSource::Protocol) {
      for (const char* name : kProtocolAttributes) field.identifiers[field.identifierCount++] = Resolve(name);
    }
    fields_.push_back(field);
    descriptions_.emplace_back(row.description);
  }
  const auto attributes = qvo_shared::SchemaAttributes();
  std::vector<std::string_view> aliasOf(attributes.size());
  for (const AliasRow& row : kAliases) {
    Field field{row.alias, FieldType::Integer, FieldSource::Attribute, {}, 0};
    for (const char* name : row.names) {
      if (name == nullptr) continue;
      const std::int32_t id = Resolve(name);
      field.identifiers[field.identifierCount++] = id;
      field.type = TypeOf(qvo_shared::SchemaDisplayForm(id));
      for (std::size_t index = 0; index < attributes.size(); ++index) {
        if (std::string_view(attributes[index].name) == name) aliasOf[index] = row.alias;
      }
    }
    fields_.push_back(field);
    descriptions_.emplace_back(row.description);
  }
  for (std::size_t index = 0; index < attributes.size(); ++index) {
    const qvo_shared::SchemaAttribute& attribute = attributes[index];
    fields_.push_back(Field{attribute.name, TypeOf(attribute.display), FieldSource::Attribute, {Resolve(attribute.name)}, 1});
    descriptions_.push_back("= " + std::string(aliasOf[index]));
  }
}

const Field* FieldCatalogue::Find(std::string_view name) const noexcept {
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::vector<std::string_view> FieldCatalogue::ClosestNames(std::string_view name, std::size_t most) const {
  // Names a slip of the keyboard away, the nearest only (within one edit
  // of the best), then names that hold the one given.
  const std::size_t farthest = std::max<std::size_t>(2, name.size() / 3);
  std::vector<std::pair<std::size_t, std::string_view>> near;
  std::vector<std::string_view> holding;
  for (const Field& field : fields_) {
    const std::size_t distance = EditDistance(name, field.name);
    if (distance <= farthest) {
      near.emplace_back(distance, field.name);
    } else if (name.size() >= 3 && ContainsIgnoringCase(field.name, name)) {
      holding.push_back(field.name);
    }
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
  std::vector<std::string_view> names;
  for (const auto& [distance, candidate] : near) {
    if (distance > near.front().first + 1) break;
    names.push_back(candidate);
  }
  names.insert(names.end(), holding.begin(), holding.end());
  if (names.size() > most) names.resize(most);
  return names;
}

std::string FieldCatalogue::ListText() const {
  constexpr std::size_t kTypeColumnWidth = 16;
  std::size_t widest = 0;
  for (const Field& field : fields_) widest = std::max(widest, field.name.size());
  std::string out;
  for (std::size_t index = 0; index < fields_.size(); ++index) {
    std::string line(fields_[index].name);
    line.resize(widest + 2, ' ');
    line += FieldTypeName(fields_[index].type);
    line.resize(widest + 2 + kTypeColumnWidth, ' ');
    line += descriptions_[index];
    out += line + '\n';
  }
  return out;
}

}  // namespace qvanalyze
