-- The transactions of qvo-analyze --transactions-rows FILE, one row a
-- Request and its answer (or an Update and its Acknowledge) as its session
-- kept them, for ClickHouse 18.16 and later:
--   clickhouse-client --database qvo --multiquery < transactions.sql
--   clickhouse-client --database qvo --query 'INSERT INTO transactions FORMAT JSONEachRow' < day.transactions
-- Each row begins with its session's keys (session, protocol, pcf, pdsn,
-- psi, subscriber, first_us), which join it to the session's row in the
-- table sessions. A session keeps its first 8 and its latest 24
-- transactions (the sessions' transactions_omitted counts the others).
-- response is the response time in seconds where it is one of the
-- response times (answered within the reply timeout, not time-stamped
-- before its Request), null otherwise; unanswered is a Request with no
-- answer within the reply timeout, late its answer after it.
CREATE TABLE IF NOT EXISTS transactions
(
    session UInt64,
    protocol String,
    pcf String,
    pdsn String,
    psi Nullable(UInt32),
    subscriber String,
    first_us Int64,
    first DateTime('UTC') ALIAS toDateTime(intDiv(first_us, 1000000), 'UTC'),
    kind String,
    identification UInt64,
    request_frame UInt64,
    request_us Int64,
    request DateTime('UTC') ALIAS toDateTime(intDiv(request_us, 1000000), 'UTC'),
    lifetime Nullable(UInt16),
    retransmissions UInt16,
    answer_frame Nullable(UInt64),
    answer_us Nullable(Int64),
    answer Nullable(DateTime('UTC')) ALIAS toDateTime(intDiv(answer_us, 1000000), 'UTC'),
    code Nullable(UInt8),
    granted_lifetime Nullable(UInt16),
    response Nullable(Float64),
    response_from_last_copy Nullable(Float64),
    unanswered UInt8,
    late UInt8,
    airlink_setup UInt8,
    airlink_active_start UInt8,
    airlink_active_stop UInt8,
    airlink_short_data_burst UInt8
)
ENGINE = MergeTree
PARTITION BY toYYYYMMDD(toDateTime(intDiv(request_us, 1000000), 'UTC'))
ORDER BY (pcf, pdsn, request_us);
