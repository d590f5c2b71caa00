#include <gtest/gtest.h>

#include <vector>

#include "module/DecodeMIP.h"
#include "tests/support/HostFakes.h"

namespace {

using test::FakeBuffer;
using test::FakeContext;
using test::Id;
using test::MakeRequest;
using test::RecordingSink;
using test::TextRecord;

// A Registration Request with Home Agent 192.168.1.1, preceded by ten bytes
// of something else so that the payload starts at offset 10.
std::vector<BYTE> BufferWithRequestAtTen() {
  std::vector<BYTE> bytes(10, 0xEE);
  const std::vector<BYTE> request = {1, 0, 0x07, 0x08, 10, 0, 0, 1, 192, 168, 1, 1, 10, 0, 0, 2,
                                     0, 0, 0, 1, 0, 0, 0, 2};
  bytes.insert(bytes.end(), request.begin(), request.end());
  bytes.resize(60, 0);
  return bytes;
}

struct Harness {
  Harness() : buffer(BufferWithRequestAtTen(), 10), context(&contextSink, &text.record) {}
  CDecodeMIP decoder;
  RecordingSink argumentSink;
  RecordingSink contextSink;
  TextRecord text;
  FakeBuffer buffer;
  FakeContext context;
  int host = 0;
};

TEST(DecodeMIPTest, RefusesNullArgumentsWithoutTouchingTheHost) {
  Harness h;
  QvoDecodeRequest request = MakeRequest(&h.context, 24, 434, 434);
  EXPECT_EQ(h.decoder.Decode(nullptr, &h.argumentSink, &request, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.Decode(&h.buffer, nullptr, &request, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, nullptr, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &request, nullptr), E_POINTER);
  EXPECT_EQ(h.decoder.DecodeInContext(nullptr, &h.host, &request, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.DecodeInContext(&h.buffer, nullptr, &request, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.DecodeInContext(&h.buffer, &h.host, nullptr, &h.host), E_POINTER);
  EXPECT_EQ(h.decoder.DecodeInContext(&h.buffer, &h.host, &request, nullptr), E_POINTER);
  QvoDecodeRequest withoutContext = MakeRequest(nullptr, 24, 434, 434);
  EXPECT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &withoutContext, &h.host), E_POINTER);
  EXPECT_EQ(h.buffer.GetOffset(), 10);
  EXPECT_EQ(h.buffer.offsetUpdates, 0);
  EXPECT_TRUE(h.argumentSink.calls.empty());
  EXPECT_TRUE(h.text.Text().empty());
}

TEST(DecodeMIPTest, RefusesRequestVersionsOtherThanOne) {
  for (const std::uint32_t version : {0u, 2u}) {
    Harness h;
    QvoDecodeRequest request = MakeRequest(&h.context, 24, 434, 434, version);
    EXPECT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &request, &h.host), E_INVALIDARG);
    EXPECT_EQ(h.decoder.DecodeInContext(&h.buffer, &h.host, &request, &h.host), E_INVALIDARG);
    EXPECT_EQ(h.buffer.GetOffset(), 10);
    EXPECT_EQ(h.context.textRequests, 0);
    EXPECT_TRUE(h.argumentSink.calls.empty());
    EXPECT_TRUE(h.contextSink.calls.empty());
  }
}

TEST(DecodeMIPTest, ByteCountAndOffsetRules) {
  struct Case {
    std::int32_t byteCount;
    std::int32_t offsetAfter;
  };
  // The buffer holds 60 bytes and the payload starts at 10.
  const Case cases[] = {
      {-1, 60},   // to the buffer's end: 50 bytes
      {20, 30},   // as stated, whether or not the message was complete
      {24, 34},
      {0, 10},
      {500, 60},  // clamped to the 50 bytes that remain
      {-5, 10},   // a negative count other than -1 counts as none
  };
  for (const Case& c : cases) {
    Harness h;
    QvoDecodeRequest request = MakeRequest(&h.context, c.byteCount, 434, 434);
    EXPECT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &request, &h.host), S_OK) << c.byteCount;
    EXPECT_EQ(h.buffer.GetOffset(), c.offsetAfter) << c.byteCount;
  }
}

// An offset before the buffer or at or past its end leaves nothing to decode
// there: no byte outside the buffer is read (AddressSanitizer sees the bytes
// before it) and the offset stays where it is.
TEST(DecodeMIPTest, AnOffsetOutsideTheBufferDecodesNothing) {
  for (const std::int32_t offset : {-4, 60, 61}) {
    RecordingSink sink;
    TextRecord text;
    FakeContext context(&sink, &text.record);
    FakeBuffer buffer(BufferWithRequestAtTen(), offset);
    QvoDecodeRequest request = MakeRequest(&context, -1, 434, 434);
    CDecodeMIP decoder;
    int host = 0;
    EXPECT_EQ(decoder.Decode(&buffer, &sink, &request, &host), S_OK) << offset;
    EXPECT_EQ(buffer.GetOffset(), offset) << offset;
    EXPECT_TRUE(sink.calls.empty()) << offset;
  }
}

TEST(DecodeMIPTest, PayloadStartsAtTheBufferOffset) {
  Harness h;
  QvoDecodeRequest request = MakeRequest(&h.context, -1, 434, 434);
  ASSERT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &request, &h.host), S_OK);
  ASSERT_GE(h.argumentSink.calls.size(), 4u);
  EXPECT_EQ(h.argumentSink.calls[0], test::Call(Id("ATTR_ID_MIP_MESSAGE_TYPE"), "AddUInt8", 1));
  EXPECT_EQ(h.argumentSink.calls[3], test::Call(Id("ATTR_ID_MIP_HOME_AGENT"), "AddUInt32", 0xC0A80101));
}

TEST(DecodeMIPTest, PortChoice) {
  struct Case {
    std::uint16_t sourcePort;       // offset 32
    std::uint16_t destinationPort;  // offset 40
    const char* banner;
    const char* typeAttribute;
  };
  const Case cases[] = {
      {434, 699, "*** 3GPP2 R-P Signaling Frame ***\n", "ATTR_ID_A11_MESSAGE_TYPE"},
      {699, 434, "*** Mobile IP Frame ***\n", "ATTR_ID_MIP_MESSAGE_TYPE"},
      {699, 5000, "*** 3GPP2 R-P Signaling Frame ***\n", "ATTR_ID_A11_MESSAGE_TYPE"},
      {434, 5000, "*** Mobile IP Frame ***\n", "ATTR_ID_MIP_MESSAGE_TYPE"},
      {6000, 5000, "*** Mobile IP Frame ***\n", "ATTR_ID_MIP_MESSAGE_TYPE"},
  };
  for (const Case& c : cases) {
    Harness h;
    QvoDecodeRequest request = MakeRequest(&h.context, 24, c.sourcePort, c.destinationPort);
    ASSERT_EQ(h.decoder.Decode(&h.buffer, &h.argumentSink, &request, &h.host), S_OK);
    EXPECT_EQ(h.text.Text().substr(0, std::string(c.banner).size()), c.banner)
        << c.sourcePort << " -> " << c.destinationPort;
    ASSERT_FALSE(h.argumentSink.calls.empty());
    EXPECT_EQ(h.argumentSink.calls[0].id, Id(c.typeAttribute));
  }
}

TEST(DecodeMIPTest, DecodeInContextUsesTheContextSink) {
  Harness h;
  QvoDecodeRequest request = MakeRequest(&h.context, 24, 699, 699);
  int secondArgument = 0;
  ASSERT_EQ(h.decoder.DecodeInContext(&h.buffer, &secondArgument, &request, &h.host), S_OK);
  EXPECT_TRUE(h.argumentSink.calls.empty());
  ASSERT_FALSE(h.contextSink.calls.empty());
  EXPECT_EQ(h.contextSink.calls[0], test::Call(Id("ATTR_ID_A11_MESSAGE_TYPE"), "AddUInt8", 1));
  EXPECT_EQ(h.context.sinkRequests, 1);
  EXPECT_EQ(h.context.textRequests, 1);
  EXPECT_EQ(h.buffer.GetOffset(), 34);
}

TEST(DecodeMIPTest, TheAnsweringOperations) {
  CDecodeMIP decoder;
  int host = 0;
  EXPECT_EQ(decoder.Attach(nullptr), E_POINTER);
  EXPECT_EQ(decoder.Attach(&host), S_OK);
  EXPECT_EQ(decoder.Reserved1(), 0);
  EXPECT_EQ(decoder.Reserved2(1, 2), S_OK);
  EXPECT_EQ(decoder.Reserved3(1), S_OK);
  EXPECT_EQ(decoder.Reserved5(1, 2, 3, 4), S_OK);
  EXPECT_EQ(decoder.Reserved7(1, 2, 3, 4), S_OK);
}

// A decoder on the base CDecodeMIP takes its Destroy from, which counts its
// destructions.
class CountedDecoder final : public IQvoProtocolDecoderImpl<CountedDecoder> {
 public:
  explicit CountedDecoder(int* destructions) : destructions_(destructions) {}
  ~CountedDecoder() { ++*destructions_; }
  HRESULT QV_CALL Decode(IQvoDecodeBuffer*, IQvoAttributeSink*, QvoDecodeRequest*, void*) override { return S_OK; }
  HRESULT QV_CALL DecodeInContext(IQvoDecodeBuffer*, void*, QvoDecodeRequest*, void*) override { return S_OK; }

 private:
  int* destructions_;
};

// The host ends a decoder through the interface alone: Destroy runs the
// decoder's own destructor, once, and frees it (LeakSanitizer reports a
// CDecodeMIP that is not freed).
TEST(DecodeMIPTest, DestroyDeletesTheObject) {
  int destructions = 0;
  IQvoProtocolDecoder* counted = new CountedDecoder(&destructions);
  counted->Destroy();
  EXPECT_EQ(destructions, 1);

  IQvoProtocolDecoder* decoder = new CDecodeMIP;
  decoder->Destroy();
}

}  // namespace
