#include "analyzer/fields/FieldCatalogue.h"

#include <algorithm>
#include <cctype>

#include "analyzer/shared_main/SchemaIntrospection.h"
#include "host/SharedMain.h"

namespace qvanalyze {

namespace {

// A name of tshark's for one of our fields, and where tshark's field occurs.
struct TsharkName {
  std::string_view name;
  FieldScope scope = FieldScope::Any;
};

struct FrameFieldRow {
  std::string_view name;
  FieldType type;
  FieldSource source;
  std::string_view description;
  std::array<TsharkName, 2> tshark{};
};

constexpr FrameFieldRow kFrameFields[] = {
    {"frame", FieldType::Integer, FieldSource::FrameNumber, "frame number in the capture, from 1",
     {{{"frame.number"}}}},
    {"time", FieldType::Timestamp, FieldSource::Time, "capture time (UTC)", {{{"frame.time_epoch"}}}},
    {"src", FieldType::IpAddress, FieldSource::Source, "source IP address",
     {{{"ip.src", FieldScope::Ipv4}, {"ipv6.src", FieldScope::Ipv6}}}},
    {"dst", FieldType::IpAddress, FieldSource::Destination, "destination IP address",
     {{{"ip.dst", FieldScope::Ipv4}, {"ipv6.dst", FieldScope::Ipv6}}}},
    {"sport", FieldType::Integer, FieldSource::SourcePort, "UDP source port", {{{"udp.srcport"}}}},
    {"dport", FieldType::Integer, FieldSource::DestinationPort, "UDP destination port", {{{"udp.dstport"}}}},
    {"bytes", FieldType::Integer, FieldSource::Bytes, "UDP payload bytes captured"},
    {"truncated", FieldType::Boolean, FieldSource::Truncated, "1 when the payload was cut short, else 0"},
    {"proto", FieldType::Protocol, FieldSource::Protocol, "a11 or mip, by the message type reported",
     {{{"a11", FieldScope::A11}, {"mip", FieldScope::MobileIp}}}},
};

// The tshark names of an alias: its A11 name, then its Mobile IP name.
constexpr std::array<TsharkName, 2> TsharkNamesOf(const qvo_shared::FieldAliasRow& alias) noexcept {
  return {{{alias.a11, FieldScope::A11}, {alias.mobileIp, FieldScope::MobileIp}}};
}

// No tshark name is given twice, nor stands for two fields.
static_assert([] {
  std::array<std::string_view, 2 * (std::size(kFrameFields) + std::size(qvo_shared::kFieldAliases))> names{};
  std::size_t count = 0;
  for (const FrameFieldRow& row : kFrameFields) {
    for (const TsharkName& tshark : row.tshark) names[count++] = tshark.name;
  }
  for (const qvo_shared::FieldAliasRow& alias : qvo_shared::kFieldAliases) {
    for (const TsharkName& tshark : TsharkNamesOf(alias)) names[count++] = tshark.name;
  }
  for (std::size_t one = 0; one < names.size(); ++one) {
    for (std::size_t other = one + 1; other < names.size(); ++other) {
      if (!names[one].empty() && names[one] == names[other]) return false;
    }
  }
  return true;
}());

// Names of tshark's for values the plug-in reports otherwise, and why each
// stands for no field here.
struct NameNotTaken {
  std::string_view name;
  std::string_view why;
};

constexpr NameNotTaken kTsharkNamesNotTaken[] = {
    {"mip.life", "tshark's mip.life is in Mobile IP Replies too, which report no lifetime here; lifetime holds a "
                 "Request's"},
    {"a11.ext.panid", "tshark's a11.ext.panid is 5 bytes of extension 134; panid holds the 32 bits the plug-in "
                      "reads from extension 38"},
    {"a11.ext.canid", "tshark's a11.ext.canid is 5 bytes of extension 134; canid holds the 32 bits the plug-in "
                      "reads from extension 38"},
};

// What a tshark name's scope adds to the field it stands for, in the list.
std::string_view ScopeText(FieldScope scope) noexcept {
  switch (scope) {
    case FieldScope::Any: break;
    case FieldScope::A11: return ", in A11 messages";
    case FieldScope::MobileIp: return ", in Mobile IP messages";
    case FieldScope::Ipv4: return ", of each IPv4 header, outermost first";
    case FieldScope::Ipv6: return ", of each IPv6 header, outermost first";
  }
  return "";
}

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
  // The fields tshark's names stand for, by their index in fields_, with the names.
  std::vector<std::pair<std::size_t, std::array<TsharkName, 2>>> tsharkNames;
  for (const FrameFieldRow& row : kFrameFields) {
    tsharkNames.emplace_back(fields_.size(), row.tshark);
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
    tsharkNames.emplace_back(fields_.size(), TsharkNamesOf(alias));
    Field field{alias.name, FieldType::Integer, FieldSource::Attribute, {}, 0};
    for (const qvo_shared::SchemaAttribute& attribute : attributes) {
      if (attribute.alias != alias.alias) continue;
      field.identifiers[field.identifierCount++] = Resolve(attribute.name);
      field.type = TypeOf(attribute.display);
    }
    fields_.push_back(field);
    descriptions_.emplace_back(alias.description);
  }
  const std::int32_t protocolIdentifiers[] = {Resolve(qvo_shared::RowOf(kProtocolAttributes[0]).name),
                                              Resolve(qvo_shared::RowOf(kProtocolAttributes[1]).name)};
  for (const auto& [index, names] : tsharkNames) {
    for (const TsharkName& tshark : names) {
      if (tshark.name.empty()) continue;
      Field field = fields_[index];
      field.name = tshark.name;
      field.scope = tshark.scope;
      if (tshark.scope == FieldScope::A11) field.scopeIdentifier = protocolIdentifiers[0];
      if (tshark.scope == FieldScope::MobileIp) field.scopeIdentifier = protocolIdentifiers[1];
      descriptions_.push_back("= " + std::string(fields_[index].name) + std::string(ScopeText(tshark.scope)));
      fields_.push_back(field);
    }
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

std::string FieldCatalogue::UnknownNameAdvice(std::string_view name) const {
  for (const NameNotTaken& notTaken : kTsharkNamesNotTaken) {
    if (notTaken.name == name) return "; " + std::string(notTaken.why);
  }
  const std::vector<std::string_view> closest = ClosestNames(name, 3);
  std::string advice;
  for (std::size_t index = 0; index < closest.size(); ++index) {
    advice += index == 0 ? "; did you mean " : index + 1 == closest.size() ? " or " : ", ";
    advice += closest[index];
  }
  if (!closest.empty()) advice += '?';
  return advice;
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
