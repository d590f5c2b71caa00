#include <algorithm>

#include "decode/AirlinkAccounting.h"
#include "decode/ExtensionDecoders.h"
#include "host/AttributeIds.h"

namespace {

// Type and reserved byte, then the 16-bit Length, which counts the bytes after it.
constexpr std::size_t kLengthFieldOffset = 2;
constexpr std::size_t kLengthFieldEnd = 4;
constexpr std::uint8_t kIdentifierForm = 1;

// 4 + Length bytes after the type byte, never past the area; without a
// complete Length field, the rest of the area.
std::size_t VendorSpecificExtensionEnd(ByteReader area) noexcept {
  if (!area.Skip(kLengthFieldOffset)) return area.Size();
  const auto length = area.U16();
  if (!length) return area.Size();
  return kLengthFieldEnd + std::min<std::size_t>(*length, area.Remaining());
}

void DecodeAccountingData(std::uint8_t subType, ByteReader data, FrameOutput& out) {
  DecodeAccountingRecords(data, subType, out);
}

void DecodeMobilityEvent(std::uint8_t /*subType*/, ByteReader /*data*/, FrameOutput& out) {
  out.AddInt8(ATTR_ID_MOB_EVENT_INDICATOR, 1);
  out.Write("Mobility Event\n");
}

void DecodeDataAvailable(std::uint8_t /*subType*/, ByteReader /*data*/, FrameOutput& out) {
  out.Write("Data Available\n");
}

// The previous and current access network identifiers; one that does not lie
// wholly inside the extension counts as 0, and 0 is not reported.
void DecodeAccessNetworkIdentifiers(std::uint8_t subType, ByteReader data, FrameOutput& out) {
  if (subType == kIdentifierForm) {
    const std::uint32_t panid = data.U32().value_or(0);
    const std::uint32_t canid = data.U32().value_or(0);
    if (panid != 0) out.AddUInt32(ATTR_ID_A11_PANID, panid);
    if (canid != 0) out.AddUInt32(ATTR_ID_A11_CANID, canid);
  }
  out.Write("Access Network Identifiers\n");
}

enum class Application : std::uint8_t { Accounting, MobilityEvent, DataAvailable, AccessNetworkIdentifiers };

struct ApplicationDecoder {
  std::uint8_t applicationType;
  Application application;
};

constexpr ApplicationDecoder kApplicationDecoders[] = {
    {1, Application::Accounting},
    {2, Application::MobilityEvent},
    {3, Application::DataAvailable},
    {4, Application::AccessNetworkIdentifiers},
};

void DecodeApplicationData(Application application, std::uint8_t subType, ByteReader data, FrameOutput& out) {
  switch (application) {
    case Application::Accounting:
      DecodeAccountingData(subType, data, out);
      return;
    case Application::MobilityEvent:
      DecodeMobilityEvent(subType, data, out);
      return;
    case Application::DataAvailable:
      DecodeDataAvailable(subType, data, out);
      return;
    case Application::AccessNetworkIdentifiers:
      DecodeAccessNetworkIdentifiers(subType, data, out);
      return;
  }
}

// The fields after the Length, as far as the extension holds them.
void DecodeVendorSpecificFields(ByteReader& extension, FrameOutput& out) {
  const auto vendor = extension.Bytes(4);
  if (!vendor) return;
  if (out.ProducesText()) {
    out.Print("3GPP2 Vendor ID: %02x %02x %02x %02x\n", (*vendor)[0], (*vendor)[1], (*vendor)[2], (*vendor)[3]);
  }

  const auto application = extension.Bytes(2);
  if (!application) return;
  const std::uint8_t applicationType = (*application)[0];
  const std::uint8_t subType = (*application)[1];
  for (const ApplicationDecoder& decoder : kApplicationDecoders) {
    if (decoder.applicationType == applicationType) DecodeApplicationData(decoder.application, subType, extension.Rest(), out);
  }
}

}  // namespace

std::size_t DecodeVendorSpecificExtension(ByteReader area, FrameOutput& out) {
  const std::size_t end = VendorSpecificExtensionEnd(area);
  ByteReader extension = area.SubUpTo(end);
  extension.SkipUpTo(kLengthFieldEnd);

  out.Write("*** Vendor/Organization Specific Extension ***\n");
  DecodeVendorSpecificFields(extension, out);
  out.Write("\n");
  // Never 0, so that the walk always moves on.
  return std::max<std::size_t>(end, 1);
}
