// The producer fixtures of tests/fixtures (see make_fixtures.sh) decode to
// the text their manifest says they print: every character of the printed
// lines comes out of content order, and every line comes out whole in
// reading order.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pdf/extract.h"

namespace tallybox::pdf {
namespace {

std::string fixtureDir() { return std::string(TALLYBOX_SOURCE_DIR) + "/tests/fixtures/"; }

nlohmann::json manifest() {
  std::ifstream in(fixtureDir() + "manifest.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str())["fixtures"];
}

// Splits UTF-8 text into characters, leaving out spaces and line feeds, and
// folds the two Kangxi radicals one fixture's ToUnicode map gives.
std::vector<std::string> characters(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::string ch = s.substr(i, n);
    i += n;
    if (ch == " " || ch == "\n") continue;
    if (ch == "\xE2\xBD\x89") ch = "\xE6\x9C\x88";  // ⽉ -> 月
    if (ch == "\xE2\xBD\x87") ch = "\xE6\x97\xA5";  // ⽇ -> 日
    out.push_back(ch);
  }
  return out;
}

std::string compact(const std::string& s) {
  std::string out;
  for (const std::string& ch : characters(s)) out += ch;
  return out;
}

TEST(FixturesFontTest, EveryPrintedCharacterDecodes) {
  const nlohmann::json fixtures = manifest();
  for (const auto& [name, fixture] : fixtures.items()) {
    if (!fixture.contains("lines")) continue;
    auto text = extractPDFText(fixtureDir() + name);
    ASSERT_TRUE(text.ok()) << name << ": " << text.error();
    std::map<std::string, int> have;
    for (const std::string& ch : characters(text.value())) ++have[ch];
    std::map<std::string, int> need;
    for (const auto& line : fixture["lines"]) {
      for (const std::string& ch : characters(line.get<std::string>())) ++need[ch];
    }
    for (const auto& [ch, count] : need) {
      EXPECT_GE(have[ch], count) << name << ": character " << ch;
    }
  }
}

TEST(FixturesFontTest, ReadingOrderKeepsEveryLineWhole) {
  const nlohmann::json fixtures = manifest();
  for (const auto& [name, fixture] : fixtures.items()) {
    if (!fixture.contains("lines")) continue;
    auto texts = extractPDFTexts(fixtureDir() + name);
    ASSERT_TRUE(texts.ok()) << name << ": " << texts.error();
    std::string reading = compact(texts.value().readingOrder);
    for (const auto& line : fixture["lines"]) {
      EXPECT_NE(reading.find(compact(line.get<std::string>())), std::string::npos)
          << name << ": " << line.get<std::string>() << "\nin: " << reading;
    }
  }
}

TEST(FixturesFontTest, RealUserPasswordIsAnError) {
  EXPECT_FALSE(extractPDFText(fixtureDir() + "qpdf_user_password.pdf").ok());
}

}  // namespace
}  // namespace tallybox::pdf
