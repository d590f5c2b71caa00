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
constexpr qvo_shared::Attribute kProtocolAttributes[] = {qvo_shared::Attribute::ATTR_ID_A11_MESSAGE_TYPE,
                                                         qvo_shared::Attribute::ATTR_ID_MIP_MESSAGE_TYPE};

// Every alias stands for at least one attribute and for no more than a field
// holds identifiers, all of one display form: the field's type.
static_assert([] {
  for (const qvo_shared::FieldAliasRow& alias : qvo_shared::kFieldAliases) {
    std::size_t attributes = 0;
    qvo_shared::DisplayForm display{};
    for (const qvo_shared::AttributeRow& row : qvo_shared::kAttributes) {
      if (row.alias != alias.alias) continue;
      if (attributes++ == 0) display = row.display;
      if (row.display != display) return false;
    }
    if (attributes == 0 || attributes > kMostIdentifiersPerField) return false;
  }
  return true;
}());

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
      for (const qvo_shared::Attribute attribute : kProtocolAttributes) {
        field.identifiers[field.identifierCount++] = Resolve(qvo_shared::RowOf(attribute).name);
      }
    }
    fields_.push_back(field);
    descriptions_.emplace_back(row.description);
  }
  // Each alias stands for the attributes that name it, in the schema's order.
  const auto attributes = qvo_shared::SchemaAttributes();
  for (const qvo_shared::FieldAliasRow& alias : qvo_shared::kFieldAliases) {
    Field field{alias.name, FieldType::Integer, FieldSource::Attribute, {}, 0};
    for (const qvo_shared::SchemaAttribute& attribute : attributes) {
      if (attribute.alias != alias.alias) continue;
      field.identifiers[field.identifierCount++] = Resolve(attribute.name);
      field.type = TypeOf(attribute.display);
    }
    fields_.push_back(field);
    descriptions_.emplace_back(alias.description);
  }
  for (const qvo_shared::SchemaAttribute& attribute : attributes) {
    fields_.push_back(
        Field{attribute.name, TypeOf(attribute.display), FieldSource::Attribute, {Resolve(attribute.name)}, 1});
    descriptions_.push_back("= " + std::string(qvo_shared::RowOf(attribute.alias).name));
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
