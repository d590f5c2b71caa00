// -T fields: one line a frame with the values of the fields asked for,
// as tshark's -T fields -e FIELD ... writes them, with its -E options.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/output/FrameWriter.h"
#include "analyzer/output/OutputStream.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/fields/FrameValues.h"

namespace qvanalyze {

struct FieldsFormat {
  enum class Occurrence : std::uint8_t { First, Last, All };

  std::vector<Field> fields;
  bool header = false;
  char separator = '\t';
  // The quote around every value ('"' or '\''), or 0 for none; with none, a
  // value that holds the separator or a double quote is quoted as RFC 4180
  // quotes it, so that every line splits back into its fields.
  char quote = 0;
  Occurrence occurrence = Occurrence::All;
  char aggregator = ',';
};

// The fields of -e, by name; throws AnalyzerError naming an unknown one
// and the nearest names.
std::vector<Field> ResolveFields(const std::vector<std::string>& names, const FieldCatalogue& catalogue);

// Applies one -E option ("header=y", "separator=comma", "quote=d",
// "occurrence=f", "aggregator=;"); throws AnalyzerError for another.
void ApplyFieldsOption(FieldsFormat& format, std::string_view option);

// The header line (the fields' names), or empty without header=y.
std::string FieldsHeader(const FieldsFormat& format);

std::unique_ptr<FrameWriter> MakeFieldsWriter(const FieldsFormat& format, OutputStream& out);

// One occurrence of a field as the fields output shows it.
void AppendFieldValue(std::string& out, const Field& field, const FieldValue& value);

}  // namespace qvanalyze
