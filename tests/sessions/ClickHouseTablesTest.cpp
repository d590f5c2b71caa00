// The ClickHouse tables shipped in share/clickhouse/ declare the columns the
// rows of --sessions-rows and --transactions-rows hold, with the types of
// the fields they are written from: the column lists are made here from the
// same tables the writers walk, and compared whole with the files; and a
// row written holds those columns in that order, each value of its type.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analyzer/sessions/SessionRows.h"
#include "tests/sessions/A11Frames.h"

namespace qvsessions {
namespace {

struct Column {
  std::string name;
  std::string type;
  Form form = Form::Count;
};

std::vector<Column> SessionColumns() {
  std::vector<Column> columns;
  for (const Field& field : SessionFields()) {
    if (field.column.empty()) continue;
    columns.push_back({std::string(field.column), std::string(field.columnType), field.form});
  }
  return columns;
}

std::vector<Column> TransactionColumns() {
  std::vector<Column> columns;
  const std::vector<Column> sessions = SessionColumns();
  for (const std::string_view key : TransactionKeyColumns()) {
    const auto column =
        std::find_if(sessions.begin(), sessions.end(), [&](const Column& session) { return session.name == key; });
    EXPECT_NE(column, sessions.end()) << key << " is no column of the sessions";
    if (column != sessions.end()) columns.push_back(*column);
  }
  for (const TransactionField& field : TransactionFields()) {
    columns.push_back({std::string(field.column), std::string(field.columnType), field.form});
  }
  return columns;
}

// The columns as the CREATE TABLE statement lists them: each Time column
// followed by its DateTime, an alias of it.
std::string ColumnList(const std::vector<Column>& columns) {
  std::string list;
  for (const Column& column : columns) {
    if (!list.empty()) list += ",\n";
    list += "    " + column.name + " " + column.type;
    if (column.form != Form::Time) continue;
    EXPECT_TRUE(column.name.ends_with("_us")) << column.name;
    const std::string moment = column.name.substr(0, column.name.size() - std::string("_us").size());
    const bool nullable = column.type.starts_with("Nullable(");
    list += ",\n    " + moment + (nullable ? " Nullable(DateTime('UTC'))" : " DateTime('UTC')") +
            " ALIAS toDateTime(intDiv(" + column.name + ", 1000000), 'UTC')";
  }
  return list + "\n";
}

std::string ReadSource(const std::string& relative) {
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The text between the statement's opening and closing parentheses.
std::string DeclaredColumns(const std::string& sql, const std::string& table) {
  const std::string opening = "CREATE TABLE IF NOT EXISTS " + table + "\n(\n";
  const std::size_t start = sql.find(opening);
  if (start == std::string::npos) return "no " + opening;
  const std::size_t from = start + opening.size();
  return sql.substr(from, sql.find("\n)\n", from) + 1 - from);
}

TEST(ClickHouseTablesTest, TheShippedTablesDeclareTheColumnsWritten) {
  for (const auto& [file, table, columns] :
       {std::tuple{"share/clickhouse/sessions.sql", "sessions", SessionColumns()},
        std::tuple{"share/clickhouse/transactions.sql", "transactions", TransactionColumns()}}) {
    EXPECT_EQ(DeclaredColumns(ReadSource(file), table), ColumnList(columns)) << file;
  }
}

// A session with a value in every column that can hold none: a denial, a
// Reply, transactions left out, links to other sessions.
Session FullSession() {
  Session session;
  session.number = 7;
  session.protocol = Protocol::A11;
  session.state = SessionState::Redirected;
  session.pcf = kPcf;
  session.pdsn = kPdsn;
  session.psi = 4096;
  session.hasImsi = true;
  session.imsi = 1010000000002;
  session.firstMicros = 1700000000000000;
  session.lastMicros = 1700000000250000;
  session.requests = 2;
  session.codes[0] = {136, 1};
  session.codes[1] = {0, 1};
  session.lastDenial = 136;
  session.minResponse = 2000;
  session.maxResponse = 8000;
  session.redirectedFrom = 3;
  session.redirectedTo = 9;
  session.handoffFrom = 2;
  session.handoffTo = 11;
  session.omitted.Make() = {.count = 4, .firstFrame = 20, .firstMicros = 1700000000100000, .lastFrame = 30,
                            .lastMicros = 1700000000200000};
  Transaction answered;
  answered.requestFrame = 1;
  answered.requestMicros = 1700000000000000;
  answered.answerFrame = 2;
  answered.answerMicros = 1700000000002000;
  answered.code = 136;
  answered.airlinkMask = 1;
  Transaction unanswered;
  unanswered.kind = TransactionKind::Update;
  unanswered.requestFrame = 40;
  unanswered.requestMicros = 1700000000240000;
  unanswered.timedOut = true;
  session.transactions = {answered, unanswered};
  return session;
}

// Whether `value` is what a column of `type` reads.
bool OfType(const rapidjson::Value& value, const std::string& type) {
  if (type.starts_with("Nullable(")) return value.IsNull() || OfType(value, type.substr(9, type.size() - 10));
  if (type == "String") return value.IsString();
  if (type == "Float64") return value.IsNumber();
  if (type == "UInt8") return value.IsBool() || value.IsUint();
  if (type.starts_with("UInt")) return value.IsUint64();
  if (type.starts_with("Int")) return value.IsInt64();
  return false;
}

// The members of each row, in order, against the columns; a Nested column
// is its arrays.
void ExpectRowsOf(const std::string& lines, const std::vector<Column>& columns) {
  std::istringstream rows(lines);
  std::size_t count = 0;
  for (std::string line; std::getline(rows, line); ++count) {
    rapidjson::Document row;
    row.Parse(line.c_str());
    ASSERT_TRUE(row.IsObject()) << line;
    auto member = row.MemberBegin();
    for (const Column& column : columns) {
      if (column.type.starts_with("Nested(")) {
        for (const char* part : {".code", ".count"}) {
          ASSERT_NE(member, row.MemberEnd()) << column.name;
          EXPECT_EQ(member->name.GetString(), column.name + part);
          EXPECT_TRUE(member->value.IsArray()) << column.name;
          ++member;
        }
        continue;
      }
      ASSERT_NE(member, row.MemberEnd()) << column.name;
      EXPECT_EQ(member->name.GetString(), column.name);
      EXPECT_TRUE(OfType(member->value, column.type)) << column.name << " " << column.type << ": " << line;
      ++member;
    }
    EXPECT_EQ(member, row.MemberEnd()) << line;
  }
  EXPECT_GT(count, 0u);
}

TEST(ClickHouseTablesTest, ARowHoldsEveryColumnInOrderAsItsTypeReads) {
  const Session session = FullSession();
  for (const bool open : {false, true}) {
    std::string sessionRow;
    AppendSessionRow(sessionRow, session, open);
    ExpectRowsOf(sessionRow, SessionColumns());
    std::string transactionRows;
    AppendTransactionRows(transactionRows, session, open);
    ExpectRowsOf(transactionRows, TransactionColumns());
  }
  Session empty;
  empty.protocol = Protocol::MobileIp;
  std::string emptyRow;
  AppendSessionRow(emptyRow, empty, false);
  ExpectRowsOf(emptyRow, SessionColumns());
}

}  // namespace
}  // namespace qvsessions
