// qvo-analyze never writes an output over what it reads: an output that is
// one of the capture files (through a link too), or an existing file that
// starts as a capture does, is refused before anything is written, and the
// file keeps its bytes. A capture written (-w) replaces a capture that is
// not an input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/support/Paths.h"
#include "tests/e2e/support/Processes.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What stands at the output's path before the run.
enum class Existing {
  // For the rows whose input is given as -, this value also applies: nothing is put at the path,
  // and the output becomes /dev/stdin later.
  Nothing,
  TheInput,        // the output path is the input's own
  SymbolicLink,    // a symbolic link to the input
  HardLink,        // another name of the input's file
  Bytes,           // a file of `bytes`
};

// One run of the analyzer. An empty refusal selects the checks for a written output, a filled one
// the checks for a refused run, and bytes is read just for Existing::Bytes.
struct Case {
  const char* name;
  const char* option;
  Existing existing;
  std::string bytes;
  // How the input is given: as an operand, after -r, or as - on standard input.
  const char* inputForm;
  // The line on stderr after "qvo-analyze: OPTION OUTPUT: " ({input} for
  // the input's path), empty for a run that writes the output.
  std::string refusal;
};

// Taking the length from the list keeps a zero byte, and the hexadecimal values cannot run into
// the letters of the trailer, as an escape in a string literal could. The enumerator of the same
// name does not clash, since Existing is a scoped enum.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Ends with the newline because stderr is compared whole. It is a std::string so that a literal
// can be joined to it with +.
const std::string kOverwrite = "; refusing to write over it\n";
// Where a refusal names the input's path.
constexpr std::string_view kInputMark = "{input}";

// How the file an option writes starts.
std::string WrittenStart(const std::string& option) {
  if (option == "--report") return "<!DOCTYPE html>";
  // The bytes the table's pcapng row starts with. The sample copied to the output is a pcap, so a
  // -w run that left the old file in place would not pass.
  if (option == "-w") return Bytes({0x0A, 0x0D, 0x0D, 0x0A});
  // The remaining options, the rows ones included, must start with a JSON object that has a key.
  // An empty rows file would therefore fail.
  return "{\"";
}

TEST(OutputOverInputTest, AnOutputThatWouldDestroyAnInputIsRefused) {
  const std::string sample = SourcePath("samples/a11-session.pcap");
  // Read once and copied into each row's folder, so a run that does write over its input damages a
  // copy and not the sample.
  const std::string capture = ReadFile(sample);
  // Makes a file longer than its magic number. The big-endian nanosecond row goes without it and
  // so tests a file of exactly four bytes.
  const std::string trailer = "and the rest";
  // Some rows matter as pairs. The same pcap bytes at the output are refused for --sessions-json
  // but replaced for -w. Two bytes 1F 8B are refused as gzip, while 1F alone is too short to tell
  // and is written over. Symbolic and hard links show that the file counts and not the spelling of
  // its path.
  const Case cases[] = {
      {"the input itself", "--sessions-json", Existing::TheInput, "", "operand",
       "the same file as the input {input}" + kOverwrite},
      {"the input after -r", "--report", Existing::TheInput, "", "-r", "the same file as the input {input}" + kOverwrite},
      {"a symbolic link to the input", "--report", Existing::SymbolicLink, "", "operand",
       "the same file as the input {input}" + kOverwrite},
      {"a hard link to the input", "--sessions-json", Existing::HardLink, "", "-r",
       "the same file as the input {input}" + kOverwrite},
      {"standard input's file", "--sessions-json", Existing::Nothing, "", "-",
       "the same file as standard input (-)" + kOverwrite},
      {"another pcap capture", "--sessions-json", Existing::Bytes, capture, "operand",
       "an existing file that starts as a capture does (pcap)" + kOverwrite},
      {"a big-endian pcap", "--report", Existing::Bytes, Bytes({0xA1, 0xB2, 0xC3, 0xD4}) + trailer, "operand",
       "an existing file that starts as a capture does (pcap)" + kOverwrite},
      {"a nanosecond pcap", "--report", Existing::Bytes, Bytes({0x4D, 0x3C, 0xB2, 0xA1}) + trailer, "operand",
       "an existing file that starts as a capture does (pcap)" + kOverwrite},
      {"a big-endian nanosecond pcap", "--report", Existing::Bytes, Bytes({0xA1, 0xB2, 0x3C, 0x4D}), "operand",
       "an existing file that starts as a capture does (pcap)" + kOverwrite},
      {"a pcapng capture", "--sessions-json", Existing::Bytes, Bytes({0x0A, 0x0D, 0x0D, 0x0A}) + trailer, "operand",
       "an existing file that starts as a capture does (pcapng)" + kOverwrite},
      {"a gzip file", "--report", Existing::Bytes, Bytes({0x1F, 0x8B}) + trailer, "operand",
       "an existing file that starts as a capture does (gzip-compressed)" + kOverwrite},
      {"a zstd file", "--report", Existing::Bytes, Bytes({0x28, 0xB5, 0x2F, 0xFD}) + trailer, "operand",
       "an existing file that starts as a capture does (zstd-compressed)" + kOverwrite},
      {"an lz4 file", "--sessions-json", Existing::Bytes, Bytes({0x04, 0x22, 0x4D, 0x18}) + trailer, "operand",
       "an existing file that starts as a capture does (lz4-compressed)" + kOverwrite},
      {"a fresh path", "--sessions-json", Existing::Nothing, "", "operand", ""},
      {"the sessions' rows over the input", "--sessions-rows", Existing::SymbolicLink, "", "operand",
       "the same file as the input {input}" + kOverwrite},
      {"the transactions' rows over a gzip file", "--transactions-rows", Existing::Bytes, Bytes({0x1F, 0x8B}) + trailer,
       "-r", "an existing file that starts as a capture does (gzip-compressed)" + kOverwrite},
      {"fresh sessions' rows", "--sessions-rows", Existing::Nothing, "", "operand", ""},
      {"fresh transactions' rows", "--transactions-rows", Existing::Nothing, "", "operand", ""},
      {"a fresh report", "--report", Existing::Nothing, "", "-r", ""},
      {"an old text file", "--sessions-json", Existing::Bytes, "old notes\n", "operand", ""},
      {"a file shorter than a magic number", "--report", Existing::Bytes, Bytes({0x1F}), "operand", ""},
      {"the summary over the input", "--summary-json", Existing::TheInput, "", "operand",
       "the same file as the input {input}" + kOverwrite},
      {"the summary through a symbolic link", "--summary-json", Existing::SymbolicLink, "", "-r",
       "the same file as the input {input}" + kOverwrite},
      {"the summary over a zstd file", "--summary-json", Existing::Bytes, Bytes({0x28, 0xB5, 0x2F, 0xFD}) + trailer,
       "operand", "an existing file that starts as a capture does (zstd-compressed)" + kOverwrite},
      {"a fresh summary", "--summary-json", Existing::Nothing, "", "operand", ""},
      {"-w: the input itself", "-w", Existing::TheInput, "", "operand",
       "the same file as the input {input}" + kOverwrite},
      {"-w: a symbolic link to the input", "-w", Existing::SymbolicLink, "", "-r",
       "the same file as the input {input}" + kOverwrite},
      {"-w: standard input's file", "-w", Existing::Nothing, "", "-", "the same file as standard input (-)" + kOverwrite},
      {"-w: another capture, replaced", "-w", Existing::Bytes, capture, "operand", ""},
      {"-w: a fresh path", "-w", Existing::Nothing, "", "-r", ""},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const Case& test = cases[index];
    // The index gives each row its own folder, so no output or link of an earlier row stands at
    // this row's path.
    const std::string folder = ScratchDirectory() + "/output-over-input-" + std::to_string(index);
    fs::create_directory(folder);
    const std::string input = folder + "/in.pcap";
    WriteFile(input, capture);
    std::string output = folder + "/out";
    // Only TheInput changes the path itself. With a link the path stays folder/out, so the
    // expected message names the link first and the input after it.
    switch (test.existing) {
      case Existing::Nothing: break;
      case Existing::TheInput: output = input; break;
      // The target comes first, the new link second. A relative target would be resolved from the
      // link's folder, so the input's path has to be absolute.
      case Existing::SymbolicLink: fs::create_symlink(input, output); break;
      case Existing::HardLink: fs::create_hard_link(input, output); break;
      case Existing::Bytes: WriteFile(output, test.bytes); break;
    }
    ProcessResult run;
    // Compared as a std::string, because == on two const char pointers would compare addresses.
    if (std::string(test.inputForm) == "-") {
      // The message must name the output as it was given, so the expected text needs this path
      // too. Both rows of this form are refused, so the branch that reads the output back is not
      // reached with it.
      output = "/dev/stdin";
      // The shell is there for the redirection: $0 is the analyzer, $1 the option and $2 the
      // input. With exec the analyzer takes the shell's place, so the exit status and stderr are
      // its own. /dev/stdin then names the very file that the operand - reads.
      run = RunProgram("/bin/sh", {"-c", "exec \"$0\" --no-text \"$1\" /dev/stdin - < \"$2\"", Analyzer(), test.option,
                                   input});
    } else {
      // The output follows its option directly as that option's argument, and the input comes
      // last, with or without -r before it.
      std::vector<std::string> arguments = {"--no-text", test.option, output};
      if (std::string(test.inputForm) == "-r") arguments.push_back("-r");
      arguments.push_back(input);
      run = RunProgram(Analyzer(), arguments);
    }
    // Checked for refused and written runs alike. For the input itself and for links to it, this
    // is also the check that the output kept its bytes.
    EXPECT_EQ(ReadFile(input), capture) << test.name;
    if (test.refusal.empty()) {
      EXPECT_EQ(run.exitStatus, 0) << test.name << ": " << run.err;
      const std::string written = ReadFile(output);
      // The start is enough to show that old contents are gone: "old notes" matches none of the
      // expected starts. The failure message is held to 40 characters, since an output can be
      // long.
      EXPECT_TRUE(written.starts_with(WrittenStart(test.option))) << test.name << ": " << written.substr(0, 40);
      continue;
    }
    std::string refusal = test.refusal;
    // The rows about standard input have no mark and keep their text as it stands.
    if (const std::size_t at = refusal.find(kInputMark); at != std::string::npos) {
      refusal.replace(at, kInputMark.size(), input);
    }
    // For a row with --report on a gzip file this gives "qvo-analyze: --report FOLDER/out: an
    // existing file that starts as a capture does (gzip-compressed); refusing to write over it".
    const std::string expected = "qvo-analyze: " + std::string(test.option) + " " + output + ": " + refusal;
    EXPECT_EQ(run.exitStatus, 2) << test.name;
    // Equality, not a search: any further line on stderr, such as a warning, fails the row.
    EXPECT_EQ(run.err, expected) << test.name;
    EXPECT_EQ(run.out, "") << test.name;
    // In the other refused rows the output is the input or a link to it, whose bytes were compared
    // above.
    if (test.existing == Existing::Bytes) {
      EXPECT_EQ(ReadFile(output), test.bytes) << test.name;
    }
  }
}

// -w - writes to standard output, which must not be an input either.
TEST(OutputOverInputTest, StandardOutputOntoAnInputIsRefused) {
  const std::string input = ScratchDirectory() + "/appended-to.pcap";
  const std::string capture = ReadFile(SourcePath("samples/a11-session.pcap"));
  // The shell opens this file for appending, so it has to be a copy of the sample.
  WriteFile(input, capture);
  // The redirection appends because a plain > would empty the file before the analyzer starts, and
  // there would be no input left to protect. With >> the file is whole when the analyzer looks at
  // it, and a refused run leaves it so.
  const ProcessResult run = RunProgram("/bin/sh", {"-c", "exec \"$0\" -w - \"$1\" >> \"$1\"", Analyzer(), input});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, "qvo-analyze: -w -: the same file as the input " + input + kOverwrite);
  EXPECT_EQ(ReadFile(input), capture);
}

}  // namespace
}  // namespace e2e
