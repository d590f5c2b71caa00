// What the session tracker reads of one decoded frame: a small record of
// fixed size, filled from the frame's attributes and its addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "analyzer/parse/FrameParser.h"

namespace qvsessions {

using qvanalyze::IpAddress;

// An address as two words and its version, compared and hashed a word at a
// time rather than byte by byte.
struct AddressWords {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::uint8_t version = 4;

  bool operator==(const AddressWords&) const = default;
};

inline AddressWords WordsOf(const IpAddress& address) noexcept {
  AddressWords words;
  std::memcpy(&words.low, address.bytes.data(), 8);
  std::memcpy(&words.high, address.bytes.data() + 8, 8);
  words.version = address.version;
  return words;
}

inline bool SameAddress(const IpAddress& a, const IpAddress& b) noexcept { return WordsOf(a) == WordsOf(b); }

enum class Protocol : std::uint8_t { None, A11, MobileIp };

enum class MessageKind : std::uint8_t { Other, Request, Reply, Update, Acknowledge };

// Airlink record types of 3GPP2 A11 accounting, as counted per session.
enum AirlinkRecord : std::uint8_t { kConnectionSetup, kActiveStart, kActiveStop, kShortDataBurst, kAirlinkRecordKinds };

// Each kind's names: its key in the JSON Lines and the rows, and its words
// where a person reads them (the ladders).
struct AirlinkRecordName {
  std::string_view key;
  std::string_view words;
};
inline constexpr AirlinkRecordName kAirlinkRecordNames[kAirlinkRecordKinds] = {
    {"setup", "setup"},
    {"active_start", "active start"},
    {"active_stop", "active stop"},
    {"short_data_burst", "short data burst"},
};

// The longest NAI kept; a longer one is told apart by its hash.
inline constexpr std::size_t kNaiKept = 63;

// The standard library's hash, never 0; it takes eight bytes a step.
inline std::uint64_t NaiHash(std::string_view nai) noexcept {
  const std::uint64_t hash = std::hash<std::string_view>{}(nai);
  return hash == 0 ? 1 : hash;
}

// What a frame's attributes set, cleared for each frame.
struct FrameValues {
  Protocol protocol = Protocol::None;
  MessageKind kind = MessageKind::Other;
  std::uint8_t messageType = 0;
  bool hasPsi = false;
  bool hasImsi = false;
  bool hasLifetime = false;
  bool hasCode = false;
  bool hasIdentification = false;
  bool hasHomeAddress = false;
  bool hasHomeAgent = false;
  std::uint8_t code = 0;  // reply code, or acknowledge status
  std::uint8_t naiLength = 0;
  std::uint16_t lifetime = 0;
  bool hasNai = false;
  std::uint32_t psi = 0;
  std::uint32_t homeAddress = 0;
  std::uint64_t imsi = 0;
  std::uint64_t identification = 0;
  std::uint32_t homeAgent = 0;
  std::uint32_t panid = 0;
  std::uint32_t canid = 0;
  // Of an airlink record (an Active Start's), the frame's last.
  bool hasServiceOption = false;
  std::uint16_t serviceOption = 0;
  std::array<std::uint8_t, kAirlinkRecordKinds> airlink{};
  // The hash of an NAI longer than is kept, else 0: the hash of one kept
  // whole is left to the tracker, off the decoding thread.
  std::uint64_t naiHash = 0;

  bool operator==(const FrameValues&) const = default;
};

struct SessionFrame : FrameValues {
  std::uint64_t frameNumber = 0;
  std::int64_t micros = 0;  // capture time, microseconds since the epoch
  IpAddress source;
  IpAddress destination;
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  std::array<char, kNaiKept> nai{};  // its first naiLength bytes

  std::string_view Nai() const noexcept { return {nai.data(), naiLength}; }
  // The hash of the whole NAI, if there is one.
  std::uint64_t NaiHashValue() const noexcept { return naiHash != 0 ? naiHash : NaiHash(Nai()); }
};

}  // namespace qvsessions
