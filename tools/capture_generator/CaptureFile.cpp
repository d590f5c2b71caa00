#include "tools/capture_generator/CaptureFile.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace qvgen {

namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionSectionUserApplication = 4;
constexpr std::uint16_t kOptionInterfaceTimestampResolution = 9;

// Files carry LINKTYPE_ numbers, which differ from the DLT_ ones only for
// raw IP among the link types written here.
std::uint16_t LinkTypeInFiles(int dataLinkType) {
  constexpr std::uint16_t kLinkTypeRaw = 101;
  return dataLinkType == DLT_RAW ? kLinkTypeRaw : static_cast<std::uint16_t>(dataLinkType);
}

// pcapng is written in the byte order of its section header; this one is
// little-endian.
class LittleEndianWriter {
 public:
  void U8(std::uint8_t value) { bytes_.push_back(value); }
  void U16(std::uint16_t value) {
    U8(static_cast<std::uint8_t>(value));
    U8(static_cast<std::uint8_t>(value >> 8));
  }
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value));
    U16(static_cast<std::uint16_t>(value >> 16));
  }
  void Append(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void PadTo4() {
    while (bytes_.size() % 4 != 0) U8(0);
  }
  void Option(std::uint16_t code, std::span<const std::uint8_t> value) {
    U16(code);
    U16(static_cast<std::uint16_t>(value.size()));
    Append(value);
    PadTo4();
  }
  Bytes& View() { return bytes_; }

 private:
  Bytes bytes_;
};

// A block: type, total length, body, total length again.
void WriteBlock(std::FILE* file, std::uint32_t type, LittleEndianWriter& body) {
  body.PadTo4();
  const auto total = static_cast<std::uint32_t>(body.View().size() + 12);
  LittleEndianWriter block;
  block.U32(type);
  block.U32(total);
  block.Append(body.View());
  block.U32(total);
  if (std::fwrite(block.View().data(), 1, block.View().size(), file) != block.View().size()) {
    throw std::runtime_error("cannot write the capture");
  }
}

}  // namespace

// pcap through libpcap's dumper; pcapng block by block on a stdio stream.
struct CaptureFileWriter::Sink {
  std::unique_ptr<pcap_t, void (*)(pcap_t*)> dead{nullptr, pcap_close};
  std::unique_ptr<pcap_dumper_t, void (*)(pcap_dumper_t*)> dumper{nullptr, pcap_dump_close};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
};

CaptureFileWriter::CaptureFileWriter(const std::string& path, const CaptureSettings& settings)
    : path_(path), settings_(settings), sink_(std::make_unique<Sink>()) {
  if (settings.format == FileFormat::Pcapng) {
    sink_->file.reset(std::fopen(path.c_str(), "wb"));
    if (!sink_->file) throw std::runtime_error(path + ": cannot be created");
    WritePcapngHeader();
    return;
  }
  sink_->dead.reset(pcap_open_dead_with_tstamp_precision(
      settings.dataLinkType, static_cast<int>(settings.snapshotLength), PCAP_TSTAMP_PRECISION_MICRO));
  if (!sink_->dead) throw std::runtime_error("libpcap refused the link type");
  sink_->dumper.reset(pcap_dump_open(sink_->dead.get(), path.c_str()));
  if (!sink_->dumper) throw std::runtime_error(path + ": " + pcap_geterr(sink_->dead.get()));
}

CaptureFileWriter::~CaptureFileWriter() = default;

void CaptureFileWriter::WritePcapngHeader() {
  constexpr std::string_view kApplication = "qvo-make-capture";
  LittleEndianWriter section;
  section.U32(kByteOrderMagic);
  section.U16(1);
  section.U16(0);
  section.U32(0xFFFFFFFF);  // section length not given
  section.U32(0xFFFFFFFF);
  section.Option(kOptionSectionUserApplication,
                 {reinterpret_cast<const std::uint8_t*>(kApplication.data()), kApplication.size()});
  section.Option(kOptionEnd, {});
  WriteBlock(sink_->file.get(), kSectionHeaderBlock, section);

  std::vector<int> linkTypes = {settings_.dataLinkType};
  linkTypes.insert(linkTypes.end(), settings_.moreInterfaces.begin(), settings_.moreInterfaces.end());
  for (const int linkType : linkTypes) {
    LittleEndianWriter interface;
    interface.U16(LinkTypeInFiles(linkType));
    interface.U16(0);
    interface.U32(settings_.snapshotLength);
    const std::uint8_t resolution = settings_.nanosecondTimestamps ? 9 : 6;
    interface.Option(kOptionInterfaceTimestampResolution, {&resolution, 1});
    interface.Option(kOptionEnd, {});
    WriteBlock(sink_->file.get(), kInterfaceDescriptionBlock, interface);
  }
}

void CaptureFileWriter::Write(const CaptureFrame& frame) {
  if (sink_->dumper) {
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(frame.seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(frame.microseconds);
    header.caplen = static_cast<bpf_u_int32>(frame.bytes.size());
    header.len = frame.wireLength;
    pcap_dump(reinterpret_cast<u_char*>(sink_->dumper.get()), &header, frame.bytes.data());
    return;
  }
  const std::uint64_t unitsPerMicrosecond = settings_.nanosecondTimestamps ? 1000 : 1;
  const std::uint64_t units =
      (static_cast<std::uint64_t>(frame.seconds) * 1000000 + static_cast<std::uint64_t>(frame.microseconds)) *
      unitsPerMicrosecond;
  LittleEndianWriter packet;
  packet.U32(frame.interface);
  packet.U32(static_cast<std::uint32_t>(units >> 32));
  packet.U32(static_cast<std::uint32_t>(units));
  packet.U32(static_cast<std::uint32_t>(frame.bytes.size()));
  packet.U32(frame.wireLength);
  packet.Append(frame.bytes);
  packet.PadTo4();
  WriteBlock(sink_->file.get(), kEnhancedPacketBlock, packet);
}

void CaptureFileWriter::Close() {
  bool written = true;
  if (sink_->dumper) {
    written = pcap_dump_flush(sink_->dumper.get()) == 0 && std::ferror(pcap_dump_file(sink_->dumper.get())) == 0;
    sink_->dumper.reset();
  } else if (sink_->file) {
    written = std::fflush(sink_->file.get()) == 0 && std::ferror(sink_->file.get()) == 0;
    written = std::fclose(sink_->file.release()) == 0 && written;
  }
  if (!written) throw std::runtime_error(path_ + ": cannot write the capture");
}

void WriteCaptureFile(const std::string& path, const CaptureSettings& settings, const std::vector<CaptureFrame>& frames) {
  CaptureFileWriter writer(path, settings);
  for (const CaptureFrame& frame : frames) writer.Write(frame);
  writer.Close();
}

}  // namespace qvgen
