// Bytes from the wire made safe for a terminal: everything but printable
// ASCII is written as \xNN, so that no capture can send control sequences.
#pragma once

#include <string>
#include <string_view>

namespace qvanalyze {

// For the plug-in's text: line feeds and tabs lay the text out and stay;
// a backslash is doubled so that an escape cannot be forged.
void AppendTerminalSafeText(std::string& out, std::string_view bytes);

// For a value in double quotes: a line feed, a tab and a double quote are
// escaped as well, so that the value stays on its line.
void AppendQuotedValue(std::string& out, std::string_view bytes);

// A JSON string of ASCII only, each byte the code point of the same number
// (ISO-8859-1): a quote and a backslash escaped, the controls the JSON
// grammar names (\b \f \n \r \t) by their short escapes, every other byte
// below 0x20, DEL and every byte from 0x80 as \u00XX.
void AppendJsonString(std::string& out, std::string_view bytes);

// UTC, with microseconds: 2023-11-14T22:13:20.000000Z.
std::string FormatUtcTimestamp(long long seconds, int microseconds);
void AppendUtcTimestamp(std::string& out, long long seconds, int microseconds);

}  // namespace qvanalyze
