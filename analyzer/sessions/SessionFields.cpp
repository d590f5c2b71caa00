/*
 * Turns one ended session into the values that the outputs print, and holds the formatting they
 * share. The core is a constant table of rows, each pairing its names in the outputs with a
 * function that reads one value from an `EndedSession`. A caller walks the rows from
 * `SessionFields()`, calls `value` with a scratch string, and then writes the result by the row's
 * `form`, using the append functions in the second half. Values are light: text is a view into the
 * session or the scratch string, and an address is a pointer, so each must be written out before
 * the scratch string is reused or the session goes away.
 */
#include "analyzer/sessions/SessionFields.h"

#include <algorithm>

#include "analyzer/base/DecimalText.h"
#include "host/SharedMain.h"

namespace qvsessions {

namespace {

// The IMSI is held as a number, which drops its leading zeros, so it is padded back to this many
// digits: 1010123456789 comes out as "001010123456789".
constexpr int kImsiDigits = 15;

// Stores only a view, so the characters must outlive the returned value. Set `fromCapture` for
// bytes taken from the traffic and leave it false for text made here.
FieldValue Text(std::string_view text, bool fromCapture = false) {
  FieldValue value;
  value.text = text;
  value.fromCapture = fromCapture;
  return value;
}

// Keeps a pointer and formats nothing; `TextOf` makes the text later. The argument must therefore
// be an address that lives in the session, since one to a temporary would dangle as soon as the
// row's function returned.
FieldValue Address(const IpAddress& address) {
  FieldValue value;
  value.address = &address;
  return value;
}

// No value of its own: the output writes the form from the session.
FieldValue TakenFromSession(const EndedSession&, std::string&) { return {}; }

// The IMSI's digits, the NAI, or the home address; "-" for none of them,
// as for any value missing: an MSID that made no IMSI, an empty NAI and
// home address 0.0.0.0 name no one.
FieldValue Subscriber(const EndedSession& ended, std::string& scratch) {
  // The order of the tests is the order of preference: a session with both an IMSI and an NAI is
  // named by its IMSI, and the home address is used only when neither is there.
  const Session& session = ended.session;
  if (session.hasImsi) {
    char digits[qvanalyze::kLongestDecimal];
    // The digits are copied into `scratch` because the local array ends with this function, while
    // the returned value only points at its text.
    scratch.assign(digits, qvanalyze::WriteZeroPadded(digits, session.imsi, kImsiDigits));
    return Text(scratch);
  }
  // The NAI is viewed in place in the session and marked as captured bytes, so that the table
  // quotes it. The other results are digits, dots or the dash, and need no mark.
  if (!session.nai.empty()) return Text(session.Nai(), true);
  // The dash is returned as ordinary text with `present` still true, so an output that tests
  // `present` sees a value here and writes "-" rather than null.
  if (session.homeAddress == 0) return Text(kNoValue);
  // `AppendIpv4Address` adds to the end, so text left in `scratch` by an earlier field has to go
  // first.
  scratch.clear();
  qvanalyze::AppendIpv4Address(scratch, session.homeAddress);
  return Text(scratch);
}

// Joins in one table cell what the "state" and "open" rows give separately to the other outputs.
// The assignment replaces whatever `scratch` held, so no clear is needed.
FieldValue StateAndOpen(const EndedSession& ended, std::string& scratch) {
  scratch = StateName(ended.session.state, ended.session.protocol);
  if (ended.open) scratch += " (open)";
  return Text(scratch);
}

// "redirected to #2, handoff from #5"; empty for none.
FieldValue Links(const EndedSession& ended, std::string& scratch) {
  const Session& session = ended.session;
  // Needed for more than tidiness: `add` decides on the comma by whether `scratch` is empty, so
  // leftover text would both show up and put a comma before the first link.
  scratch.clear();
  // Appends one link and captures `scratch` by reference, so the calls below build a single string
  // in their own order. With `redirectedFrom` 4 and `handoffTo` 9, and the others 0, the first
  // call writes "redirected from #4", the two in the middle return at once, and the last adds ",
  // handoff to #9".
  const auto add = [&](std::string_view label, std::uint64_t number) {
    // Zero stands for no link, as it does in `Link`, which marks such a value as absent.
    if (number == 0) return;
    if (!scratch.empty()) scratch += ", ";
    scratch += label;
    scratch += " #";
    qvanalyze::AppendDecimal(scratch, number);
  };
  add("redirected from", session.redirectedFrom);
  add("redirected to", session.redirectedTo);
  add("handoff from", session.handoffFrom);
  add("handoff to", session.handoffTo);
  return Text(scratch);
}

// The sessions a session is linked to: a number, none for 0.
FieldValue Link(std::uint64_t number) { return CountValue(number, number != 0); }

// The member is a template argument, not a parameter, so that each instance is a plain function
// with the signature `Field::value` requires. It fits 32-bit counters only; a member of another
// type needs a lambda of its own in the table.
template <std::uint32_t Session::*Member>
FieldValue CountOf(const EndedSession& ended, std::string&) {
  return CountValue(ended.session.*Member);
}

// `Record` is used directly as an index, so it must be one of the four record kinds and not
// `kAirlinkRecordKinds`, which is their count.
template <AirlinkRecord Record>
FieldValue AirlinkCount(const EndedSession& ended, std::string&) {
  return CountValue(ended.session.airlink[Record]);
}

template <std::uint64_t OmittedTransactions::*Member>
FieldValue OmittedFrame(const EndedSession& ended, std::string&) {
  // `Get()` gives null for a session with nothing left out. The pointer has to be tested before
  // the member is read, and the null case becomes an absent value rather than a frame number of 0.
  const OmittedTransactions* omitted = ended.session.omitted.Get();
  return omitted != nullptr ? CountValue(omitted->*Member) : CountValue(0, false);
}

template <std::int64_t OmittedTransactions::*Member>
FieldValue OmittedTime(const EndedSession& ended, std::string&) {
  const OmittedTransactions* omitted = ended.session.omitted.Get();
  FieldValue value = MicrosValue(omitted != nullptr ? omitted->*Member : 0);
  // `MicrosValue` always returns a present value, so absence has to be set afterwards. Without
  // this line a session with nothing omitted would show time 0, which a `Form::Time` field takes
  // as the start of 1970.
  value.present = omitted != nullptr;
  return value;
}

// Row order carries meaning. A row with a `joiner` continues the table cell begun by the row
// before it, as "pdsn" continues "pcf", and neighbours with the same `shortKey` form one array in
// the report, as the three "rt" rows do. A row put between such rows would split them. The
// initializers must also follow the order in which `Field` declares its members, and the lambdas
// must capture nothing, or they would not convert to the function pointer.
constexpr Field kFields[] = {
    {.name = "number", .title = "#", .width = -6, .key = "session", .shortKey = "n",
     .column = "session", .columnType = "UInt64",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.number); }},
    {.name = "protocol", .key = "protocol", .column = "protocol", .columnType = "String", .form = Form::Text,
     .value = [](const EndedSession& e, std::string&) { return Text(e.session.protocol == Protocol::A11 ? "A11" : "Mobile IP"); }},
    {.name = "proto", .title = "proto", .width = 5, .shortKey = "p", .form = Form::Text,
     .value = [](const EndedSession& e, std::string&) { return Text(e.session.protocol == Protocol::A11 ? "A11" : "MIP"); }},
    {.name = "state", .key = "state", .shortKey = "s", .column = "state", .columnType = "String", .form = Form::Text,
     .value = [](const EndedSession& e, std::string&) { return Text(StateName(e.session.state, e.session.protocol)); }},
    {.name = "open", .key = "open", .shortKey = "o", .column = "open", .columnType = "UInt8", .form = Form::Flag,
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.open ? 1 : 0); }},
    {.name = "first_frame", .key = "first_frame",
     .column = "first_frame", .columnType = "UInt64",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.firstFrame); }},
    {.name = "last_frame", .key = "last_frame",
     .column = "last_frame", .columnType = "UInt64",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.lastFrame); }},
    {.name = "first", .title = "first", .width = 27, .key = "first_time", .shortKey = "f",
     .column = "first_us", .columnType = "Int64", .form = Form::Time,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.firstMicros); }},
    {.name = "last", .title = "last", .width = 27, .key = "last_time", .shortKey = "l",
     .column = "last_us", .columnType = "Int64", .form = Form::Time,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.lastMicros); }},
    {.name = "duration", .title = "duration s", .width = -13, .key = "duration",
     .column = "duration", .columnType = "Float64", .form = Form::Seconds,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.lastMicros - e.session.firstMicros); }},
    {.name = "frames", .key = "frames", .column = "frames", .columnType = "UInt32", .value = CountOf<&Session::frames>},
    {.name = "pcf", .title = "PCF -> PDSN", .width = 33, .key = "pcf", .mobileIpKey = "care_of_side", .shortKey = "pcf",
     .column = "pcf", .columnType = "String", .form = Form::Address,
     .value = [](const EndedSession& e, std::string&) { return Address(e.session.pcf); }},
    {.name = "pdsn", .joiner = " -> ", .key = "pdsn", .mobileIpKey = "home_agent", .shortKey = "pdsn",
     .column = "pdsn", .columnType = "String", .form = Form::Address,
     .value = [](const EndedSession& e, std::string&) { return Address(e.session.pdsn); }},
    {.name = "psi", .title = "PSI", .width = 10, .key = "psi", .shortKey = "psi",
     .column = "psi", .columnType = "Nullable(UInt32)",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.psi, e.session.protocol == Protocol::A11); }},
    {.name = "subscriber", .title = "subscriber", .width = 17, .shortKey = "sub",
     .column = "subscriber", .columnType = "String", .form = Form::Text, .value = Subscriber},
    {.name = "imsi", .key = "imsi", .column = "imsi", .columnType = "Nullable(String)", .form = Form::Text,
     .value = [](const EndedSession& e, std::string& scratch) {
       // `Subscriber` is reused for its padded digits. Without an IMSI it falls back to the NAI,
       // the home address or the dash, so the text alone does not prove that there is an IMSI.
       FieldValue value = Subscriber(e, scratch);
       // Overrides the flag so that the fallback text does not count as an IMSI; readers of this
       // row must test `present` before they use the text.
       value.present = e.session.hasImsi;
       return value;
     }},
    {.name = "nai", .key = "nai", .column = "nai", .columnType = "Nullable(String)", .form = Form::Text,
     .value = [](const EndedSession& e, std::string&) {
       // The text is not marked as captured, unlike in `Subscriber`. That mark matters to the
       // table, and this row has neither title nor joiner, so `InTable()` is false for it.
       FieldValue value = Text(e.session.Nai());
       value.present = !e.session.nai.empty();
       return value;
     }},
    {.name = "home_address", .key = "home_address", .column = "home_address", .columnType = "Nullable(String)",
     .form = Form::Text,
     .value = [](const EndedSession& e, std::string& scratch) {
       scratch.clear();
       qvanalyze::AppendIpv4Address(scratch, e.session.homeAddress);
       FieldValue value = Text(scratch);
       value.present = e.session.protocol == Protocol::MobileIp;
       return value;
     }},
    {.name = "state_open", .title = "state", .width = 23, .form = Form::Text, .value = StateAndOpen},
    {.name = "requests", .title = "req", .width = -4, .key = "requests", .shortKey = "req",
     .column = "requests", .columnType = "UInt32", .value = CountOf<&Session::requests>},
    {.name = "retransmissions", .title = "rtx", .width = -4, .key = "retransmissions", .shortKey = "rtx",
     .column = "retransmissions", .columnType = "UInt32", .value = CountOf<&Session::retransmissions>},
    {.name = "unanswered", .title = "unans", .width = -5, .key = "unanswered", .shortKey = "un",
     .column = "unanswered", .columnType = "UInt32", .value = CountOf<&Session::unanswered>},
    {.name = "duplicates", .key = "duplicates", .shortKey = "dup", .column = "duplicates", .columnType = "UInt32",
     .value = CountOf<&Session::duplicates>},
    {.name = "relayed", .key = "relayed", .column = "relayed", .columnType = "UInt32",
     .value = CountOf<&Session::relayed>},
    {.name = "replies", .title = "replies", .width = 14, .key = "replies",
     .column = "replies", .columnType = "Nested(code UInt8, count UInt32)", .form = Form::Codes,
     .value = TakenFromSession},
    {.name = "other_codes", .column = "replies_other", .columnType = "UInt32", .value = CountOf<&Session::otherCodes>},
    {.name = "repeated_replies", .key = "repeated_replies", .column = "repeated_replies", .columnType = "UInt32",
     .value = CountOf<&Session::repeatedReplies>},
    {.name = "unmatched_replies", .key = "unmatched_replies", .column = "unmatched_replies", .columnType = "UInt32",
     .value = CountOf<&Session::unmatchedReplies>},
    {.name = "late_replies", .key = "late_replies",
     .column = "late_replies", .columnType = "UInt32",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.lateReplies, e.session.lateReplies != 0); }},
    {.name = "updates", .title = "upd/ack", .width = 7, .key = "updates", .shortKey = "upd",
     .column = "updates", .columnType = "UInt32", .value = CountOf<&Session::updates>},
    {.name = "acknowledges", .joiner = "/", .key = "acknowledges", .shortKey = "ack",
     .column = "acknowledges", .columnType = "UInt32", .value = CountOf<&Session::acknowledges>},
    {.name = "reregistrations", .title = "rereg", .width = -5, .key = "reregistrations", .shortKey = "rr",
     .column = "reregistrations", .columnType = "UInt32", .value = CountOf<&Session::reregistrations>},
    {.name = "codes", .shortKey = "codes", .form = Form::Codes, .value = TakenFromSession},
    {.name = "granted_lifetime", .key = "granted_lifetime",
     .column = "granted_lifetime", .columnType = "UInt16",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.grantedLifetime); }},
    {.name = "last_denial", .key = "last_denial", .nullWhenAbsent = true,
     .column = "last_denial", .columnType = "Nullable(UInt8)", .form = Form::Denial,
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.lastDenial, e.session.lastDenial != 0); }},
    {.name = "response_min", .title = "response ms min/med/max", .width = 26, .key = "min", .group = "response_ms",
     .shortKey = "rt", .column = "response_min", .columnType = "Nullable(Float64)", .form = Form::Millis,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.minResponse); }},
    {.name = "response_median", .joiner = "/", .key = "median", .group = "response_ms", .shortKey = "rt",
     .column = "response_median", .columnType = "Nullable(Float64)", .form = Form::Millis,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.MedianResponse()); }},
    {.name = "response_max", .joiner = "/", .key = "max", .group = "response_ms", .shortKey = "rt",
     .column = "response_max", .columnType = "Nullable(Float64)", .form = Form::Millis,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.maxResponse); }},
    {.name = "airlink_setup", .title = "airlink setup/start/stop/sdb", .width = 28, .key = kAirlinkRecordNames[kConnectionSetup].key, .group = "airlink",
     .column = "airlink_setup", .columnType = "UInt32", .value = AirlinkCount<kConnectionSetup>},
    {.name = "airlink_active_start", .joiner = "/", .key = kAirlinkRecordNames[kActiveStart].key, .group = "airlink",
     .column = "airlink_active_start", .columnType = "UInt32", .value = AirlinkCount<kActiveStart>},
    {.name = "airlink_active_stop", .joiner = "/", .key = kAirlinkRecordNames[kActiveStop].key, .group = "airlink",
     .column = "airlink_active_stop", .columnType = "UInt32", .value = AirlinkCount<kActiveStop>},
    {.name = "airlink_short_data_burst", .joiner = "/", .key = kAirlinkRecordNames[kShortDataBurst].key, .group = "airlink",
     .column = "airlink_short_data_burst", .columnType = "UInt32", .value = AirlinkCount<kShortDataBurst>},
    {.name = "airlink_active_seconds", .key = "active_seconds", .group = "airlink",
     .column = "airlink_active_seconds", .columnType = "Float64", .form = Form::Seconds,
     .value = [](const EndedSession& e, std::string&) { return MicrosValue(e.session.activeMicros); }},
    {.name = "panid", .key = "panid",
     .column = "panid", .columnType = "UInt32",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.panid, e.session.panid != 0); }},
    {.name = "canid", .key = "canid",
     .column = "canid", .columnType = "UInt32",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.canid, e.session.canid != 0); }},
    {.name = "link", .title = "link", .shortKey = "link", .form = Form::Text, .value = Links},
    {.name = "redirected_from", .key = "redirected_from", .nullWhenAbsent = true,
     .column = "redirected_from", .columnType = "Nullable(UInt64)",
     .value = [](const EndedSession& e, std::string&) { return Link(e.session.redirectedFrom); }},
    {.name = "redirected_to", .key = "redirected_to", .nullWhenAbsent = true,
     .column = "redirected_to", .columnType = "Nullable(UInt64)",
     .value = [](const EndedSession& e, std::string&) { return Link(e.session.redirectedTo); }},
    {.name = "handoff_from", .key = "handoff_from", .nullWhenAbsent = true,
     .column = "handoff_from", .columnType = "Nullable(UInt64)",
     .value = [](const EndedSession& e, std::string&) { return Link(e.session.handoffFrom); }},
    {.name = "handoff_to", .key = "handoff_to", .nullWhenAbsent = true,
     .column = "handoff_to", .columnType = "Nullable(UInt64)",
     .value = [](const EndedSession& e, std::string&) { return Link(e.session.handoffTo); }},
    {.name = "transactions", .key = "transactions", .shortKey = "t", .form = Form::Transactions, .value = TakenFromSession},
    {.name = "transactions_kept", .shortKey = "tk",
     .column = "transactions_kept", .columnType = "UInt32",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.transactions.size()); }},
    {.name = "transactions_omitted", .key = "transactions_omitted", .shortKey = "om",
     .column = "transactions_omitted", .columnType = "UInt32",
     .value = [](const EndedSession& e, std::string&) { return CountValue(e.session.TransactionsOmitted()); }},
    // Where the transactions left out stood and what they spanned, only
    // where some were.
    {.name = "omitted_after", .key = "after", .group = "omitted", .shortKey = "gap",
     .column = "omitted_after", .columnType = "Nullable(UInt64)", .value = [](const EndedSession& e, std::string&) {
       // The number is the same constant for each session that has a gap, since the gap begins
       // after the first transactions kept. Only its presence varies with the session.
       return CountValue(kFirstTransactionsKept, e.session.omitted.Get() != nullptr);
     }},
    {.name = "omitted_first_frame", .key = "first_frame", .group = "omitted", .shortKey = "gap",
     .column = "omitted_first_frame", .columnType = "Nullable(UInt64)",
     .value = OmittedFrame<&OmittedTransactions::firstFrame>},
    {.name = "omitted_first", .key = "first_time", .group = "omitted", .shortKey = "gap",
     .column = "omitted_first_us", .columnType = "Nullable(Int64)", .form = Form::Time,
     .value = OmittedTime<&OmittedTransactions::firstMicros>},
    {.name = "omitted_last_frame", .key = "last_frame", .group = "omitted", .shortKey = "gap",
     .column = "omitted_last_frame", .columnType = "Nullable(UInt64)",
     .value = OmittedFrame<&OmittedTransactions::lastFrame>},
    {.name = "omitted_last", .key = "last_time", .group = "omitted", .shortKey = "gap",
     .column = "omitted_last_us", .columnType = "Nullable(Int64)", .form = Form::Time,
     .value = OmittedTime<&OmittedTransactions::lastMicros>},
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it, and the rows come
// in the order written above.
std::span<const Field> SessionFields() noexcept { return kFields; }

// Asks the host's format group for the wording of a code. Any protocol other than A11 takes the
// Mobile IP group, `Protocol::None` included.
std::string ReplyCodeLabel(Protocol protocol, std::uint8_t code) {
  CString text;
  const double value = code;
  GetFormatGroupManager()->fgFormatValue(
      text, protocol == Protocol::A11 ? kFormatGroupA11ReplyCode : kFormatGroupMobileIpReplyCode, value, 0, kUnitNone);
  // Copies the characters into a string of its own, because the `CString` and its buffer are
  // destroyed on return.
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

void AppendAddress(std::string& out, const IpAddress& address) {
  if (address.version != 4) {
    out += address.ToString();
    return;
  }
  qvanalyze::AppendIpv4Address(out, Ipv4Value(address));
}

void AppendMillisOrNull(std::string& out, std::int64_t micros) {
  // A negative time is the mark for no measurement, so it becomes null, while 0 is a real result
  // and is written as a number. The test also has to come before the cast below, which would turn
  // -1 into a huge unsigned value.
  if (micros < 0) {
    out += "null";
  } else {
    qvanalyze::AppendFixedPoint(out, static_cast<std::uint64_t>(micros), kMillisDigits);
  }
}

// Here a negative value is a real quantity with a sign, not the mark for none that it is in
// `AppendMillisOrNull`; the two cannot be swapped.
void AppendSignedMillis(std::string& out, std::int64_t micros) {
  if (micros < 0) out += '-';
  // The negation is done on the unsigned value, because the lowest 64-bit integer has no positive
  // counterpart and negating it as signed would overflow. For -1500 the cast gives 2^64 - 1500,
  // and subtracting that from 0 wraps round to 1500, which is written after the sign as "1.500".
  const std::uint64_t magnitude = micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  qvanalyze::AppendFixedPoint(out, magnitude, kMillisDigits);
}

void AppendSeconds(std::string& out, std::int64_t micros) {
  // Clamping comes before the cast, so a negative span, such as a last time earlier than the
  // first, is written as zero and not as an enormous number. The type is spelled out for
  // `std::max` because the literal 0 is an int and the two arguments would not deduce to one type.
  qvanalyze::AppendFixedPoint(out, static_cast<std::uint64_t>(std::max<std::int64_t>(0, micros)), kSecondsDigits);
}

// On false nothing has been added to `out`, and the caller must write the value in its own way.
// `value.present` is not looked at here, so a caller that leaves out missing values or writes null
// for them has to check it first.
bool AppendJsonNumber(std::string& out, Form form, const FieldValue& value) {
  switch (form) {
    case Form::Count:
      qvanalyze::AppendDecimal(out, value.number);
      return true;
    case Form::Seconds:
      AppendSeconds(out, value.micros);
      return true;
    case Form::Millis:
      // This can write null even for a value marked present. The response time rows depend on it:
      // they pass on their microseconds through `MicrosValue`, and a negative one is the only sign
      // that there was no response to measure.
      AppendMillisOrNull(out, value.micros);
      return true;
    case Form::Flag:
      out += value.number != 0 ? "true" : "false";
      return true;
    // The remaining forms are listed instead of caught by a default, so a compiler that warns
    // about unhandled enumerators can point here when a form is added.
    case Form::Time:
    case Form::Text:
    case Form::Address:
    case Form::Codes:
    // A denial carries a number, but it is shown with its label, so a bare number would not be
    // enough.
    case Form::Denial:
    case Form::Transactions:
      break;
  }
  return false;
}

std::string_view TextOf(const FieldValue& value, std::string& scratch) {
  // The text is returned with `scratch` untouched, which matters because the text may itself be a
  // view into `scratch`, as it is for an IMSI. Clearing first would destroy it.
  if (value.address == nullptr) return value.text;
  // Overwriting is harmless in this branch, since `Address` puts nothing in `scratch`. The result
  // stays valid only until `scratch` changes again, so two addresses needed at the same time need
  // two strings.
  scratch.clear();
  AppendAddress(scratch, *value.address);
  return scratch;
}

void AppendCodes(std::string& out, const Session& session) {
  // `out` may already hold other text, so the length on entry is kept, and the comma test below
  // compares with it rather than asking whether `out` is empty.
  const std::size_t start = out.size();
  for (const CodeCount& entry : session.codes) {
    // The entries in use stand at the front, and the first zero count ends them. Anything placed
    // after a zero entry would not be written, so code that fills `codes` must leave no gaps.
    if (entry.count == 0) break;
    // After "0:3" has been written the length differs from `start`, so the next entry, code 136
    // seen once, is preceded by a comma and gives "0:3,136:1".
    if (out.size() != start) out += ',';
    qvanalyze::AppendDecimal(out, entry.code);
    out += ':';
    qvanalyze::AppendDecimal(out, entry.count);
  }
  if (session.otherCodes != 0) {
    out += ",other:";
    qvanalyze::AppendDecimal(out, session.otherCodes);
  }
}

}  // namespace qvsessions
