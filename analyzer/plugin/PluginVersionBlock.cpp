/*
 * Finds the version section of a plug-in by reading its ELF file as plain bytes, without loading
 * the library, and returns the strings it holds. ReadPluginVersionBlock reads the whole file,
 * takes class and byte order from the identity bytes, and then uses ElfFile to walk the section
 * table and compare names. Offsets and sizes from the file are checked against its length before
 * they are used, and a failed check ends in an AnalyzerError.
 */
#include "analyzer/plugin/PluginVersionBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "analyzer/base/AnalyzerError.h"
#include "platform/ByteReader.h"

namespace qvanalyze {

namespace {

constexpr std::string_view kSectionName = ".qvp_version";
constexpr std::uint32_t kSectionWithoutBytes = 8;  // SHT_NOBITS
constexpr std::uint16_t kSectionIndexEscape = 0xFFFF;  // SHN_XINDEX
// A plug-in is a few megabytes; a larger file is not one.
constexpr std::streamoff kLargestPluginFile = std::streamoff{1} << 30;

// The fields of an ELF file the search needs, for either class and byte order.
class ElfFile {
 public:
  ElfFile(std::span<const std::uint8_t> bytes, bool wide, bool bigEndian) noexcept
      : bytes_(bytes), wide_(wide), bigEndian_(bigEndian) {}

  struct Section {
    std::uint32_t nameOffset = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
  };

  // A cursor at `offset`, failed when the file ends before it.
  ByteCursor At(std::uint64_t offset) const {
    ByteCursor cursor(bytes_);
    // Clamped to one past the end before narrowing, so that a huge 64-bit offset fails the skip
    // instead of being cut down to a small valid one.
    cursor.Skip(static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size() + 1)));
    return cursor;
  }
  std::uint16_t Half(ByteCursor& cursor) const { return bigEndian_ ? cursor.U16() : cursor.U16Le(); }
  std::uint32_t Word(ByteCursor& cursor) const { return bigEndian_ ? cursor.U32() : cursor.U32Le(); }
  // Four bytes in a 32-bit file and eight in a 64-bit one, which lets SectionAt read both entry
  // layouts with one sequence of calls.
  std::uint64_t Address(ByteCursor& cursor) const {
    if (!wide_) return Word(cursor);
    return bigEndian_ ? cursor.U64() : cursor.U64Le();
  }

  std::optional<Section> SectionAt(std::uint64_t tableOffset, std::uint64_t entrySize, std::uint64_t index) const {
    // Dividing the space left avoids overflow in the multiplication below; `entrySize` must not be
    // zero. In a 1000-byte file with the table at 800 and 64-byte entries, index 4 fails here,
    // while index 3 passes but is refused below, as only 8 bytes remain at 992.
    if (tableOffset > bytes_.size() || index > (bytes_.size() - tableOffset) / entrySize) return std::nullopt;
    ByteCursor entry = At(tableOffset + index * entrySize);
    // The whole entry must lie in the file, not only the fields read.
    if (!entry.Ok() || !entry.Reader().Fits(static_cast<std::size_t>(entrySize))) return std::nullopt;
    Section section;
    section.nameOffset = Word(entry);
    section.type = Word(entry);
    // Read only to move the cursor on; the width of both depends on the class, so a fixed skip
    // would not do.
    Address(entry);  // flags
    Address(entry);  // address
    section.offset = Address(entry);
    section.size = Address(entry);
    section.link = Word(entry);
    if (!entry.Ok()) return std::nullopt;
    return section;
  }

  std::optional<std::span<const std::uint8_t>> Contents(const Section& section) const {
    // Compares the size with what is left after the offset, since the sum of the two could wrap
    // around.
    if (section.offset > bytes_.size() || section.size > bytes_.size() - section.offset) return std::nullopt;
    return bytes_.subspan(static_cast<std::size_t>(section.offset), static_cast<std::size_t>(section.size));
  }

  bool Wide() const noexcept { return wide_; }

 private:
  // A view only: the file's bytes must outlive this object and the spans Contents returns.
  std::span<const std::uint8_t> bytes_;
  bool wide_;
  bool bigEndian_;
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw AnalyzerError("plug-in " + path + ": " + std::strerror(errno));
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // A negative size means the position could not be determined. The limit is applied before the
  // buffer is allocated.
  if (size < 0 || size > kLargestPluginFile) throw AnalyzerError("plug-in " + path + ": not a plug-in file");
  file.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw AnalyzerError("plug-in " + path + ": cannot be read");
  }
  return bytes;
}

}  // namespace

std::vector<std::string> ReadPluginVersionBlock(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  const auto notElf = [&] { return AnalyzerError("plug-in " + path + ": not an ELF file"); };
  ByteCursor identity(bytes);
  // The identity bytes are read one fixed way, since the file's byte order is known only after
  // them.
  const std::uint32_t magic = identity.U32();
  const std::uint8_t elfClass = identity.U8();
  const std::uint8_t byteOrder = identity.U8();
  if (!identity.Ok() || magic != 0x7F454C46 || (elfClass != 1 && elfClass != 2) || (byteOrder != 1 && byteOrder != 2)) {
    throw notElf();
  }
  const ElfFile elf(bytes, elfClass == 2, byteOrder == 2);

  // The section table's place, entry size, count and names section.
  ByteCursor header = elf.At(elf.Wide() ? 0x28 : 0x20);
  const std::uint64_t tableOffset = elf.Address(header);
  header.Skip(4 + 2 + 2 + 2);  // flags, header size, program header entry size and count
  const std::uint16_t entrySize = elf.Half(header);
  const std::uint16_t entryCount = elf.Half(header);
  const std::uint16_t namesIndex = elf.Half(header);
  // The least size of a section entry in each class. It also keeps the divisor in SectionAt from
  // being zero.
  if (!header.Ok() || entrySize < (elf.Wide() ? 64 : 40)) throw notElf();

  // Very large counts and indexes live in the first section's entry.
  std::uint64_t sections = entryCount;
  std::uint64_t namesSection = namesIndex;
  if (sections == 0 || namesSection == kSectionIndexEscape) {
    const auto first = elf.SectionAt(tableOffset, entrySize, 0);
    if (!first) throw notElf();
    if (sections == 0) sections = first->size;
    if (namesSection == kSectionIndexEscape) namesSection = first->link;
  }
  const auto names = elf.SectionAt(tableOffset, entrySize, namesSection);
  const auto nameBytes = names ? elf.Contents(*names) : std::nullopt;
  if (!nameBytes) throw notElf();

  for (std::uint64_t index = 0; index < sections; ++index) {
    const auto section = elf.SectionAt(tableOffset, entrySize, index);
    if (!section) throw notElf();
    // A name outside the names section rules out this entry alone; the search goes on.
    if (section->nameOffset >= nameBytes->size()) continue;
    const auto* name = reinterpret_cast<const char*>(nameBytes->data() + section->nameOffset);
    // The length is bounded by the end of the names section, as the last name may lack its
    // terminator.
    if (std::string_view(name, strnlen(name, nameBytes->size() - section->nameOffset)) != kSectionName) continue;
    // A section without bytes in the file has nothing to read, so it is reported as damaged like
    // one that reaches past the end.
    const auto contents = section->type == kSectionWithoutBytes ? std::nullopt : elf.Contents(*section);
    if (!contents) throw AnalyzerError("plug-in " + path + ": the " + std::string(kSectionName) + " section is damaged");
    std::vector<std::string> strings;
    std::string current;
    // Zero bytes separate the strings, and runs of them used as padding yield no empty entries:
    // "a", 0, 0, "b" gives "a" and "b".
    for (const std::uint8_t byte : *contents) {
      if (byte != 0) {
        current += static_cast<char>(byte);
      } else if (!current.empty()) {
        strings.push_back(std::move(current));
        // A moved-from string has unspecified contents, so it is emptied before the next one is
        // gathered.
        current.clear();
      }
    }
    // Keeps a last string that the section ends without a zero byte.
    if (!current.empty()) strings.push_back(std::move(current));
    return strings;
  }
  throw AnalyzerError("plug-in " + path + ": no " + std::string(kSectionName) + " section");
}

}  // namespace qvanalyze
