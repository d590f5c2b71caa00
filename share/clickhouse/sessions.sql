-- The sessions of qvo-analyze --sessions-rows FILE, one row a session,
-- for ClickHouse 18.16 and later. Create the table, then load the rows
-- as they are written:
--   clickhouse-client --database qvo --multiquery < sessions.sql
--   clickhouse-client --database qvo --query 'INSERT INTO sessions FORMAT JSONEachRow' < day.sessions
-- Times (*_us) are microseconds since 1970, UTC, each with its DateTime
-- beside it (an alias, computed when read); durations and response times
-- are seconds; reply codes are numbers. For Mobile IP, pcf is the care-of
-- side (the mobile node or foreign agent) and pdsn the home agent. The
-- session numbers start again at 1 in every run: a session is told from
-- those of other runs by its pcf, pdsn, psi and first_us as well.
CREATE TABLE IF NOT EXISTS sessions
(
    session UInt64,
    protocol String,
    state String,
    open UInt8,
    first_frame UInt64,
    last_frame UInt64,
    first_us Int64,
    first DateTime('UTC') ALIAS toDateTime(intDiv(first_us, 1000000), 'UTC'),
    last_us Int64,
    last DateTime('UTC') ALIAS toDateTime(intDiv(last_us, 1000000), 'UTC'),
    duration Float64,
    frames UInt32,
    pcf String,
    pdsn String,
    psi Nullable(UInt32),
    subscriber String,
    imsi Nullable(String),
    nai Nullable(String),
    home_address Nullable(String),
    requests UInt32,
    retransmissions UInt32,
    unanswered UInt32,
    duplicates UInt32,
    relayed UInt32,
    replies Nested(code UInt8, count UInt32),
    replies_other UInt32,
    repeated_replies UInt32,
    unmatched_replies UInt32,
    late_replies UInt32,
    updates UInt32,
    acknowledges UInt32,
    reregistrations UInt32,
    granted_lifetime UInt16,
    last_denial Nullable(UInt8),
    response_min Nullable(Float64),
    response_median Nullable(Float64),
    response_max Nullable(Float64),
    airlink_setup UInt32,
    airlink_active_start UInt32,
    airlink_active_stop UInt32,
    airlink_short_data_burst UInt32,
    airlink_active_seconds Float64,
    panid UInt32,
    canid UInt32,
    redirected_from Nullable(UInt64),
    redirected_to Nullable(UInt64),
    handoff_from Nullable(UInt64),
    handoff_to Nullable(UInt64),
    transactions_kept UInt32,
    transactions_omitted UInt32,
    omitted_after Nullable(UInt64),
    omitted_first_frame Nullable(UInt64),
    omitted_first_us Nullable(Int64),
    omitted_first Nullable(DateTime('UTC')) ALIAS toDateTime(intDiv(omitted_first_us, 1000000), 'UTC'),
    omitted_last_frame Nullable(UInt64),
    omitted_last_us Nullable(Int64),
    omitted_last Nullable(DateTime('UTC')) ALIAS toDateTime(intDiv(omitted_last_us, 1000000), 'UTC')
)
ENGINE = MergeTree
PARTITION BY toYYYYMMDD(toDateTime(intDiv(first_us, 1000000), 'UTC'))
ORDER BY (pcf, pdsn, first_us);
