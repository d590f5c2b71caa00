// The sessions as rows for a column database: --sessions-rows writes one
// JSON object a session, --transactions-rows one a transaction kept, each
// on a line of its own, every member a column of the tables shipped for
// ClickHouse (share/clickhouse/) that its JSONEachRow format reads as
// written: numbers, strings, null, and a Nested column as arrays. Times are
// microseconds since 1970, durations seconds, codes numbers. A session's
// columns are the rows of SessionFields() that name one; a transaction's
// are its session's keys and the rows of TransactionFields().
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/sessions/SessionFields.h"
#include "analyzer/sessions/SessionSinks.h"

namespace qvsessions {

// A transaction's field in its row.
struct TransactionField {
  std::string_view column;
  std::string_view columnType;
  Form form = Form::Count;
  FieldValue (*value)(const Transaction& transaction) = nullptr;
};

std::span<const TransactionField> TransactionFields() noexcept;

// The columns of SessionFields() a transaction's row begins with: what
// groups and joins it with its session's row.
std::span<const std::string_view> TransactionKeyColumns() noexcept;

// One line, ending in a line feed.
void AppendSessionRow(std::string& out, const Session& session, bool open);
// A line for each transaction kept.
void AppendTransactionRows(std::string& out, const Session& session, bool open);

}  // namespace qvsessions
