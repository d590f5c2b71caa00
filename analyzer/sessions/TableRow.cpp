/*
 * Packs a session's table values into a length-prefixed run of bytes and unpacks them again. RowOf
 * copies the values out of the session, AppendRecord runs a ValueWriter over them, and TakeRecord
 * runs a ValueReader over the bytes. Both visitors go through VisitValues, which alone fixes the
 * order, as the bytes carry no field names or types. The writer's and the reader's encoding of a
 * type must therefore change together.
 */
#include "analyzer/sessions/TableRow.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace qvsessions {

namespace {

// A time kept as its distance from another, the row's first time: a few
// bytes where the time itself takes eight.
template <typename Micros>
struct Relative {
  Micros& micros;
  const std::int64_t& origin;
};

// The record's values in their order, for writing and reading alike.
template <typename Row, typename Visit>
void VisitValues(Row& row, Visit&& visit) {
  visit(row.number);
  visit(row.protocol);
  visit(row.state);
  visit(row.open);
  visit(row.hasImsi);
  visit(row.firstMicros);
  // Has to come after firstMicros: on reading, the origin refers to the value decoded just before.
  // The double parentheses carry the row's constness into Micros, so one visit serves a const row
  // being written and a mutable one being read.
  visit(Relative<std::remove_reference_t<decltype((row.lastMicros))>>{row.lastMicros, row.firstMicros});
  visit(row.pcf);
  visit(row.pdsn);
  visit(row.psi);
  visit(row.imsi);
  visit(row.homeAddress);
  visit(row.nai);
  visit(row.requests);
  visit(row.retransmissions);
  visit(row.unanswered);
  for (auto& entry : row.codes) {
    visit(entry.code);
    visit(entry.count);
  }
  visit(row.otherCodes);
  visit(row.updates);
  visit(row.acknowledges);
  visit(row.reregistrations);
  visit(row.minResponse);
  visit(row.medianResponse);
  visit(row.maxResponse);
  for (auto& count : row.airlink) visit(count);
  visit(row.redirectedFrom);
  visit(row.redirectedTo);
  visit(row.handoffFrom);
  visit(row.handoffTo);
}

constexpr std::size_t kIpv4Bytes = 4;
// Every value at its longest: 40 numbers of ten bytes, two IPv6
// addresses with their versions, an NAI with its length.
constexpr std::size_t kLongestValues = 40 * 10 + 2 * 17 + 2 + kNaiKept;

// Moves the sign to the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3. A response time of -1, for none, thus takes one byte where its plain 64-bit pattern would
// take ten.
std::uint64_t ZigZag(std::int64_t value) noexcept {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Undoes ZigZag: 3 gives 1 ^ -1, which is -2.
std::int64_t UnZigZag(std::uint64_t value) noexcept {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Seven bits a byte, low first, the top bit set on all but the last.
char* PutVarint(char* write, std::uint64_t value) noexcept {
  // 300 goes out as 0xAC, 0x02; a value using all 64 bits takes ten bytes.
  while (value >= 0x80) {
    *write++ = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  *write++ = static_cast<char>(value);
  return write;
}

// Writes with no bounds check of its own, so the buffer must hold the longest record; a value
// added to VisitValues may need kLongestValues raised.
class ValueWriter {
 public:
  explicit ValueWriter(char* write) : write_(write) {}
  char* End() const noexcept { return write_; }

  template <typename Value>
  void operator()(const Value& value) {
    // Enums and bools are tested before the integers and take one byte, so an enumerator has to
    // fit in eight bits.
    if constexpr (std::is_same_v<Value, IpAddress>) {
      *write_++ = static_cast<char>(value.version);
      const std::size_t count = value.version == 4 ? kIpv4Bytes : value.bytes.size();
      std::memcpy(write_, value.bytes.data(), count);
      write_ += count;
    } else if constexpr (std::is_same_v<Value, std::string>) {
      // A longer NAI is cut here, which keeps to the buffer's size and to the limit the reader
      // enforces.
      const std::size_t length = std::min(value.size(), kNaiKept);
      write_ = PutVarint(write_, length);
      std::memcpy(write_, value.data(), length);
      write_ += length;
    } else if constexpr (std::is_enum_v<Value> || std::is_same_v<Value, bool>) {
      *write_++ = static_cast<char>(value);
    } else if constexpr (std::is_signed_v<Value>) {
      write_ = PutVarint(write_, ZigZag(value));
    } else {
      write_ = PutVarint(write_, value);
    }
  }
  template <typename Micros>
  void operator()(const Relative<Micros>& time) {
    // Subtracted as unsigned, where wrapping is defined; the reader's unsigned addition wraps back
    // to the same time. A last time before the first simply gives a negative distance.
    write_ = PutVarint(write_, ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(time.micros) -
                                                                 static_cast<std::uint64_t>(time.origin))));
  }

 private:
  char* write_;
};

// Reads within its bytes only; a read past them fails, and so does every
// read after it.
class ValueReader {
 public:
  explicit ValueReader(std::string_view bytes) : read_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  bool Ok() const noexcept { return ok_; }
  // Every byte read, and nothing failed.
  bool Whole() const noexcept { return ok_ && read_ == end_; }
  std::size_t Remaining() const noexcept { return static_cast<std::size_t>(end_ - read_); }

  template <typename Value>
  void operator()(Value& value) {
    if constexpr (std::is_same_v<Value, IpAddress>) {
      std::uint8_t version = 0;
      Bytes(&version, 1);
      // Cleared first, so that a reused row keeps no old bytes beyond the four an IPv4 address
      // fills.
      value = IpAddress{};
      value.version = version;
      Bytes(value.bytes.data(), version == 4 ? kIpv4Bytes : value.bytes.size());
    } else if constexpr (std::is_same_v<Value, std::string>) {
      const std::uint64_t length = Varint();
      // Checked before the string is touched. After a failed Varint the length is 0 and passes
      // this test, so ok_ is what stops it.
      if (length > kNaiKept || length > static_cast<std::uint64_t>(end_ - read_)) Fail();
      if (!ok_) return;
      value.assign(read_, static_cast<std::size_t>(length));
      read_ += length;
    } else if constexpr (std::is_enum_v<Value> || std::is_same_v<Value, bool>) {
      std::uint8_t byte = 0;
      Bytes(&byte, 1);
      value = static_cast<Value>(byte);
    } else if constexpr (std::is_signed_v<Value>) {
      value = static_cast<Value>(UnZigZag(Varint()));
    } else {
      value = static_cast<Value>(Varint());
    }
  }
  template <typename Micros>
  void operator()(const Relative<Micros>& time) {
    time.micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(time.origin) +
                                            static_cast<std::uint64_t>(UnZigZag(Varint())));
  }

  std::uint64_t Varint() {
    // Most values are below 128: one byte.
    if (read_ != end_ && (static_cast<std::uint8_t>(*read_) & 0x80) == 0) return static_cast<std::uint8_t>(*read_++);
    std::uint64_t value = 0;
    // Ten bytes at most: a tenth with its top bit still set fails, as does input that ends within
    // a number. 0xAC, 0x02 reads back as 44 + (2 << 7) = 300.
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (read_ == end_) break;
      const auto byte = static_cast<std::uint8_t>(*read_++);
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return value;
    }
    Fail();
    return 0;
  }

 private:
  // Nothing is read after a failure.
  void Fail() noexcept {
    ok_ = false;
    read_ = end_;
  }
  void Bytes(std::uint8_t* into, std::size_t count) {
    // Compared with what is left, so no pointer past the end is ever formed. On failure `into` is
    // untouched, which is why callers start their byte at 0.
    if (count > static_cast<std::size_t>(end_ - read_)) {
      Fail();
      return;
    }
    std::memcpy(into, read_, count);
    read_ += count;
  }

  const char* read_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace

// Sets every field of the row, so one row can be reused from session to session.
void RowOf(const Session& session, bool open, TableRow& row) {
  row.number = session.number;
  row.protocol = session.protocol;
  row.state = session.state;
  row.open = open;
  row.hasImsi = session.hasImsi;
  row.firstMicros = session.firstMicros;
  row.lastMicros = session.lastMicros;
  row.pcf = session.pcf;
  row.pdsn = session.pdsn;
  row.psi = session.psi;
  row.imsi = session.imsi;
  row.homeAddress = session.homeAddress;
  row.nai.assign(session.Nai());
  row.requests = session.requests;
  row.retransmissions = session.retransmissions;
  row.unanswered = session.unanswered;
  row.codes = session.codes;
  row.otherCodes = session.otherCodes;
  row.updates = session.updates;
  row.acknowledges = session.acknowledges;
  row.reregistrations = session.reregistrations;
  row.minResponse = session.minResponse;
  row.medianResponse = session.MedianResponse();
  row.maxResponse = session.maxResponse;
  row.airlink = session.airlink;
  row.redirectedFrom = session.redirectedFrom;
  row.redirectedTo = session.redirectedTo;
  row.handoffFrom = session.handoffFrom;
  row.handoffTo = session.handoffTo;
}

void AppendRecord(std::string& out, const TableRow& row) {
  // The values are built here first, because the length goes before them and its own width depends
  // on it.
  char values[kLongestValues];
  ValueWriter writer(values);
  VisitValues(row, writer);
  char length[10];
  const auto size = static_cast<std::size_t>(writer.End() - values);
  out.append(length, PutVarint(length, size));
  out.append(values, size);
}

bool TakeRecord(std::string_view& in, TableRow& row) {
  ValueReader head(in);
  const std::uint64_t length = head.Varint();
  if (!head.Ok() || length > head.Remaining()) return false;
  // The head has read only the length, so the difference is that length's width: for 200 bytes of
  // values it is 2, and they start at offset 2.
  const std::string_view values = in.substr(in.size() - head.Remaining(), static_cast<std::size_t>(length));
  ValueReader reader(values);
  VisitValues(row, reader);
  // Bytes left over are refused just like missing ones. `in` is still unchanged here, but the row
  // may already be partly overwritten.
  if (!reader.Whole()) return false;
  in.remove_prefix(in.size() - head.Remaining() + values.size());
  return true;
}

}  // namespace qvsessions
