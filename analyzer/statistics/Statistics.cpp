/*
 * Counts frames and attribute values and writes them as a text report or as one JSON object. The
 * constructor prepares a set of counts for each schema attribute that has a role; CountDecoded
 * then takes each decoded frame and, when values are wanted, passes its attributes on to
 * CountValues. Add sums another object's counts into this one. Report and AppendJson draw on the
 * same members, through FrameCounts and the section table, but differ in which zero counts they
 * show.
 */
#include "analyzer/statistics/Statistics.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "analyzer/base/ByteEscaper.h"

#include "analyzer/shared_main/FormatIntrospection.h"

namespace qvanalyze {

namespace {

using qvo_shared::AttributeRole;

// The tables of the report after the frame counts, in order. A reply code
// the group does not label shows its number, as the host formats it;
// another value shows no label.
struct Section {
  AttributeRole role;
  const char* heading;
  bool unlabelledAsNumber;
  const char* jsonName;  // its member in the JSON form
};

constexpr Section kSections[] = {
    {AttributeRole::MessageType, "Decoded frames by protocol and message type", false, "message_types"},
    {AttributeRole::ReplyCode, "Registration Reply codes", true, "reply_codes"},
    {AttributeRole::UpdateStatus, "Registration Acknowledge statuses", false, "acknowledge_statuses"},
    {AttributeRole::ExtensionType, "Extension types", false, "extension_types"},
};

// `name`: the reason in the JSON form and as the metrics' label.
struct SkipLabel {
  SkipReason reason;
  const char* text;
  const char* name;
};

constexpr SkipLabel kSkipLabels[] = {
    {SkipReason::NotUdp, "not UDP", "not_udp"},
    {SkipReason::UnboundPort, "UDP on ports the plug-in does not bind", "unbound_port"},
    {SkipReason::LaterFragment, "IP fragments not completing a datagram", "later_fragment"},
    {SkipReason::TruncatedHeaders, "cut short before the UDP payload", "truncated_headers"},
    {SkipReason::MalformedHeaders, "malformed IP headers", "malformed_headers"},
    {SkipReason::TooDeep, "nested in more than 8 tunnels", "too_deep"},
    {SkipReason::FilteredOut, "not matching the filter", "filtered_out"},
    {SkipReason::NotDisplayed, "not matching the display filter", "not_displayed"},
};
// Only the number of rows is checked here, so a new reason needs a row that names it.
static_assert(std::size(kSkipLabels) == kSkipReasons, "a row for every reason");

// In place of the rows of an empty table, where the labels stand.
constexpr const char kNone[] = "              none\n";

// The count first, right-aligned, so that no label can push it out of line.
void Row(std::string& out, const std::string& label, std::uint64_t count) {
  char number[32];
  // Ten columns is a minimum: a 64-bit count can take 20 digits, which with the four spaces and
  // the end still fits the buffer.
  std::snprintf(number, sizeof number, "  %10llu  ", static_cast<unsigned long long>(count));
  out += number;
  // Cuts the padding that Code leaves when no label follows. For an empty or blank label the
  // search gives npos, and npos + 1 wraps to 0, so nothing is appended.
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
  // Pads and never cuts: 7 becomes "7" and two spaces, while 1000 keeps its four digits. Two more
  // spaces then part it from the label.
  text.resize(std::max<std::size_t>(text.size(), 3), ' ');
  return text + "  ";
}

std::string ValueLabel(const qvo_shared::SchemaAttribute& attribute, const Section& section, std::uint64_t value) {
  // Goes through the host's own formatting, which falls back to the number: an unlabelled 200
  // gives "200", and its row shows 200 twice, as code and as label.
  if (section.unlabelledAsNumber) {
    CString text;
    const auto number = static_cast<double>(value);
    GetFormatGroupManager()->fgFormatValue(text, attribute.labels, number, 0, kUnitNone);
    return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
  }
  // Values are counted unsigned but labels are keyed by signed numbers. One above INT64_MAX would
  // turn negative in the cast and might meet a wrong key, so it gets no label.
  const char* label = value <= static_cast<std::uint64_t>(INT64_MAX)
                          ? qvo_shared::FormatGroupLabel(attribute.labels, static_cast<std::int64_t>(value))
                          : nullptr;
  return label != nullptr ? label : "";
}

// A JSON member name and its unsigned value, after a comma unless first.
void JsonCount(std::string& out, const char* name, std::uint64_t count) {
  // Looks at the last character written, so `out` must not be empty. Right after an opening brace
  // there is no comma; after a number or a closing bracket there is one. The name is written
  // unescaped and must need no escaping.
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += std::to_string(count);
}

}  // namespace

const char* SkipReasonName(SkipReason reason) noexcept {
  for (const SkipLabel& skip : kSkipLabels) {
    if (skip.reason == reason) return skip.name;
  }
  return "";
}

void AppendReportRow(std::string& out, const std::string& label, std::uint64_t count) { Row(out, label, count); }

void AppendReportHeading(std::string& out, const char* heading) { Heading(out, heading); }

// Sets up countsOfId_, which leads from an identifier to its place in counts_. Without countValues
// both stay empty, and the report's value tables then show only their "none" line.
Statistics::Statistics(bool countValues) : countValues_(countValues) {
  if (!countValues) return;
  const std::span<const qvo_shared::SchemaAttribute> schema = qvo_shared::SchemaAttributes();
  if (schema.empty()) return;
  // The lowest and highest identifiers are searched for, so this does not rely on the schema's
  // order.
  const auto [lowest, highest] = std::minmax_element(
      schema.begin(), schema.end(), [](const auto& left, const auto& right) { return left.id < right.id; });
  firstId_ = lowest->id;
  // One entry for each identifier in the range, gaps included, -1 meaning not counted: for 1001 to
  // 1050 that is 50 entries, with 1005 at index 4.
  countsOfId_.assign(static_cast<std::size_t>(static_cast<std::int64_t>(highest->id) - firstId_ + 1), -1);
  for (const qvo_shared::SchemaAttribute& attribute : schema) {
    if (attribute.role == AttributeRole::None) continue;
    countsOfId_[static_cast<std::size_t>(attribute.id - firstId_)] = static_cast<std::int32_t>(counts_.size());
    // Keeps a pointer to the schema's row, not a copy; the rows are constants of the shared
    // library and outlive this object.
    counts_.push_back(ValueCounts{&attribute, {}, {}});
  }
}

// Meant for objects that counted separate frames. The reassembly figures, the match-limit count
// and the display-filter flag are not taken over from `other`.
void Statistics::Add(const Statistics& other) {
  framesRead_ += other.framesRead_;
  framesDecoded_ += other.framesDecoded_;
  framesTruncated_ += other.framesTruncated_;
  framesWithLengthMismatch_ += other.framesWithLengthMismatch_;
  framesRefused_ += other.framesRefused_;
  framesWithoutType_ += other.framesWithoutType_;
  // Both sides were filled from the same schema in the same order, so equal indexes mean the same
  // attribute. If either side counts no values, the shorter length is 0 and only the other counts
  // are added.
  for (std::size_t index = 0; index < std::min(counts_.size(), other.counts_.size()); ++index) {
    ValueCounts& counts = counts_[index];
    const ValueCounts& more = other.counts_[index];
    for (std::size_t value = 0; value < kCountedInPlace; ++value) counts.inPlace[value] += more.inPlace[value];
    for (const auto& [value, count] : more.larger) counts.larger[value] += count;
  }
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) skipped_[reason] += other.skipped_[reason];
  NoteFilteredOutTags(other.filteredOutTags_);
  for (std::size_t kind = 0; kind < kEncapsulationCount; ++kind) encapsulations_[kind] += other.encapsulations_[kind];
}

// The counts overlap: a refused frame is also a decoded one, may be truncated as well, and its
// attributes are still counted.
void Statistics::CountDecoded(const Datagram& datagram, const DecodedPayload& decoded) {
  ++framesDecoded_;
  if (datagram.truncated) ++framesTruncated_;
  if (datagram.lengthMismatch) ++framesWithLengthMismatch_;
  if (FAILED(decoded.result)) ++framesRefused_;
  if (countValues_) CountValues(decoded.attributes);
  // A frame counts once for each kind of tunnel it came through.
  if (datagram.path.count == 0) return;
  // Marks the kinds first and adds afterwards: a path of three tunnels, two of them of one kind,
  // raises two counts by one each.
  std::array<bool, kEncapsulationCount> seen{};
  for (const Tunnel& tunnel : datagram.path.View()) seen[static_cast<std::size_t>(tunnel.kind)] = true;
  for (std::size_t kind = 0; kind < kEncapsulationCount; ++kind) encapsulations_[kind] += seen[kind] ? 1u : 0u;
}

// Counts occurrences, not frames: an attribute recorded twice in one frame counts twice, so a
// table's sum can exceed the frames decoded. Small values index an array directly and the rest go
// into a map. A frame with no message type among its attributes is noted as untyped, which happens
// only while values are counted.
void Statistics::CountValues(std::span<const RecordedAttribute> attributes) {
  bool typed = false;
  for (const RecordedAttribute& attribute : attributes) {
    ValueCounts* counts = CountsOf(attribute.id);
    if (counts == nullptr) continue;
    typed |= counts->attribute->role == AttributeRole::MessageType;
    if (attribute.bits < kCountedInPlace) {
      ++counts->inPlace[attribute.bits];
    } else {
      ++counts->larger[attribute.bits];
    }
  }
  if (!typed) ++framesWithoutType_;
}

// The frames the display filter hides are decoded, not skipped, and
// counted no further: the tables count the frames shown.
std::vector<Statistics::FrameCount> Statistics::FrameCounts() const {
  std::vector<FrameCount> counts = {{"frames read", "frames_read", framesRead_, true}};
  if (displayFiltered_) {
    // framesDecoded_ holds just the frames shown, so the hidden ones are added back for the total:
    // 70 shown and 30 hidden give 100 decoded.
    const std::uint64_t hidden = Skipped(SkipReason::NotDisplayed);
    counts.insert(counts.end(),
                  {{"frames decoded", "frames_decoded", framesDecoded_ + hidden, true},
                   {"not shown: hidden by the display filter", "frames_hidden_by_display_filter", hidden, true},
                   {"shown: selected by the display filter (the message tables below count these)", "frames_shown",
                    framesDecoded_, true},
                   {"on which a regular expression reached PCRE2's match limit (no match)",
                    "frames_at_regex_match_limit", framesAtMatchLimit_, false}});
  } else {
    counts.push_back({"frames decoded", "frames_decoded", framesDecoded_, true});
  }
  counts.insert(counts.end(),
                {{"decoded on a truncated payload", "decoded_truncated", framesTruncated_, true},
                 {"decoded with a UDP length that disagrees with IP's", "decoded_length_mismatch",
                  framesWithLengthMismatch_, false},
                 {"refused by the decoder", "refused", framesRefused_, false},
                 {"decoded without a message type (empty payload)", "decoded_without_type", framesWithoutType_, false}});
  return counts;
}

std::string Statistics::Report() const {
  std::string out = "Statistics\n";
  for (const FrameCount& counted : FrameCounts()) {
    // The last member of a FrameCount decides whether a zero is worth a row; the rarer conditions
    // appear only once they have occurred.
    if (counted.rowWhenZero || counted.count != 0) Row(out, counted.label, counted.count);
  }

  for (const Section& section : kSections) {
    Heading(out, section.heading);
    bool any = false;
    // Several attributes can share a role, one per protocol for instance, and each adds its own
    // rows to the same table. `any` spans them all, so the "none" line comes only when not one of
    // them had a value.
    for (const ValueCounts& counts : counts_) {
      const qvo_shared::SchemaAttribute& attribute = *counts.attribute;
      if (attribute.role != section.role) continue;
      const std::string protocol = attribute.protocol != nullptr ? std::string(attribute.protocol) + "  " : "";
      const auto row = [&](std::uint64_t value, std::uint64_t count) {
        Row(out, protocol + Code(value) + ValueLabel(attribute, section, value), count);
        any = true;
      };
      // The array holds the values below kCountedInPlace and the map those from there on, so the
      // small values come first.
      for (std::size_t value = 0; value < kCountedInPlace; ++value) {
        if (counts.inPlace[value] != 0) row(value, counts.inPlace[value]);
      }
      for (const auto& [value, count] : counts.larger) row(value, count);
    }
    if (!any) out += kNone;
  }

  // Shown only for captures with tunnelled frames.
  if (std::any_of(encapsulations_.begin(), encapsulations_.end(), [](std::uint64_t count) { return count != 0; })) {
    Heading(out, "Decoded frames by encapsulation");
    for (std::size_t kind = 0; kind < kEncapsulationCount; ++kind) {
      if (encapsulations_[kind] != 0) Row(out, EncapsulationName(static_cast<Encapsulation>(kind)), encapsulations_[kind]);
    }
  }

  // Shown only for captures with fragments.
  if (reassembly_.Any()) {
    Heading(out, "IP reassembly");
    Row(out, "datagrams reassembled", reassembly_.datagramsReassembled);
    Row(out, "fragments in them", reassembly_.fragmentsUsed);
    // Once this table is shown, each drop reason has its row, even at zero, unlike the
    // encapsulations above.
    for (std::size_t drop = 0; drop < kFragmentDrops; ++drop) {
      Row(out, FragmentDropName(static_cast<FragmentDrop>(drop)), reassembly_.dropped[drop]);
    }
    Row(out, "bytes held at most at once", reassembly_.peakBytesHeld);
  }

  Heading(out, "Frames skipped");
  // The frames the display filter hid are counted with the frames decoded.
  for (const SkipLabel& skip : kSkipLabels) {
    if (skip.reason != SkipReason::NotDisplayed) Row(out, skip.text, skipped_[static_cast<std::size_t>(skip.reason)]);
  }
  return out;
}

// Appends one object to whatever `out` already holds. The opening brace goes first because
// JsonCount looks for it to leave out the first comma.
void Statistics::AppendJson(std::string& out) const {
  out += '{';
  for (const FrameCount& counted : FrameCounts()) JsonCount(out, counted.jsonName, counted.count);
  for (const Section& section : kSections) {
    out += ",\"";
    out += section.jsonName;
    out += "\":[";
    // Remembers where the array's content starts: as long as nothing was added, the next member is
    // the first and takes no comma. This holds across all attributes of the section, which share
    // one array.
    const std::size_t begin = out.size();
    for (const ValueCounts& counts : counts_) {
      const qvo_shared::SchemaAttribute& attribute = *counts.attribute;
      if (attribute.role != section.role) continue;
      const auto member = [&](std::uint64_t value, std::uint64_t count) {
        if (out.size() != begin) out += ',';
        out += "{\"protocol\":";
        if (attribute.protocol != nullptr) {
          AppendJsonString(out, attribute.protocol);
        } else {
          out += "null";
        }
        out += ",\"value\":" + std::to_string(value) + ",\"label\":";
        AppendJsonString(out, ValueLabel(attribute, section, value));
        out += ",\"count\":" + std::to_string(count) + '}';
      };
      for (std::size_t value = 0; value < kCountedInPlace; ++value) {
        if (counts.inPlace[value] != 0) member(value, counts.inPlace[value]);
      }
      for (const auto& [value, count] : counts.larger) member(value, count);
    }
    out += ']';
  }
  out += ",\"encapsulations\":[";
  const std::size_t encapsulationsBegin = out.size();
  for (std::size_t kind = 0; kind < kEncapsulationCount; ++kind) {
    // Unused encapsulations are left out, whereas the drop reasons below are all listed, so a
    // reader of the JSON must take a missing name as zero.
    if (encapsulations_[kind] == 0) continue;
    if (out.size() != encapsulationsBegin) out += ',';
    out += "{\"name\":";
    AppendJsonString(out, EncapsulationName(static_cast<Encapsulation>(kind)));
    out += ",\"frames\":" + std::to_string(encapsulations_[kind]) + '}';
  }
  out += "],\"reassembly\":{";
  JsonCount(out, "datagrams_reassembled", reassembly_.datagramsReassembled);
  JsonCount(out, "fragments_used", reassembly_.fragmentsUsed);
  out += ",\"dropped\":[";
  for (std::size_t drop = 0; drop < kFragmentDrops; ++drop) {
    if (drop != 0) out += ',';
    out += "{\"reason\":";
    AppendJsonString(out, FragmentDropName(static_cast<FragmentDrop>(drop)));
    out += ",\"fragments\":" + std::to_string(reassembly_.dropped[drop]) + '}';
  }
  out += ']';
  JsonCount(out, "peak_bytes_held", reassembly_.peakBytesHeld);
  out += "},\"skipped\":{";
  // Writes the reasons with zero counts too, and the display filter's as well, which the text
  // report leaves out of its skipped table.
  for (const SkipLabel& skip : kSkipLabels) JsonCount(out, skip.name, skipped_[static_cast<std::size_t>(skip.reason)]);
  out += "}}";
}

}  // namespace qvanalyze
