/*
 * Cuts the compressed columns out of a report page and turns them back into text. Columns() parses
 * the page's JSON line of descriptions, DataText() returns the base64 block, and Inflated() joins
 * the two: the description's [offset, length] picks the piece to decode and inflate. The session
 * count and the largest value need the description alone. Nothing is kept between calls, so each
 * call parses the page again.
 */
#include "tests/e2e/support/ReportData.h"

#include <rapidjson/document.h>
#include <zlib.h>

#include <array>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// The description of the columns: the line after "const COLUMNS =".
rapidjson::Document Columns(const std::string& page) {
  const std::size_t at = page.find("const COLUMNS =\n");
  if (at == std::string::npos) throw std::runtime_error("the page has no columns");
  // 16 is the length of the marker with its newline, so the two must change together.
  const std::size_t begin = at + 16;
  const std::string line = page.substr(begin, page.find('\n', begin) - begin);
  rapidjson::Document columns;
  // RapidJSON reports an error for text after the object, so the statement's closing semicolon is
  // left out.
  columns.Parse(line.c_str(), line.size() - (line.ends_with(";") ? 1 : 0));
  if (columns.HasParseError() || !columns.IsObject()) throw std::runtime_error("the columns are not JSON");
  return columns;
}

std::string DataText(const std::string& page) {
  const std::string tag = "id=\"report-data\">";
  const std::size_t begin = page.find(tag);
  if (begin == std::string::npos) throw std::runtime_error("the page has no data");
  const std::size_t from = begin + tag.size();
  return page.substr(from, page.find('<', from) - from);
}

std::string FromBase64(const std::string& text) {
  std::array<int, 256> values{};
  values.fill(-1);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t index = 0; index < alphabet.size(); ++index) values[static_cast<unsigned char>(alphabet[index])] = static_cast<int>(index);
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (const char character : text) {
    const int value = values[static_cast<unsigned char>(character)];
    if (value < 0) continue;
    // Old bits may stay above the low `count` ones; the 0xFF below drops them. For "TW", 19 and 22
    // give 1238, count 12 becomes 4, and 1238 >> 4 is 77, 'M'.
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// The raw deflate stream at `extent` ([offset, length] of the data's text), inflated.
std::string Inflated(const std::string& data, const rapidjson::Value& extent) {
  // The extent counts base64 characters, so the cut comes before the decoding.
  const std::string compressed = FromBase64(data.substr(extent[0].GetUint64(), extent[1].GetUint64()));
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  std::array<char, 4096> buffer;
  int result = Z_OK;
  // Cut-off input ends the loop too: inflate() then makes no progress and returns Z_BUF_ERROR.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = buffer.size();
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer.data(), buffer.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("a column does not inflate");
  return out;
}

}  // namespace

std::size_t ReportSessionCount(const std::string& page) { return Columns(page)["sessions"].GetUint64(); }

std::vector<std::string> ReportColumnTexts(const std::string& page, const std::string& key) {
  const rapidjson::Document columns = Columns(page);
  const std::string lines = Inflated(DataText(page), columns["columns"][key.c_str()]["lines"]);
  std::vector<std::string> texts;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  return texts;
}

std::uint64_t ReportColumnLargest(const std::string& page, const std::string& key) {
  const std::uint64_t largestCode = Columns(page)["columns"][key.c_str()]["largest"].GetUint64();
  // Code 1 is the value 0, so 0 comes back both for that and for a column with no values.
  return largestCode == 0 ? 0 : largestCode - 1;
}

}  // namespace e2e
