/*
 * Turns one ended session into lines of JSON, either a single row for the session or a row for
 * each transaction it holds. Both kinds are driven by tables: a field gives its column name,
 * column type, form and a function that fetches its value, and one shared routine writes that
 * value by its form. A transaction's row starts with key columns taken from the session's own
 * field table, so the two kinds of row write those keys alike and can be joined on them. Rows are
 * appended to the caller's string, and nothing is kept between calls.
 */
#include "analyzer/sessions/SessionRows.h"

#include <algorithm>
#include <cstdio>

#include "analyzer/base/ByteEscaper.h"
#include "analyzer/base/DecimalText.h"

namespace qvsessions {

namespace {

constexpr std::string_view kNullable = "Nullable(";

// The number is set even when the value is missing, so callers may pass a difference of times that
// means nothing; only the present flag tells.
FieldValue MicrosOrMissing(std::int64_t micros, bool present) {
  FieldValue value = MicrosValue(micros);
  value.present = present;
  return value;
}

FieldValue KindText(const Transaction& transaction) {
  FieldValue value;
  value.text = TransactionKindName(transaction.kind);
  return value;
}

bool IsRegistration(const Transaction& transaction) { return transaction.kind == TransactionKind::Registration; }

template <AirlinkRecord Record>
FieldValue CarriedAirlink(const Transaction& transaction) {
  // The enumerator is a bit position, not a mask: for position 2, a mask of binary 101 gives 1 and
  // binary 010 gives 0.
  return CountValue((transaction.airlinkMask >> Record) & 1u);
}

// The order here is the order of the members in a row. A field whose value can be missing needs a
// column type that starts with Nullable, since only then is null written for it.
constexpr TransactionField kTransactionFields[] = {
    {"kind", "String", Form::Text, KindText},
    {"identification", "UInt64", Form::Count, [](const Transaction& t) { return CountValue(t.identification); }},
    {"request_frame", "UInt64", Form::Count, [](const Transaction& t) { return CountValue(t.requestFrame); }},
    {"request_us", "Int64", Form::Time, [](const Transaction& t) { return MicrosValue(t.requestMicros); }},
    {"lifetime", "Nullable(UInt16)", Form::Count,
     [](const Transaction& t) { return CountValue(t.lifetime, IsRegistration(t)); }},
    {"retransmissions", "UInt16", Form::Count, [](const Transaction& t) { return CountValue(t.retransmissions); }},
    {"answer_frame", "Nullable(UInt64)", Form::Count,
     [](const Transaction& t) { return CountValue(t.answerFrame, t.Answered()); }},
    {"answer_us", "Nullable(Int64)", Form::Time,
     [](const Transaction& t) { return MicrosOrMissing(t.answerMicros, t.Answered()); }},
    {"code", "Nullable(UInt8)", Form::Count, [](const Transaction& t) { return CountValue(t.code, t.Answered()); }},
    {"granted_lifetime", "Nullable(UInt16)", Form::Count,
     [](const Transaction& t) { return CountValue(t.granted, t.Answered() && IsRegistration(t)); }},
    // Only where it is one of the response times: answered within the
    // reply timeout, and not time-stamped before its Request.
    {"response", "Nullable(Float64)", Form::Seconds,
     [](const Transaction& t) { return MicrosOrMissing(t.answerMicros - t.requestMicros, t.Timed()); }},
    {"response_from_last_copy", "Nullable(Float64)", Form::Seconds,
     [](const Transaction& t) {
       // Measured from the last copy sent. With a Request at 1,000,000, its last retransmission at
       // 4,000,000 and the answer at 4,200,000, this gives 200,000 microseconds, where the whole
       // response took 3,200,000. It is present for every answered transaction, even one that is
       // not Timed().
       const std::int64_t lastCopy = t.retransmissions != 0 ? t.lastRetransmissionMicros : t.requestMicros;
       return MicrosOrMissing(t.answerMicros - lastCopy, t.Answered());
     }},
    // No answer within the reply timeout: counted among the session's
    // unanswered Requests, a late answer or none.
    {"unanswered", "UInt8", Form::Flag, [](const Transaction& t) { return CountValue(t.timedOut ? 1 : 0); }},
    {"late", "UInt8", Form::Flag, [](const Transaction& t) { return CountValue(t.Late() ? 1 : 0); }},
    {"airlink_setup", "UInt8", Form::Flag, CarriedAirlink<kConnectionSetup>},
    {"airlink_active_start", "UInt8", Form::Flag, CarriedAirlink<kActiveStart>},
    {"airlink_active_stop", "UInt8", Form::Flag, CarriedAirlink<kActiveStop>},
    {"airlink_short_data_burst", "UInt8", Form::Flag, CarriedAirlink<kShortDataBurst>},
};

// The session's first time, with its number and peers, tells it from the
// sessions of other runs loaded into the same table.
constexpr std::string_view kTransactionKeyColumns[] = {"session", "protocol", "pcf", "pdsn", "psi", "subscriber",
                                                       "first_us"};

// The last character decides the comma, so the string must not be empty and a row must have its
// opening brace before its first member. The name is written unescaped.
void Member(std::string& out, std::string_view name) {
  if (out.back() != '{') out += ", ";
  out += '"';
  out += name;
  out += "\": ";
}

// A value in its column: null where it is missing and the column takes
// null; else as the form says, a Time as its microseconds and Millis as
// seconds.
void AppendColumnValue(std::string& out, std::string_view type, Form form, const FieldValue& value) {
  // A negative Millis value counts as missing even when it is marked present. In a column that is
  // not Nullable, a missing value falls through and is written as the number or text it holds.
  const bool missing = !value.present || (form == Form::Millis && value.micros < 0);
  if (missing && type.starts_with(kNullable)) {
    out += "null";
    return;
  }
  switch (form) {
    case Form::Time:
      qvanalyze::AppendDecimal(out, value.micros);
      return;
    case Form::Millis:
      AppendSeconds(out, value.micros);
      return;
    case Form::Denial:
      qvanalyze::AppendDecimal(out, value.number);
      return;
    case Form::Text:
    case Form::Address: {
      std::string text;
      qvanalyze::AppendJsonString(out, TextOf(value, text));
      return;
    }
    // Count, Flag and Seconds come here. Codes do not, as AppendSessionColumn takes them out
    // first.
    default:
      AppendJsonNumber(out, form, value);
      return;
  }
}

// A Nested column of codes and their counts, as its two arrays.
void AppendCodeColumns(std::string& out, std::string_view column, const Session& session) {
  // The first entry with a zero count ends the list: counts of 3, 1, 0, 0 give two codes. With no
  // zero the whole array is used. Both arrays are written from this one span, which keeps them
  // equal in length, as a Nested column requires.
  const auto end =
      std::find_if(session.codes.begin(), session.codes.end(), [](const CodeCount& entry) { return entry.count == 0; });
  const std::span<const CodeCount> counted(session.codes.begin(), end);
  const std::string name(column);
  Member(out, name + ".code");
  AppendArray(out, counted, ", ",
              [](std::string& text, const CodeCount& entry) { qvanalyze::AppendDecimal(text, entry.code); });
  Member(out, name + ".count");
  AppendArray(out, counted, ", ",
              [](std::string& text, const CodeCount& entry) { qvanalyze::AppendDecimal(text, entry.count); });
}

void AppendSessionColumn(std::string& out, const Field& field, const EndedSession& ended, std::string& scratch) {
  // Codes become two members with names of their own, so they cannot take the path of one name and
  // one value below.
  if (field.form == Form::Codes) {
    AppendCodeColumns(out, field.column, ended.session);
    return;
  }
  Member(out, field.column);
  AppendColumnValue(out, field.columnType, field.form, field.value(ended, scratch));
}

// The column must be one that SessionFields() names, because the search result is dereferenced
// without a check. A key column renamed there must be renamed in kTransactionKeyColumns too.
const Field& SessionField(std::string_view column) {
  const std::span<const Field> fields = SessionFields();
  return *std::find_if(fields.begin(), fields.end(), [&](const Field& field) { return field.column == column; });
}

}  // namespace

std::span<const TransactionField> TransactionFields() noexcept { return kTransactionFields; }

std::span<const std::string_view> TransactionKeyColumns() noexcept { return kTransactionKeyColumns; }

void AppendSessionRow(std::string& out, const Session& session, bool open) {
  const EndedSession ended{session, open};
  std::string scratch;
  out += '{';
  for (const Field& field : SessionFields()) {
    // A field without a column name has no place in the row.
    if (!field.column.empty()) AppendSessionColumn(out, field, ended, scratch);
  }
  out += "}\n";
}

void AppendTransactionRows(std::string& out, const Session& session, bool open) {
  const EndedSession ended{session, open};
  std::string scratch;
  // What every row of the session begins with.
  std::string keys;
  // The brace stays open: each row copies this text, adds its own members and closes it. The keys
  // are thus formatted once a session, and a session without transactions adds no line.
  keys += '{';
  for (const std::string_view column : kTransactionKeyColumns) {
    AppendSessionColumn(keys, SessionField(column), ended, scratch);
  }
  for (const Transaction& transaction : session.transactions) {
    out += keys;
    for (const TransactionField& field : kTransactionFields) {
      // The string now ends in the last key's value, not a brace, so the first transaction member
      // gets its comma.
      Member(out, field.column);
      AppendColumnValue(out, field.columnType, field.form, field.value(transaction));
    }
    out += "}\n";
  }
}

}  // namespace qvsessions
