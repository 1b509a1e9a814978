// Inputs that once broke a reader, kept from fuzzing: each is read to its end without a fault (the sanitizer
// builds are where a fault shows) and answered as malformed or read.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "base/xml_gate.h"
#include "support/source_tree.h"

namespace fs = std::filesystem;

namespace {

fs::path FoundInputs() { return kd::test::SourceTree() / "tests" / "support" / "base" / "fuzz_found"; }

TEST(XmlGateFoundInputs, AreReadOrRefusedWhole) {
  struct Case {
    const char* file;
    int answer;
  };
  // A live file cut off inside a run of multi-byte characters, where the parser once ran past the end.
  const Case cases[] = {{"live_file_cut_in_a_character.kdl", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::exists(FoundInputs() / c.file));
    TXMLGate gate;
    EXPECT_EQ(gate.LoadFile(FoundInputs() / c.file), c.answer) << gate.LastError();
    if (c.answer != 0) {
      EXPECT_FALSE(gate.LastError().empty());
    }
  }
}

}  // namespace
