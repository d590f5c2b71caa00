// The compiled form of a display filter: tests on fields, and instructions
// over one truth register that run them and jump past what the result
// makes moot (`and`, `or`), so a frame is never tested more than needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/parse/FrameParser.h"
#include "analyzer/fields/FieldCatalogue.h"
#include "analyzer/fields/FrameValues.h"

namespace qvanalyze {

enum class Relation : std::uint8_t {
  Present,
  True,          // a bare boolean
  Equal,         // any operand: `==` has one, `in` several
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Contains,
  Matches,
};

inline bool IsTextType(FieldType type) noexcept { return type == FieldType::Text || type == FieldType::Protocol; }

// A literal, converted for the field's type when the filter is compiled.
struct Operand {
  // Integer types; an IPv4 prefix compares only the bits of `mask`.
  Integer integer;
  std::uint64_t mask = ~std::uint64_t{0};
  // A frame's IP address: the prefix and its length in bits.
  IpAddress address;
  unsigned prefixBits = 0;
  // Text and protocols, and the needle of `contains`.
  std::string text;
};

struct RegexDeleter {
  void operator()(void* code) const noexcept;
};

struct FieldTest {
  Field field;
  Relation relation = Relation::Present;
  std::vector<Operand> operands;
  // The compiled pattern of `matches` (a pcre2_code).
  std::unique_ptr<void, RegexDeleter> regex;
};

enum class OpCode : std::uint8_t {
  Test,         // the register becomes the result of test `argument`
  JumpIfFalse,  // to `argument` when the register is false
  JumpIfTrue,   // to `argument` when the register is true
  Not,
};

struct Instruction {
  OpCode op;
  std::uint32_t argument;
};

struct FilterProgram {
  std::vector<Instruction> code;
  std::vector<FieldTest> tests;
};

// Compiles `expression`; throws FilterError.
std::unique_ptr<FilterProgram> CompileFilter(std::string_view expression, const FieldCatalogue& catalogue);

}  // namespace qvanalyze
