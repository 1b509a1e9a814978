/*
 * Exercises the XML reader and writer through its public calls: attribute readers and writers,
 * Base64 text, the parser's limits, and saving and loading files. The attribute tests parse a
 * one-element document for each text and check both the status, 0 for success and 1 for failure,
 * and what the output variable holds afterwards. The writing tests read the stored text back from
 * the element. The file tests work in a folder of their own and check the bytes on disk, the
 * number of files beside them and the state of the gate after a failure.
 */
#include "base/xml_gate.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "base/types.h"
#include "support/platform/unprivileged_child.h"

namespace fs = std::filesystem;

namespace {

// One element holding the attribute "a" with the given text (the text goes through the parser, so it is
// written as it would be stored).
class Attr {
 public:
  // The text is spliced into the markup unescaped, so a caller must write entities itself, as in
  // "a &amp;amp; b", and must not pass a bare double quote, which would end the value early.
  explicit Attr(std::string_view text) {
    std::string xml = "<e a=\"";
    xml += text;
    xml += "\"/>";
    EXPECT_EQ(gate_.Parse(xml), 0) << gate_.LastError();
  }
  // The element comes from gate_, so use it only while the Attr lives. A temporary, as in
  // Attr("none").element(), lasts to the end of the full expression, which covers the call it is
  // passed to.
  const TiXmlElement* element() { return gate_.Root(); }

 private:
  TXMLGate gate_;
};

// One text and what each numeric reader makes of it. An empty optional means that the reader
// returns 1 and leaves its output untouched.
struct Reading {
  const char* text;
  std::optional<uint32_t> uint_value;
  std::optional<int32_t> int_value;
  std::optional<float> float_value;
  std::optional<double> double_value;
};

// Each output starts with a sentinel that no row expects as a value, so an untouched output can't
// be mistaken for a successful read.
TEST(XmlGateAttributes, ReadOnlyWhatIsOfTheirKindAndLeaveTheValueOtherwise) {
  constexpr uint32_t kSentinelU = 12345;
  constexpr int32_t kSentinelI = -777;
  constexpr float kSentinelF = 0.25f;
  constexpr double kSentinelD = -0.125;
  const std::nullopt_t no = std::nullopt;
  // The integer readers stop exactly at the ends of their types, while the real readers round.
  // Float has 24 significant bits, so 2147483647 reads as 2147483648 and -2147483649 as
  // -2147483648, though double keeps both exactly.
  const Reading readings[] = {
      {"0", 0u, 0, 0.0f, 0.0},
      {"42", 42u, 42, 42.0f, 42.0},
      {"", 0u, no, no, no},  // an empty unsigned is 0
      {"-7", no, -7, -7.0f, -7.0},
      {"+7", no, no, no, no},
      {" 7", no, no, no, no},
      {"7 ", no, no, no, no},
      {"7a", no, no, no, no},
      {"0x10", no, no, no, no},
      {"4294967295", 4294967295u, no, 4294967295.0f, 4294967295.0},
      {"4294967296", no, no, 4294967296.0f, 4294967296.0},
      {"2147483647", 2147483647u, 2147483647, 2147483648.0f, 2147483647.0},
      {"-2147483648", no, std::numeric_limits<int32_t>::min(), -2147483648.0f, -2147483648.0},
      {"-2147483649", no, no, -2147483648.0f, -2147483649.0},
      {"0.5", no, no, 0.5f, 0.5},
      {".5", no, no, 0.5f, 0.5},
      {"-1e-3", no, no, -1e-3f, -1e-3},
      {"1E3", no, no, 1000.0f, 1000.0},
      {"1,5", no, no, no, no},
      {"1e39", no, no, no, 1e39},  // beyond float
      {"1e400", no, no, no, no},
      {"nan", no, no, no, no},
      {"NaN", no, no, no, no},
      {"inf", no, no, no, no},
      {"-inf", no, no, no, no},
      {"infinity", no, no, no, no},
      {"none", no, no, no, no},
  };
  for (const Reading& reading : readings) {
    SCOPED_TRACE(std::string("text \"") + reading.text + "\"");
    Attr attr(reading.text);
    uint32_t u = kSentinelU;
    int32_t i = kSentinelI;
    float f = kSentinelF;
    double d = kSentinelD;
    // For "4294967296", one above the unsigned range, both integer readers return 1 and keep 12345
    // and -777, while float and double return 0 and store the number.
    EXPECT_EQ(TXMLGate::GetUIntAttr(attr.element(), "a", u), reading.uint_value ? 0 : 1);
    EXPECT_EQ(u, reading.uint_value.value_or(kSentinelU));
    EXPECT_EQ(TXMLGate::GetIntAttr(attr.element(), "a", i), reading.int_value ? 0 : 1);
    EXPECT_EQ(i, reading.int_value.value_or(kSentinelI));
    EXPECT_EQ(TXMLGate::GetFloatAttr(attr.element(), "a", f), reading.float_value ? 0 : 1);
    EXPECT_EQ(f, reading.float_value.value_or(kSentinelF));
    EXPECT_EQ(TXMLGate::GetDoubleAttr(attr.element(), "a", d), reading.double_value ? 0 : 1);
    EXPECT_EQ(d, reading.double_value.value_or(kSentinelD));

    // The forms with a default store it exactly when the plain form fails.
    EXPECT_EQ(TXMLGate::GetUIntAttrDef(attr.element(), "a", u, 9u), reading.uint_value ? 0 : 1);
    // After a failed plain read u still holds 12345, so finding 9 here proves that the default was
    // written, even though the call still returns 1.
    EXPECT_EQ(u, reading.uint_value.value_or(9u));
    EXPECT_EQ(TXMLGate::GetIntAttrDef(attr.element(), "a", i, 9), reading.int_value ? 0 : 1);
    EXPECT_EQ(i, reading.int_value.value_or(9));
    EXPECT_EQ(TXMLGate::GetFloatAttrDef(attr.element(), "a", f, 9.0f), reading.float_value ? 0 : 1);
    EXPECT_EQ(f, reading.float_value.value_or(9.0f));
    EXPECT_EQ(TXMLGate::GetDoubleAttrDef(attr.element(), "a", d, 9.0), reading.double_value ? 0 : 1);
    EXPECT_EQ(d, reading.double_value.value_or(9.0));
  }
}

TEST(XmlGateAttributes, NoneBoolsRatesAndMissingAttributes) {
  uint32_t u = 5;
  // Here the word "none" is a successful read that stores ZN_NONE. The match is case-sensitive:
  // "None" below is refused.
  EXPECT_EQ(TXMLGate::GetUIntAttrOrNone(Attr("none").element(), "a", u), 0);
  EXPECT_EQ(u, ZN_NONE);
  EXPECT_EQ(TXMLGate::GetUIntAttrOrNone(Attr("17").element(), "a", u), 0);
  EXPECT_EQ(u, 17u);
  EXPECT_EQ(TXMLGate::GetUIntAttrOrNone(Attr("None").element(), "a", u), 1);
  // u still holds 17 from the earlier read, so ZN_NONE can only have come from the default.
  EXPECT_EQ(TXMLGate::GetUIntAttrOrNoneDef(Attr("x").element(), "a", u, ZN_NONE), 1);
  EXPECT_EQ(u, ZN_NONE);

  // Only the exact texts "1" and "0" are booleans. In the rows with result 1 the value true is the
  // untouched starting value, not something read from the text.
  for (const auto& [text, result, value] :
       {std::tuple("1", 0, true), std::tuple("0", 0, false), std::tuple("true", 1, true),
        std::tuple("2", 1, true), std::tuple("", 1, true), std::tuple("01", 1, true)}) {
    bool b = true;
    EXPECT_EQ(TXMLGate::GetBoolAttr(Attr(text).element(), "a", b), result) << text;
    EXPECT_EQ(b, value) << text;
  }

  // Each accepted rate must be read as written. Starting from 0, which is no accepted rate, shows
  // that the reader stored it.
  for (const uint32_t rate :
       {11025u, 22050u, 24000u, 32000u, 33075u, 44100u, 48000u, 66150u, 88200u, 96000u, 176400u, 192000u}) {
    uint32_t read = 0;
    EXPECT_EQ(TXMLGate::GetSampleRateAttr(Attr(std::to_string(rate)).element(), "a", read), 0);
    EXPECT_EQ(read, rate);
  }
  // A well-formed number is not enough: 8000 and 384000 fail because they are not accepted rates,
  // and "44100.0" fails although its value is one. The output keeps 48000 each time.
  for (const char* text : {"44101", "0", "8000", "384000", "44100.0", "none"}) {
    uint32_t read = 48000;
    EXPECT_EQ(TXMLGate::GetSampleRateAttr(Attr(text).element(), "a", read), 1) << text;
    EXPECT_EQ(read, 48000u);
  }

  // A missing element or attribute fails every reader; strings read "none" then.
  Attr attr("1");
  u = 3;
  bool b = false;
  std::string s = "kept";
  EXPECT_EQ(TXMLGate::GetUIntAttr(nullptr, "a", u), 1);
  EXPECT_EQ(TXMLGate::GetUIntAttr(attr.element(), "b", u), 1);
  EXPECT_EQ(TXMLGate::GetBoolAttr(attr.element(), "b", b), 1);
  EXPECT_EQ(u, 3u);
  EXPECT_FALSE(b);
  // Unlike the numeric readers, this one overwrites its output when it fails, so "kept" is lost. A
  // caller that wants another fallback must use the form with a default.
  EXPECT_EQ(TXMLGate::GetStringAttr(attr.element(), "b", s), 1);
  EXPECT_EQ(s, "none");
  EXPECT_EQ(TXMLGate::GetStringAttrDef(attr.element(), "b", s, "fallback"), 1);
  EXPECT_EQ(s, "fallback");
  // An absent attribute gives the same empty text as one that is present but empty, so this call
  // alone can't tell the two apart.
  EXPECT_EQ(TXMLGate::RawAttr(attr.element(), "b"), "");
  EXPECT_EQ(TXMLGate::RawAttr(attr.element(), "a"), "1");
}

// Valid UTF-8 passes through unchanged. In the second text the byte E9 is followed by a space,
// which is not valid UTF-8, so each high byte is taken as a Latin-1 character: E9 becomes C3 A9
// and B5 becomes C2 B5.
TEST(XmlGateAttributes, ReadTextThatIsNotUtf8AsLatin1) {
  std::string s;
  EXPECT_EQ(TXMLGate::GetStringAttr(Attr("caf\xc3\xa9").element(), "a", s), 0);
  EXPECT_EQ(s, "caf\xc3\xa9");
  EXPECT_EQ(TXMLGate::GetStringAttr(Attr("caf\xe9 \xb5s").element(), "a", s), 0);
  EXPECT_EQ(s, "caf\xc3\xa9 \xc2\xb5s");
  EXPECT_EQ(TXMLGate::GetStringAttr(Attr("a &amp; &lt;b&gt; &quot;c&quot;").element(), "a", s), 0);
  EXPECT_EQ(s, "a & <b> \"c\"");
}

TEST(XmlGateAttributes, WriteNumbersInTheShortestFormThatReadsBack) {
  TXMLGate gate;
  TiXmlElement* e = gate.CreateDocument("e");
  // Every write goes to the same attribute of the same element, so each call also replaces the
  // text of the one before. The result is copied into a string because the next write changes the
  // attribute.
  const auto written = [&](auto write) {
    write(e);
    return std::string(TXMLGate::RawAttr(e, "a"));
  };
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetUIntAttr(x, "a", 4294967295u); }), "4294967295");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetUIntAttrOrNone(x, "a", ZN_NONE); }), "none");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetUIntAttrOrNone(x, "a", 3); }), "3");
  // The minimum is spelled as a subtraction because 2147483648 does not fit an int, so negating
  // that literal would give a wider type.
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetIntAttr(x, "a", -2147483647 - 1); }), "-2147483648");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetBoolAttr(x, "a", true); }), "1");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetBoolAttr(x, "a", false); }), "0");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetStringAttr(x, "a", ""); }), "");
  // These include the largest finite float. Float text is made from the float itself: 0.1f gives
  // "0.1", not the longer digits of its value widened to double.
  const std::pair<float, const char*> floats[] = {{0.1f, "0.1"},   {440.0f, "440"},
                                                  {-12.0f, "-12"}, {1e-5f, "1e-05"},
                                                  {0.0f, "0"},     {3.4028235e38f, "3.4028235e+38"}};
  for (const auto& [value, text] : floats) {
    EXPECT_EQ(written([&](auto* x) { TXMLGate::SetFloatAttr(x, "a", value); }), text);
    float back = 0;
    EXPECT_EQ(TXMLGate::GetFloatAttr(e, "a", back), 0);
    EXPECT_EQ(back, value);
  }
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetDoubleAttr(x, "a", 0.1); }), "0.1");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetDoubleAttr(x, "a", 3600000.0); }), "3600000");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetDoubleAttr(x, "a", 1.0 / 3.0); }), "0.3333333333333333");
  // This stays in plain notation although "1e-04" would be one character shorter, while 1e-5f
  // above takes an exponent. The shortest form therefore concerns the digits, not the choice of
  // notation.
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetDoubleAttr(x, "a", 0.0001); }), "0.0001");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetDoubleAttr(x, "a", 1e20); }), "1e+20");
  EXPECT_EQ(written([](auto* x) { TXMLGate::SetFloatAttr(x, "a", 16777216.0f); }), "16777216");
}

TEST(XmlGateBase64, DecodesIntoTextAndLeavesTheValueWhenThereIsNothing) {
  std::string s = "kept";
  // Null text fails and empty text succeeds, but both leave the string as it was, so a result of 0
  // does not prove that something was stored.
  EXPECT_EQ(TXMLGate::GetBase64Attr(static_cast<const char*>(nullptr), s), 1);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(TXMLGate::GetBase64Attr("", s), 0);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(TXMLGate::GetBase64Attr("Zm9vYmFy", s), 0);
  EXPECT_EQ(s, "foobar");
  EXPECT_EQ(TXMLGate::GetBase64Attr("Y2Fm6Q==", s), 0);  // "caf" and a Latin-1 e acute
  EXPECT_EQ(s, "caf\xc3\xa9");
  s = "kept";
  // The first four characters alone would decode to "foo", but the bad character after them
  // refuses the whole text and nothing partial is stored.
  EXPECT_EQ(TXMLGate::GetBase64Attr("Zm9v!mFy", s), 1);
  EXPECT_EQ(s, "kept");

  TXMLGate gate;
  TiXmlElement* e = gate.CreateDocument("e");
  // The caption holds characters that are special in markup; encoding and decoding must bring them
  // back unchanged.
  TXMLGate::SetBase64Attr(e, "caption", "Lead <vox> & pad");
  EXPECT_EQ(TXMLGate::GetBase64Attr(e, "caption", s), 0);
  EXPECT_EQ(s, "Lead <vox> & pad");
  EXPECT_EQ(TXMLGate::GetBase64Attr(e, "missing", s), 1);
}

// Builds depth elements one inside the other, the root counting as the first: Nested(2) is
// "<a><a></a></a>".
std::string Nested(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "<a>";
  for (size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XmlGateParsing, RefusesMalformedDeepAndOversizedInput) {
  // The text with a NUL byte states its length, 3 + 1 + 4 = 8, because a string built from the
  // literal alone would end at the NUL. Nested(257) is the first depth above the limit.
  const std::string refused[] = {
      "",
      "just text",
      "<a>",
      "<a></b>",
      "<a b='1' b='2'/>",
      "<a b=\"1/>",
      "<a><!-- never ends",
      "<a><![CDATA[ never ends",
      "<?xml version=\"1.0\"?>",
      "<a/><b/>",
      std::string("<a>\0</a>", 8),
      "\xef\xbb\xbf<a><b></a>",
      Nested(257),
      Nested(200000),
      "<a" + std::string(200000, ' ') + std::string(200000, '<'),
  };
  // A new gate for each text makes sure that the error and the missing root come from this parse
  // and not from an earlier one.
  for (const std::string& text : refused) {
    TXMLGate gate;
    EXPECT_EQ(gate.Parse(text), 1) << text.substr(0, 60);
    EXPECT_FALSE(gate.LastError().empty());
    EXPECT_EQ(gate.Root(), nullptr);
  }

  TXMLGate gate;
  // 256 levels are the deepest accepted, one less than the refused 257 above.
  EXPECT_EQ(gate.Parse(Nested(256)), 0) << gate.LastError();
  // If the three tags in the comment counted, the depth would reach 259 and the parse would fail.
  EXPECT_EQ(gate.Parse("<!-- <a><a><a> -->" + Nested(256)), 0) << "markup inside comments is not nesting";
  // The r element and 255 nested ones make exactly 256, so counting even one tag from the
  // attribute value would cross the limit.
  EXPECT_EQ(gate.Parse("<r v=\"<a><a>\">" + Nested(255) + "</r>"), 0) << "nor inside attribute values";

  // The names x0 to x8999 all differ, so the refusal can't be due to a duplicate. The message is
  // checked because the result 1 alone would not show which rule applied.
  std::string many = "<a";
  for (int i = 0; i < 9000; ++i) many += " x" + std::to_string(i) + "=\"1\"";
  EXPECT_EQ(gate.Parse(many + "/>"), 1);
  EXPECT_THAT(gate.LastError(), testing::HasSubstr("attributes"));

  // The text is 6 + 1000 + 3 = 1009 bytes, just over this gate's limit, and otherwise well formed.
  TXMLGate small({.max_bytes = 1000});
  EXPECT_EQ(small.Parse("<a v=\"" + std::string(1000, 'x') + "\"/>"), 1);
}

// Gives each test an empty place on the real file system and takes it away afterwards.
class XmlGateFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() / ("xml-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Reads the raw bytes, without the gate, so that a saved file is judged independently of the
  // loader. A file that can't be opened reads as empty text.
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  // Counts every entry, so a temporary file left by a save shows up as a count above 1.
  size_t FilesInFolder() const { return std::distance(fs::directory_iterator(folder_), {}); }

  fs::path folder_;
};

TEST_F(XmlGateFiles, SaveAndLoadADocumentWithItsDeclarationAndVersion) {
  const fs::path path = folder_ / "KD_config.xml";
  TXMLGate gate;
  // The path given here is the one that SaveFile and LoadFile use when called without an argument.
  ASSERT_EQ(gate.NewDocument(path.string()), 0);
  TiXmlElement* root = gate.CreateDocument("KD-config-document", 1);
  TiXmlElement* key = TXMLGate::NewElement(root, "CORE-PrefDriverType");
  TXMLGate::SetUIntAttr(key, "uint", 2);
  TXMLGate::SetStringAttr(TXMLGate::NewElement(root, "CORE-DefaultAuthorName"), "string",
                          "Zo\xc3\xab & \"Bo\"");
  ASSERT_EQ(gate.SaveFile(), 0) << gate.LastError();

  const std::string text = Read(path);
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>")) << text;
  EXPECT_EQ(FilesInFolder(), 1u);

  TXMLGate loaded;
  ASSERT_EQ(loaded.NewDocument(path.string()), 0);
  ASSERT_EQ(loaded.LoadFile(), 0) << loaded.LastError();
  // Asking for a root by name gives null when the document's root is called something else, which
  // lets a caller reject the wrong kind of document.
  EXPECT_EQ(loaded.Root("KDL-document"), nullptr);
  TiXmlElement* read_root = loaded.Root("KD-config-document");
  ASSERT_NE(read_root, nullptr);
  uint32_t version = 0, driver = 0;
  std::string author;
  EXPECT_EQ(TXMLGate::GetUIntAttr(read_root, "version", version), 0);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(TXMLGate::GetUIntAttr(TXMLGate::FirstChild(read_root, "CORE-PrefDriverType"), "uint", driver), 0);
  EXPECT_EQ(driver, 2u);
  // A null name matches any element, so this steps from the driver key to the author key by
  // position.
  TiXmlElement* second = TXMLGate::NextSibling(TXMLGate::FirstChild(read_root, nullptr), nullptr);
  EXPECT_EQ(TXMLGate::GetStringAttr(second, "string", author), 0);
  EXPECT_EQ(author, "Zo\xc3\xab & \"Bo\"");

  // A failed load also drops the document loaded before, so the old root must not be used
  // afterwards.
  EXPECT_EQ(loaded.LoadFile(folder_ / "missing.xml"), 1);
  EXPECT_EQ(loaded.Root(), nullptr);
}

TEST_F(XmlGateFiles, LoadRefusesFilesAboveTheLimitAndTakesLargeOnes) {
  const fs::path path = folder_ / "big.kdl";
  {
    // The inner block closes the stream, and so flushes it, before the file is loaded and
    // measured.
    std::ofstream file(path);
    file << "<KDL-document version=\"1\">";
    for (int i = 0; i < 100000; ++i) file << "<module uid=\"" << i << "\" name=\"Delay\"/>";
    file << "</KDL-document>";
  }
  TXMLGate gate;
  EXPECT_EQ(gate.LoadFile(path), 0) << gate.LastError();
  // One byte below the actual size is the tightest limit that must still refuse the file.
  TXMLGate small({.max_bytes = fs::file_size(path) - 1});
  EXPECT_EQ(small.LoadFile(path), 1);
  EXPECT_THAT(small.LastError(), testing::HasSubstr("too large"));
}

// Lowers the largest file this process may write, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default this signal ends the process when a write crosses the limit. Ignoring it makes
    // the write fail with an error instead, so it must be ignored before the limit is lowered.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit goes back up before the old signal handling returns, so no write can meet the
  // lowered limit with the signal active.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(XmlGateFiles, AFailedSaveReportsItAndLeavesTheOldFileWhole) {
  const fs::path path = folder_ / "live.kdl";
  TXMLGate gate;
  TiXmlElement* root = gate.CreateDocument("KDL-document", 1);
  TXMLGate::NewElement(root, "old");
  ASSERT_EQ(gate.SaveFile(path), 0);
  const std::string old_text = Read(path);

  // Two thousand elements of at least 17 characters each make over 34000 bytes, far beyond the
  // 4096 allowed below, so the save must fail partway.
  for (int i = 0; i < 2000; ++i) TXMLGate::SetUIntAttr(TXMLGate::NewElement(root, "module"), "uid", i);
  {
    // The limit holds only inside this block; later writes in the test need the normal one again.
    FileSizeLimit full_disk(4096);
    EXPECT_EQ(gate.SaveFile(path), 1);
  }
  EXPECT_THAT(gate.LastError(), testing::HasSubstr("File too large"));
  EXPECT_EQ(Read(path), old_text);
  EXPECT_EQ(FilesInFolder(), 1u) << "nothing is left beside it";

  // The file itself is made writable for everyone, so a refusal can only come from the folder,
  // where no entry may be created or replaced.
  fs::permissions(path, fs::perms(0666));
  fs::permissions(folder_, fs::perms(0555));
  // The save runs in an unprivileged child because root is not bound by permission bits and would
  // succeed. The lambda turns the expected failure, with an error text, into 0.
  const int read_only = kd::testing::RunInUnprivilegedChild(
      [&] { return gate.SaveFile(path) == 1 && !gate.LastError().empty() ? 0 : 1; });
  // Write permission returns before the checks, so the folder can be cleaned up whatever they
  // find.
  fs::permissions(folder_, fs::perms(0755));
  EXPECT_EQ(read_only, 0) << "a read-only folder refuses the save";
  EXPECT_EQ(Read(path), old_text);
  EXPECT_EQ(FilesInFolder(), 1u);

  EXPECT_EQ(gate.SaveFile(folder_ / "no-such-folder" / "live.kdl"), 1);
  EXPECT_EQ(gate.SaveFile(folder_), 1) << "a folder is not replaced";
  EXPECT_TRUE(fs::is_directory(folder_));
  // The same gate still holds its whole document after the failed saves and can write it once the
  // path is good.
  ASSERT_EQ(gate.SaveFile(path), 0);
  EXPECT_NE(Read(path), old_text);
}

}  // namespace
