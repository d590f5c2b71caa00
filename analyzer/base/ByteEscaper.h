// The analyzer's one escaper: bytes that may come from the wire, a file name
// or a plug-in made safe for a terminal and unambiguous for a reader, in
// each form the output needs. Printable ASCII passes; a backslash is
// doubled (or, in JSON, escaped) so that no escape can be forged; every
// other byte is written as an escape, so that no capture can send control
// sequences or fake a line of the analyzer's own.
#pragma once

#include <string>
#include <string_view>

namespace qvanalyze {

// For the plug-in's text, which carries wire bytes: every line, the first
// and any a line feed from the wire starts, begins with `indent`, so that
// no line of it reaches the columns the host's own lines start in. A tab
// stays where it begins a line, where the plug-in writes its own; any other
// is escaped as \xNN, as is every byte but printable ASCII. Ends with a
// line feed unless empty. An indent longer than 15 bytes is cut to 15.
void AppendIndentedText(std::string& out, std::string_view bytes, std::string_view indent);

// A value in double quotes: the quote and the backslash after a backslash,
// every byte but printable ASCII as \xNN, so that the value stays on its
// line.
void AppendQuotedValue(std::string& out, std::string_view bytes);

// A JSON string of ASCII only, each byte the code point of the same number
// (ISO-8859-1): the quote, the backslash and the control characters with a
// short form escaped by it, every other control character, DEL and all
// beyond ASCII as \u00NN in upper case.
void AppendJsonString(std::string& out, std::string_view bytes);

// One line of ASCII whatever the bytes hold, for arguments, file names and
// messages: every byte but printable ASCII as \xNN.
void AppendOneLine(std::string& out, std::string_view bytes);
std::string OneLine(std::string_view bytes);

// UTF-8 text on one line, for log messages: as AppendOneLine, but each
// well-formed UTF-8 sequence of a printable character (U+00A0 and above)
// passes whole; the C1 controls and malformed bytes are escaped.
void AppendUtf8Line(std::string& out, std::string_view utf8);
// The same with the blank escaped as well, for one word of a line whose
// words a blank separates.
void AppendUtf8Word(std::string& out, std::string_view utf8);

}  // namespace qvanalyze
