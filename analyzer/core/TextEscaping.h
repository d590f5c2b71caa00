// Bytes from the wire made safe for a terminal: everything but printable
// ASCII is written as \xNN, so that no capture can send control sequences.
#pragma once

#include <string>
#include <string_view>

namespace qvanalyze {

// For the plug-in's text, which carries wire bytes: every line, the first
// and any a line feed from the wire starts, begins with `indent`, so that
// no line of it reaches the columns the host's own lines start in. A tab
// stays where it begins a line, where the plug-in writes its own; any other
// is escaped, as is every other byte but printable ASCII, and a backslash
// is doubled so that an escape cannot be forged. Ends with a line feed
// unless empty.
void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent);

// For a value in double quotes: a line feed, a tab and a double quote are
// escaped as well, so that the value stays on its line.
void AppendQuotedValue(std::string& out, std::string_view bytes);

// A JSON string of ASCII only, each byte the code point of the same number
// (ISO-8859-1): the quote, the backslash and the control characters with a
// short form escaped by it, every other control character, DEL and all
// beyond ASCII as \u00NN in upper case.
void AppendJsonString(std::string& out, std::string_view bytes);

// UTC, with microseconds: 2023-11-14T22:13:20.000000Z.
std::string FormatUtcTimestamp(long long seconds, int microseconds);
void AppendUtcTimestamp(std::string& out, long long seconds, int microseconds);

}  // namespace qvanalyze
