// Counts over a run: frames read, decoded by protocol and message type,
// reply codes, acknowledge statuses, extension types, and frames skipped by
// reason. Protocol and values are read from the attributes the decoder
// reports, found by their schema names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "analyzer/core/FrameDecoder.h"
#include "analyzer/core/FrameParser.h"

namespace qvanalyze {

// NotDisplayed: decoded, but not selected by the display filter.
enum class SkipReason { FilteredOut, NotUdp, UnboundPort, LaterFragment, TruncatedHeaders, MalformedHeaders, NotDisplayed };

class Statistics {
 public:
  Statistics();

  void CountFrameRead() noexcept { ++framesRead_; }
  void CountSkipped(SkipReason reason) { ++skipped_[reason]; }
  // The report shows the frames the display filter dropped, 0 included,
  // only when one was given.
  void ReportDisplayFilter() { skipped_.try_emplace(SkipReason::NotDisplayed, 0); }
  void CountDecoded(const Datagram& datagram, const DecodedPayload& decoded);

  // Adds every count of `other`, as kept by another thread for its frames.
  void Add(const Statistics& other);

  std::uint64_t FramesRead() const noexcept { return framesRead_; }
  std::uint64_t FramesDecoded() const noexcept { return framesDecoded_; }

  // The table printed at the end of a run.
  std::string Report() const;

 private:
  enum class Protocol { A11, MobileIp };
  using Key = std::pair<Protocol, std::uint64_t>;

  struct Identifiers {
    std::int32_t a11MessageType;
    std::int32_t mipMessageType;
    std::int32_t a11ReplyCode;
    std::int32_t mipReplyCode;
    std::int32_t a11UpdateStatus;
    std::int32_t mipUpdateStatus;
    std::int32_t extension;
  };

  Identifiers ids_;
  std::uint64_t framesRead_ = 0;
  std::uint64_t framesDecoded_ = 0;
  std::uint64_t framesTruncated_ = 0;
  std::uint64_t framesRefused_ = 0;
  std::uint64_t framesWithoutType_ = 0;
  std::map<Key, std::uint64_t> messageTypes_;
  std::map<Key, std::uint64_t> replyCodes_;
  std::map<Key, std::uint64_t> updateStatuses_;
  std::map<std::uint64_t, std::uint64_t> extensionTypes_;
  std::map<SkipReason, std::uint64_t> skipped_;
};

}  // namespace qvanalyze
