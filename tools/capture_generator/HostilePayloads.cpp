#include "tools/capture_generator/HostilePayloads.h"

#include <cstdint>
#include <string_view>

#include "tools/capture_generator/Messages.h"

namespace qvgen {

namespace {

using namespace std::string_view_literals;

constexpr std::uint32_t kVendor3gpp2 = 5535;
constexpr std::uint8_t kExtensionVendorSpecific = 38;
constexpr std::uint8_t kExtensionSessionSpecific = 39;
constexpr std::uint8_t kRadiusVendorSpecific = 26;
constexpr std::uint8_t kRadiusCallingStationId = 31;
constexpr std::uint8_t kRadiusSessionTime = 46;
constexpr std::uint8_t kAirlinkRecordType = 40;
constexpr std::uint8_t kAirlinkBsid = 10;

template <typename Build>
Bytes Built(Build build) {
  ByteWriter out;
  build(out);
  return out.Take();
}

Bytes Request() {
  return Built([](ByteWriter& out) {
    RegistrationRequest(out, {kFlagGreEncapsulation | kFlagReverseTunnelling, 1800, Ipv4Address(192, 0, 2, 100),
                              Ipv4Address(198, 51, 100, 2), Ipv4Address(192, 0, 2, 10), 0x0000000100000002});
  });
}

// A type-38 extension of any application type, its Length counting the
// bytes after it.
Bytes VendorSpecific(std::uint8_t applicationType, std::uint8_t subType, std::span<const std::uint8_t> data) {
  return Built([&](ByteWriter& out) {
    out.U8(kExtensionVendorSpecific).U8(0).U16(static_cast<unsigned>(4 + 2 + data.size()));
    out.U32(kVendor3gpp2).U8(applicationType).U8(subType).Append(data);
  });
}

Bytes Accounting(std::span<const std::uint8_t> records) {
  return Built([&](ByteWriter& out) { AccountingExtension(out, records); });
}

// A Session Specific Extension with any MSID; its Length byte, which the
// decoder does not read, wraps for the longest ones.
Bytes SessionSpecific(std::span<const std::uint8_t> msid) {
  return Built([&](ByteWriter& out) {
    out.U8(kExtensionSessionSpecific).U8(static_cast<unsigned>(13 + msid.size()));
    out.U16(kProtocolUnstructuredByteStream).U32(0xA4C1).U16(0).U16(1).U16(6);
    out.U8(static_cast<unsigned>(msid.size())).Append(msid);
  });
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Where a length field lies in an extension, and how many bytes it takes.
struct LengthField {
  std::size_t offset;
  std::size_t width;
};

struct WellFormedExtension {
  bool a11;
  Bytes bytes;
  std::vector<LengthField> lengthFields;
};

// One extension of every decoder, each with the offsets of its length fields.
std::vector<WellFormedExtension> WellFormedExtensions() {
  const Bytes challenge(16, 0x5A);
  // Placed in a type-38 extension from its offset 10: the BSID as a vendor-
  // specific attribute (its Length at 11, its vendor length at 17), the MSID
  // from 30 and the session time from 47.
  const Bytes records = Built([](ByteWriter& out) {
    AirlinkText(out, kAirlinkBsid, "0FA100212B52");
    RadiusText(out, kRadiusCallingStationId, "001019876543210");
    RadiusInteger(out, kRadiusSessionTime, 60);
  });
  const Bytes identifiers = {0, 0, 0, 7, 0, 0, 0, 9};
  return {
      {false, Built([](ByteWriter& out) { AuthenticationExtension(out, 32, 0x1000, Authenticator::HmacMd5, "k"); }),
       {{1, 1}}},
      {true, Built([](ByteWriter& out) { AuthenticationExtension(out, 40, 0x100, Authenticator::PrefixSuffixMd5, "k"); }),
       {{1, 1}}},
      {false, Built([&](ByteWriter& out) { MnAaaExtension(out, 2, "k", challenge); }), {{2, 2}}},
      {false, Built([](ByteWriter& out) { NaiExtension(out, "mn1@example.com"); }), {{1, 1}}},
      {false, Built([&](ByteWriter& out) { ChallengeExtension(out, challenge); }), {{1, 1}}},
      {true, Built([](ByteWriter& out) { SessionSpecificExtension(out, kProtocolPpp, 0xA4C1, 1, "001019876543210"); }),
       {{1, 1}, {14, 1}}},  // the Length and the MSID length
      {true, Accounting(records), {{2, 2}, {11, 1}, {17, 1}, {31, 1}, {48, 1}}},
      {true, VendorSpecific(4, 1, identifiers), {{2, 2}}},
      {true, VendorSpecific(2, 1, {}), {{2, 2}}},
      {false, Bytes{144, 4, 0, 0, 0, 1}, {{1, 1}}},  // skipped with a banner
      {true, Bytes{200, 4, 0, 0, 0, 1}, {{1, 1}}},   // unknown, skipped silently
  };
}

}  // namespace

std::vector<HostilePayload> HostilePayloads() {
  std::vector<HostilePayload> payloads;
  const Bytes request = Request();

  // Every message's fixed part cut short, from nothing to one byte short of whole.
  const Bytes fixedParts[] = {
      request,
      Built([](ByteWriter& out) { RegistrationReply(out, 0, 1800, 0, Ipv4Address(198, 51, 100, 2), 2); }),
      Built([](ByteWriter& out) { RegistrationUpdate(out, 0, Ipv4Address(198, 51, 100, 2), 3); }),
      Built([](ByteWriter& out) { RegistrationAcknowledge(out, 0, 0, Ipv4Address(192, 0, 2, 10), 3); }),
  };
  for (const Bytes& whole : fixedParts) {
    for (std::size_t length = 0; length < whole.size(); ++length) {
      payloads.push_back({true, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))});
    }
  }

  // Every extension after a Request cut at every byte; then each of its
  // length fields 0, 1 and as large as it goes, before an NAI that the walk
  // may or may not reach.
  const Bytes trailer = Built([](ByteWriter& out) { NaiExtension(out, "after@example.com"); });
  for (const WellFormedExtension& extension : WellFormedExtensions()) {
    for (std::size_t length = 1; length < extension.bytes.size(); ++length) {
      payloads.push_back({extension.a11, Concat({request, std::span(extension.bytes).first(length)})});
    }
    for (const LengthField& field : extension.lengthFields) {
      const unsigned largest = field.width == 1 ? 0xFF : 0xFFFF;
      for (const unsigned value : {0u, 1u, largest}) {
        ByteWriter patched;
        patched.Append(extension.bytes);
        if (field.width == 1) patched.PatchU8(field.offset, value);
        else patched.PatchU16(field.offset, value);
        payloads.push_back({extension.a11, Concat({request, patched.View(), trailer})});
      }
    }
  }

  // Type-38 Lengths below 6, which leave out the vendor and application
  // fields that follow all the same (0 and 1 came above).
  for (unsigned length = 2; length < 6; ++length) {
    ByteWriter extension;
    extension.Append(VendorSpecific(4, 1, Bytes{0, 0, 0, 7, 0, 0, 0, 9}));
    extension.PatchU16(2, length);
    payloads.push_back({true, Concat({request, extension.View(), trailer})});
  }

  // MSIDs of length 0 and of 255 bytes, each nibble 15.
  payloads.push_back({true, Concat({request, SessionSpecific({}), trailer})});
  payloads.push_back({true, Concat({request, SessionSpecific(Bytes(255, 0xFF)), trailer})});

  // Zero-length RADIUS attributes and airlink sub-attributes among whole ones.
  const Bytes zeroLength[] = {
      Built([](ByteWriter& out) {
        RadiusInteger(out, kRadiusSessionTime, 60);
        out.U8(kRadiusCallingStationId).U8(0);
        RadiusInteger(out, kRadiusSessionTime, 61);
      }),
      Built([](ByteWriter& out) {
        out.U8(kRadiusVendorSpecific).U8(0);
        RadiusInteger(out, kRadiusSessionTime, 62);
      }),
      Built([](ByteWriter& out) {
        out.U8(kRadiusVendorSpecific).U8(12).U32(kVendor3gpp2).U8(kAirlinkRecordType).U8(0).U32(1);
        RadiusInteger(out, kRadiusSessionTime, 63);
      }),
  };
  for (const Bytes& records : zeroLength) payloads.push_back({true, Concat({request, Accounting(records), trailer})});

  // BSIDs that are not twelve hexadecimal digits.
  constexpr std::string_view kBrokenBsids[] = {
      "GHIJKLMNOPQR", "-0FA+100 212", "\0\x01\x1b[2J\x7f\x9b\xff\t\n "sv, "0FA1", "",
      "0FA100212B52FFFF0FA1",
  };
  for (const std::string_view bsid : kBrokenBsids) {
    const Bytes records = Built([&](ByteWriter& out) { AirlinkText(out, kAirlinkBsid, bsid); });
    payloads.push_back({true, Concat({request, Accounting(records), trailer})});
  }

  // Control bytes, a zero byte and bytes above 0x7F in an NAI and a challenge.
  constexpr std::string_view kControlText = "mn\x01\x1b[2J\x07\x7f\x9b\xff\0hidden@example.com"sv;
  payloads.push_back({false, Concat({request, Built([&](ByteWriter& out) { NaiExtension(out, kControlText); })})});
  payloads.push_back(
      {false, Concat({request, Built([&](ByteWriter& out) { ChallengeExtension(out, AsBytes(kControlText)); })})});
  return payloads;
}

}  // namespace qvgen
