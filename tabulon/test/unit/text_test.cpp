/*
 * Tests Cp1252Converter::toUtf8 on whole texts, its empty result when any undefined byte appears,
 * and codepageName for known and unknown code page numbers.
 */
#include <gtest/gtest.h>

#include "codepage.h"
#include "cp1252.h"

namespace tabulon {
namespace {

TEST(Cp1252Converter, ConvertsWholeTexts) {
  Cp1252Converter converter;
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"", ""},
      {"plain ASCII", "plain ASCII"},
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},
      {"\x80\x80\x80\x80", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"\x84\x93\x94\x99\x9F", "\xE2\x80\x9E\xE2\x80\x9C\xE2\x80\x9D\xE2\x84\xA2\xC5\xB8"},
      {"\xA0\xDF\xFF", "\xC2\xA0\xC3\x9F\xC3\xBF"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The embedded zero byte survives because std::string carries its own length.
  for (const auto& c : cases) EXPECT_EQ(converter.toUtf8(c.input), c.output) << c.input;
}

TEST(Cp1252Converter, UndefinedBytesGiveAnEmptyTextAndSpoilNoOther) {
  Cp1252Converter converter;
  for (char undefined : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    EXPECT_EQ(converter.toUtf8(std::string(1, undefined)), "");
    // One undefined byte anywhere empties the whole text, and the next call still converts
    // normally, so nothing carries over between calls.
    EXPECT_EQ(converter.toUtf8("Caf\xE9 " + std::string(1, undefined) + " end"), "");
    EXPECT_EQ(converter.toUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
  }
}

TEST(Cp1252Converter, EveryDefinedByteConverts) {
  Cp1252Converter converter;
  // Every byte from 0x80 to 0xFF is tried, and only the five listed give empty output.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const bool undefined = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 ||
                           byte == 0x9D;
    const std::string output = converter.toUtf8(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(output.empty(), undefined) << byte;
  }
}

TEST(CodepageName, NamesKnownAndUnknownCodePages) {
  const struct {
    int number;
    const char* name;
  } cases[] = {
      {437, "CP437"},          {850, "CP850"},           {866, "CP866"},
      {1251, "Windows-1251"},  {1252, "Windows-1252"},   {1250, "Unknown (1250)"},
      {0, "Unknown (0)"},      {-7, "Unknown (-7)"},
  };
  // Unknown numbers, including 0, negatives and 1250, give "Unknown (n)".
  for (const auto& c : cases) EXPECT_EQ(codepageName(c.number), c.name);
}

}  // namespace
}  // namespace tabulon
