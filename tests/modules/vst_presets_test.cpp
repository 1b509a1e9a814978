// Programs, presets and chunks of the plug-in module, in live files and on the audio thread; and the bank and
// program files in their four forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "base/log.h"

#include "support/framework/block_rig.h"
#include "support/framework/host_rig.h"
#include "support/midi/sequencer_rig.h"
#include "support/modules/vst_rig.h"

namespace kd::test {
namespace {

using ::testing::ElementsAre;

// The fixture gives each test one host and one master callback, builds modules on them, and turns
// a plug-in's recorded calls into short scripts that can be compared as lists. Its file helpers
// work on whole byte vectors, so a test can export a file, patch single fields by offset, write it
// back and import the result.
class VstPresetsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TModule_VST> Make(TestPlugin& plugin, uint32_t mode) {
    auto module = plugin.MakeModule(host.callback, master, VST_RATE_FRAME);
    // An expectation rather than an assertion, because GoogleTest's ASSERT macros need a function
    // that returns void. A failed setup is therefore reported, but the module is still handed to
    // the test.
    EXPECT_EQ(module->SetupPresets(mode, "TEST"), 0);
    return module;
  }
  // The opcodes of interest received since the last reset, as names.
  static std::vector<std::string> Script(const TestPlugin& plugin) {
    // The lines keep the order of the calls, and calls of other kinds or opcodes are dropped. A
    // test can thus demand an exact list without being upset by harmless queries, and an empty
    // list means that no program, chunk, name or parameter was sent.
    std::vector<std::string> script;
    for (const PluginCall& call : plugin.Calls()) {
      if (call.kind == CALL_SET_PARAMETER) script.push_back("set");
      if (call.kind != CALL_DISPATCH) continue;
      if (call.code == vst::effSetProgram) script.push_back("program " + std::to_string(call.value));
      // The call's index argument tells the two chunk kinds apart: 0 is the whole bank, anything
      // else a single program.
      if (call.code == vst::effSetChunk) script.push_back(call.a == 0 ? "bank chunk" : "program chunk");
      if (call.code == vst::effSetProgramName) script.push_back("name");
    }
    return script;
  }
  std::filesystem::path Temporary(const std::string& name) {
    // The process id in the folder's name keeps test processes running side by side from
    // overwriting each other's files. Within one process, equal names do mean the same file.
    const auto folder = std::filesystem::temp_directory_path() / ("kd_vst_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / name;
  }
  static std::vector<uint8_t> Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector instead of an error, so callers check
    // the size before they index into the result.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  static void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Truncating matters when a test writes back fewer bytes than it read: the old tail would
    // otherwise remain and the file would not be cut off at all.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
    // Each byte is widened to 32 unsigned bits before the shift, since a byte of 0x80 or more
    // shifted by 24 as a plain int would reach the sign bit. The caller must make sure that four
    // bytes exist from the offset on.
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
  }
  static void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    // The highest byte goes first: 0x12345678 is stored as 12 34 56 78. The four bytes are
    // overwritten in place and the vector never grows, so they must exist already.
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }

  // Declared before the master callback, which is initialised from it; members are built in the
  // order of declaration.
  HostRig host;
  MasterCallback master{host.callback};
};

TEST_F(VstPresetsTest, TheModeFollowsTheChunkFlag) {
  TestPlugin plain("recorder");
  // Full chunks are asked for, but this plug-in does not offer chunks, so the module falls back to
  // storing parameters.
  auto module = Make(plain, VST_PRESETS_FULL_CHUNKS);
  EXPECT_EQ(module->presetsMode, VST_PRESETS_PARAMETERS);
  EXPECT_EQ(module->presets->presetLayout, "AAAAA");
  EXPECT_TRUE(module->HasProgramChunks(0));
  EXPECT_FALSE(module->HasProgramChunks(2));
  // The presets can be set up once only; a second call is turned down with 1.
  EXPECT_EQ(module->SetupPresets(0, "AGAIN"), 1);

  TestPlugin chunks("chunks");
  // The preset layout differs between the two chunk modes, while the full state has the same
  // layout in both.
  for (uint32_t mode : {1u, 2u}) {
    auto chunked = Make(chunks, mode);
    EXPECT_EQ(chunked->presets->presetLayout, mode == 1 ? "CCUC" : "CUCC");
    EXPECT_EQ(chunked->presets->fullStateLayout, "CUCC");
    EXPECT_EQ(chunked->presets->typeId, "VST_PTYPE_TEST");
  }
}

TEST_F(VstPresetsTest, ChunksSurviveALiveFileAsBase64) {
  TestPlugin plugin("chunks");
  auto module = Make(plugin, VST_PRESETS_FULL_CHUNKS);
  module->SetParameter(0, 0.125f);
  module->SetParameter(2, 0.875f);
  module->StorePreset(STORE_INTO_SLOT, 0);
  ASSERT_NE(module->presets->Slot(0), nullptr);
  // That is 49 bytes: one letter and 4 x 3 floats of 4 bytes each.
  EXPECT_EQ(module->presets->Slot(0)->texts[0].size(), 1u + 4 * 12);  // 'B' and 4 programs of 3 floats
  // Changed after the preset was stored, so that the slot holds 0.125 and the live state 0.75. The
  // checks after loading can then tell which of the two was applied.
  module->SetParameter(0, 0.75f);
  auto state = module->SaveXMLState();
  ASSERT_TRUE(state);
  TiXmlPrinter printer;
  state->Accept(&printer);
  EXPECT_EQ(std::string(printer.CStr()).find("chunk"), std::string::npos);  // no raw bytes, only Base64 texts

  auto loaded = Make(plugin, VST_PRESETS_FULL_CHUNKS);
  ASSERT_EQ(loaded->LoadXMLState(*state), 0);
  EXPECT_FLOAT_EQ(loaded->GetParameter(0), 0.75f);  // the full state's chunk
  EXPECT_FLOAT_EQ(loaded->GetParameter(2), 0.875f);
  // The control port must follow the chunk as well. Ports sit one index above their parameters, so
  // port 1 shows parameter 0.
  EXPECT_FLOAT_EQ(loaded->controlPorts[1]->Value().AsFloat(), 0.75f);
  ASSERT_NE(loaded->presets->Slot(0), nullptr);
  EXPECT_EQ(loaded->presets->Slot(0)->texts[0], module->presets->Slot(0)->texts[0]);
}

TEST_F(VstPresetsTest, TheDecodedLengthWinsOverAForgedSize) {
  TestPlugin plugin("chunks");
  auto module = Make(plugin, VST_PRESETS_FULL_CHUNKS);
  module->StorePreset(STORE_INTO_SLOT, 0);
  auto state = module->SaveXMLState();
  // Every stored size claims a megabyte.
  std::function<void(TiXmlElement&)> forge = [&](TiXmlElement& element) {
    // The walk goes down the tree until it meets a preset or a full state, and does not descend
    // into those.
    for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
      if (std::string(child->Value()) == "preset" || std::string(child->Value()) == "full-state") {
        // In this mode the second pdata of such an element holds the chunk's size. Both pdata
        // elements must be there, as neither result is tested for null.
        TiXmlElement* size = child->FirstChildElement("pdata")->NextSiblingElement("pdata");
        size->SetAttribute("value", "1048576");
      } else {
        forge(*child);
      }
    }
  };
  forge(*state);
  auto loaded = Make(plugin, VST_PRESETS_FULL_CHUNKS);
  // Clears what building the module recorded, so that only the calls made by the load are examined
  // below.
  plugin.Reset();
  ASSERT_EQ(loaded->LoadXMLState(*state), 0);
  // Without this flag the test would also pass if no chunk were sent at all, since the check
  // inside the loop would never run.
  bool applied = false;
  for (const PluginCall& call : plugin.Calls()) {
    if (call.kind == CALL_DISPATCH && call.code == vst::effSetChunk) {
      EXPECT_EQ(call.value, 1 + 4 * 12);
      applied = true;
    }
  }
  EXPECT_TRUE(applied);
  // The copy has to carry the decoded 49 bytes too, not the claimed 1048576. It belongs to the
  // test until it is moved into DeletePreset.
  auto copy = loaded->CopyPreset(*loaded->presets->Slot(0));
  EXPECT_EQ(copy->texts[0].size(), 1u + 4 * 12u);
  loaded->DeletePreset(ZN_NONE, std::move(copy));
}

// A program number that cannot be read keeps the program where it is; the plug-in's chunk still loads.
TEST_F(VstPresetsTest, ABadStoredNumberLosesOnlyItsCell) {
  TestPlugin plugin("chunks");
  auto module = Make(plugin, VST_PRESETS_PARTIAL_CHUNKS);
  module->StorePreset(STORE_INTO_SLOT, 0);
  const PRESET_SLOT& stored = *module->presets->Slot(0);
  auto element = module->SerializePreset(0, stored);
  ASSERT_TRUE(element);
  // The text begins with a digit on purpose: a lenient conversion would stop at the letter and
  // accept 2, whereas the module has to reject the whole cell.
  element->FirstChildElement("pdata")->SetAttribute("value", "2a");
  ScopedLogs logs;
  auto read = module->UnserializePreset(0, *element);
  ASSERT_NE(read, nullptr);
  // Nothing has changed the program since the preset was stored, so the program that is kept
  // equals the stored one.
  EXPECT_EQ(read->cells[0], stored.cells[0]);
  EXPECT_EQ(read->texts[1], stored.texts[1]);
  // Two empty texts would satisfy the comparison above as well; this makes sure that a chunk was
  // really read.
  EXPECT_FALSE(read->texts[1].empty());
  EXPECT_TRUE(logs.Has(LOG_GENERAL, "UNREADABLE PRESET VALUE DROPPED"));
  EXPECT_TRUE(logs.Has(LOG_GENERAL, "cell 0: \"2a\")"));
  module->DeletePreset(ZN_NONE, std::move(read));
}

// A parameter is kept in percent: what the file says comes back the same after a load and a save, twice.
TEST_F(VstPresetsTest, ParametersInPercentComeBackAsTheFileHeldThem) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  const char* typed[] = {"33.3", "70.7", "12.5", "99.99", "0.1"};
  std::vector<std::string> expected;
  // Round 0 types the values into the saved state and loads it. Rounds 1 and 2 save again and
  // compare the text itself, so a value that drifts in its last digits, such as 33.3 coming back
  // as 33.299999, fails.
  for (int round = 0; round < 3; ++round) {
    auto state = module->SaveXMLState();
    TiXmlElement* pdata =
        state->FirstChildElement("module-state")->FirstChildElement("full-state")->FirstChildElement("pdata");
    std::vector<std::string> saved;
    size_t k = 0;
    // The saved values and the control ports are walked in step, one pdata for each port. The step
    // sits in the loop header so that a port skipped by continue still moves on to the next pdata.
    for (uint32_t i = 0; pdata && i < module->controlPorts.size(); ++i, pdata = pdata->NextSiblingElement()) {
      if (!module->controlPorts[i] || !module->controlPorts[i]->IsReal()) continue;
      if (round == 0) {
        pdata->SetAttribute("value", typed[k % std::size(typed)]);
        // Only real-valued ports get here, so the expected list lines up with the list saved in
        // later rounds, which skips the same ports.
        expected.push_back(typed[k % std::size(typed)]);
        ++k;
      } else {
        saved.push_back(pdata->Attribute("value"));
      }
    }
    if (round == 0) {
      ASSERT_FALSE(expected.empty());
    } else {
      EXPECT_EQ(saved, expected) << "round " << round;
    }
    // This load carries the values into the next round, so it has to come after the comparison.
    ASSERT_EQ(module->LoadXMLState(*state), 0);
  }
}

TEST_F(VstPresetsTest, RecallOrderDependsOnTheMode) {
  TestPlugin plugin("chunks");
  for (uint32_t mode : {1u, 2u}) {
    auto module = Make(plugin, mode);
    // The plug-in and the program port are both put on program 2, because the test bypasses the
    // blocks that would otherwise bring them into line.
    module->Dispatch(vst::effSetProgram, 0, 2);
    module->ProgramPort().SetValue(ControlValue::FromUInt(2));
    module->StorePreset(STORE_INTO_SLOT, 5);
    module->StorePreset(STORE_INTO_SLOT, 6);
    // The later event is declared first because the earlier one points to it: the list runs from
    // frame 10 (slot 5) to frame 30 (slot 6).
    CPORT_EVENT later{30, ControlValue::FromUInt(6), nullptr};
    CPORT_EVENT first{10, ControlValue::FromUInt(5), &later};
    module->presets->events = &first;
    plugin.Reset();
    module->ProcessPresetEvents(0);
    // The events live on this function's stack, so the port must let go of them before they go out
    // of scope.
    module->presets->events = nullptr;
    // Only the block's last recall is made.
    if (mode == 1) {
      // A program chunk loads into the current program, so the program has to be selected before
      // the chunk is sent.
      EXPECT_THAT(Script(plugin), ElementsAre("program 2", "program chunk"));
    } else {
      // A bank chunk replaces all programs and may bring a current program of its own, so here the
      // stored program is selected afterwards.
      EXPECT_THAT(Script(plugin), ElementsAre("bank chunk", "program 2"));
    }
    // Both slots hold program 2, so the script shows only that a single recall was made; the
    // port's value shows that it was slot 6.
    EXPECT_EQ(module->presets->Value().AsUInt(), 6u);
  }
}

TEST_F(VstPresetsTest, SplitBlocksRecallBetweenSubBlocksAndDeleteMarkedPresets) {
  TestPlugin plugin("chunks");
  auto module = plugin.MakeModule(host.callback, master, 2);  // sub-blocks of 64
  ASSERT_EQ(module->SetupPresets(VST_PRESETS_FULL_CHUNKS, "TEST"), 0);
  for (uint32_t slot : {5u, 6u, 7u}) {
    // Each slot gets a program of its own, slot 5 program 1, slot 6 program 2 and slot 7 program
    // 3, so the script reveals which slot was recalled.
    module->Dispatch(vst::effSetProgram, 0, slot - 4);
    module->ProgramPort().SetValue(ControlValue::FromUInt(slot - 4));
    module->StorePreset(STORE_INTO_SLOT, slot);
  }
  // The mark alone leaves the preset in its slot; it is removed when the recall event reaches it
  // in the block.
  module->presets->Slot(7)->kind.fetch_or(PRESET_DELETION_REQUESTED);
  BlockRig rig(*module, 48000, 256);
  module->LateBind();
  // Frames 10 and 40 both fall into the first sub-block, frames 0 to 63, while frame 70 falls into
  // the second, frames 64 to 127.
  rig.Post(*module->presets, 10, ControlValue::FromUInt(5));
  rig.Post(*module->presets, 40, ControlValue::FromUInt(6));  // supersedes slot 5 in the same sub-block
  rig.Post(*module->presets, 70, ControlValue::FromUInt(7));  // marked: deleted, not recalled
  plugin.Reset();
  ASSERT_EQ(rig.Step(), 0);
  // Program 2 belongs to slot 6. A recall of slot 5 would have shown program 1, and one of slot 7
  // program 3.
  EXPECT_THAT(Script(plugin), ElementsAre("bank chunk", "program 2"));
  EXPECT_EQ(module->presets->Slot(7), nullptr);
  module->FreeRetiredPresets();
  // The event for the deleted slot 7 came last but does not become the port's value.
  EXPECT_EQ(module->presets->Value().AsUInt(), 6u);
}

TEST_F(VstPresetsTest, AProgramThePlugInLacksIsNotSent) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  auto state = module->SaveXMLState();
  auto loaded = Make(plugin, VST_PRESETS_PARAMETERS);
  // The plug-in has programs 0 to 3, so 40 lies far past its last one.
  loaded->ProgramPort().SetValue(ControlValue::FromUInt(40));
  plugin.Reset();
  ASSERT_EQ(loaded->LoadXMLState(*state), 0);
  for (const std::string& line : Script(plugin)) EXPECT_NE(line, "program 40");
}

// Bank and program files.

struct FileForm {
  // Selects the test plug-in, and with it the form of the file: recorder writes its parameters one
  // by one, chunks writes a single block of data.
  const char* plugin;
  const char* file;
  bool bank;
  const char* magic;
};

TEST_F(VstPresetsTest, AllFourFileFormsRoundTrip) {
  for (const FileForm& form :
       {FileForm{"recorder", "params.fxb", true, "FxBk"}, FileForm{"recorder", "params.fxp", false, "FxCk"},
        FileForm{"chunks", "chunk.fxb", true, "FBCh"}, FileForm{"chunks", "chunk.fxp", false, "FPCh"}}) {
    SCOPED_TRACE(form.file);
    TestPlugin plugin(form.plugin);
    auto module = Make(plugin, VST_PRESETS_PARAMETERS);
    // Not program 0, so that an importer which merely fell back to the first program would be
    // noticed.
    module->Dispatch(vst::effSetProgram, 0, 1);
    module->SetParameter(0, 0.25f);
    module->SetParameter(1, 0.625f);
    const auto path = Temporary(form.file);
    ASSERT_EQ(form.bank ? module->ExportFXB(path.string()) : module->ExportFXP(path.string()), 0);
    const auto bytes = Read(path);
    // Guards the fixed offsets read below. The shortest of the four files, the program with 3
    // parameters, has 68 bytes.
    ASSERT_GE(bytes.size(), 60u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), form.magic);
    // The size field leaves out the first magic and itself, 8 bytes together: a file of 68 bytes
    // states 60.
    EXPECT_EQ(BigEndian(bytes, 4), bytes.size() - 8);

    module->SetParameter(0, 0.9f);
    module->SetParameter(1, 0.1f);
    // A bank has to bring its current program back, so the plug-in is moved away from it first. A
    // program file loads into whichever program is current, so there the plug-in stays on 1.
    if (form.bank) module->Dispatch(vst::effSetProgram, 0, 3);
    ASSERT_EQ(form.bank ? module->ImportFXB(path.string()) : module->ImportFXP(path.string()), 0);
    EXPECT_EQ(module->Dispatch(vst::effGetProgram), 1);
    EXPECT_FLOAT_EQ(module->GetParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(module->GetParameter(1), 0.625f);
  }
}

TEST_F(VstPresetsTest, ExportedFilesHaveThePublishedLayout) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  const auto bank = Temporary("layout.fxb");
  ASSERT_EQ(module->ExportFXB(bank.string()), 0);
  const auto bytes = Read(bank);
  // 4 programs of 3 parameters: 156 + 4 x (56 + 12).
  ASSERT_EQ(bytes.size(), 428u);
  EXPECT_EQ(BigEndian(bytes, 4), 420u);
  EXPECT_EQ(BigEndian(bytes, 12), 2u);
  EXPECT_EQ(BigEndian(bytes, 16), 0x4B440001u);
  EXPECT_EQ(BigEndian(bytes, 24), 4u);
  // Each program record takes 56 + 12 = 68 bytes, so the fourth starts at 156 + 204 = 360.
  const size_t fourth = 156 + 3 * 68;
  EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(fourth) + 8,
                        bytes.begin() + static_cast<long>(fourth) + 12),
            "FxCk");
  EXPECT_EQ(BigEndian(bytes, fourth + 12), 2u);  // a program inside a bank
  // The unnamed fourth program is named from 0.
  EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[fourth + 28]), "Program #3");

  // Longer than the name field of 28 bytes, so the export has to cut it to 27 characters and a
  // terminating zero.
  std::string long_name(30, 'x');
  module->Dispatch(vst::effSetProgramName, 0, 0, long_name.data());
  const auto program = Temporary("layout.fxp");
  ASSERT_EQ(module->ExportFXP(program.string()), 0);
  const auto one = Read(program);
  ASSERT_EQ(one.size(), 68u);
  EXPECT_EQ(BigEndian(one, 12), 1u);
  // The string is read up to its first zero, so the length of 27 also proves that byte 55, the
  // last of the name field, is the terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&one[28])), std::string(27, 'x'));
}

// The published layouts, field by field: big-endian integers and floats, the magics as bytes.
class PublishedLayout {
 public:
  // Takes exactly four characters; the terminating zero of the literal is not written.
  void Magic(const char* magic) { bytes.insert(bytes.end(), magic, magic + 4); }
  void U32(uint32_t value) {
    // The shift is signed so that the loop can end below 0. The highest byte comes first:
    // 0x4B440001 becomes 4B 44 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
  // The bit pattern is stored, not a converted number: 0.5 becomes 3F 00 00 00.
  void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
  void Name(std::string_view name) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    // Fills the field up to 28 bytes, so "Dark" is followed by 24 zeros. The name must not be
    // longer than 28, as the unsigned subtraction would wrap round.
    bytes.insert(bytes.end(), 28 - name.size(), 0);
  }
  void Zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
  std::vector<uint8_t> bytes;
};

TEST_F(VstPresetsTest, EveryFieldOfBothParameterFormsIsWrittenAsPublished) {
  TestPlugin plugin("recorder");  // id 0x4B440001, version 2, 4 programs of 3 parameters
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  module->Dispatch(vst::effSetProgram, 0, 1);
  // One odd value in program 1 and another in program 2, at different positions, so that swapped
  // programs or parameters show up in the bytes.
  module->SetParameter(1, 0.75f);
  module->Dispatch(vst::effSetProgram, 0, 2);
  module->SetParameter(2, 0.125f);
  const auto bank = Temporary("fields.fxb");
  ASSERT_EQ(module->ExportFXB(bank.string()), 0);

  PublishedLayout expected;
  expected.Magic("CcnK");
  // 148 + 4 x 68 = 420, the file's 428 bytes less the first 8.
  expected.U32(148 + 4 * (56 + 4 * 3));
  expected.Magic("FxBk");
  expected.U32(2);
  expected.U32(0x4B440001);
  expected.U32(2);
  expected.U32(4);
  expected.U32(2);  // the current program
  // Eight fields of 4 bytes precede these zeros, and together they fill the header of 156 bytes.
  expected.Zeros(124);
  const char* const names[] = {"Init", "Bright", "Dark", "Program #3"};
  for (int p = 0; p < 4; ++p) {
    expected.Magic("CcnK");
    expected.U32(48 + 4 * 3);
    expected.Magic("FxCk");
    expected.U32(2);
    expected.U32(0x4B440001);
    expected.U32(2);
    expected.U32(3);
    expected.Name(names[p]);
    expected.F32(0.5f);
    expected.F32(p == 1 ? 0.75f : 0.5f);
    expected.F32(p == 2 ? 0.125f : 0.5f);
  }
  EXPECT_EQ(Read(bank), expected.bytes);
  // The bank holds the values of all four programs, yet the plug-in must be on the program it had
  // before the export.
  EXPECT_EQ(module->Dispatch(vst::effGetProgram), 2);

  const auto program = Temporary("fields.fxp");
  ASSERT_EQ(module->ExportFXP(program.string()), 0);
  PublishedLayout one;
  one.Magic("CcnK");
  one.U32(48 + 4 * 3);
  one.Magic("FxCk");
  // A program file of its own carries version 1, while the same record inside a bank carries 2.
  one.U32(1);
  one.U32(0x4B440001);
  one.U32(2);
  one.U32(3);
  one.Name("Dark");
  for (float value : {0.5f, 0.5f, 0.125f}) one.F32(value);
  EXPECT_EQ(Read(program), one.bytes);
}

TEST_F(VstPresetsTest, BothChunkFormsCarryTheChunkAfterItsSize) {
  TestPlugin plugin("chunks");  // its chunks: a form letter and the values, 1 + 4 x 3 x 4 for the bank
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  module->Dispatch(vst::effSetProgram, 0, 3);
  struct Form {
    const char* file;
    bool bank;
    // The length of the header, which is also the offset of the chunk's size field; the chunk
    // itself starts 4 bytes later.
    size_t header;
    const char* magic;
    uint32_t version;
    uint32_t chunk;
    uint32_t byte_size;
  };
  // For the bank 148 + 4 + 49 = 201 in a file of 156 + 4 + 49 = 209 bytes; for the program 48 + 4
  // + 13 = 65 in a file of 73. The stated size is in both cases 8 less than the file.
  for (const Form& form : {Form{"chunk.fxb", true, 156, "FBCh", 2, 1 + 4 * 3 * 4, 148 + 4 + 49},
                           Form{"chunk.fxp", false, 56, "FPCh", 1, 1 + 3 * 4, 48 + 4 + 13}}) {
    SCOPED_TRACE(form.file);
    const auto path = Temporary(form.file);
    ASSERT_EQ(form.bank ? module->ExportFXB(path.string()) : module->ExportFXP(path.string()), 0);
    const auto bytes = Read(path);
    ASSERT_EQ(bytes.size(), form.header + 4 + form.chunk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
    EXPECT_EQ(BigEndian(bytes, 4), form.byte_size);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), form.magic);
    EXPECT_EQ(BigEndian(bytes, 12), form.version);
    EXPECT_EQ(BigEndian(bytes, 16), 0x4B440003u);
    EXPECT_EQ(BigEndian(bytes, 20), 2u);
    if (form.bank) {
      EXPECT_EQ(BigEndian(bytes, 24), 4u);
      EXPECT_EQ(BigEndian(bytes, 28), 3u);
      EXPECT_TRUE(std::all_of(bytes.begin() + 32, bytes.begin() + 156, [](uint8_t b) { return b == 0; }));
    } else {
      // At this offset a bank states its number of programs, but a program file its number of
      // parameters.
      EXPECT_EQ(BigEndian(bytes, 24), 3u);
      EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[28]), "Program #3");
    }
    EXPECT_EQ(BigEndian(bytes, form.header), form.chunk);
    // The first byte of the chunk is the plug-in's form letter, which shows that a bank file took
    // the bank's chunk and a program file the program's.
    EXPECT_EQ(bytes[form.header + 4], form.bank ? 'B' : 'P');
  }
}

TEST_F(VstPresetsTest, ABanksVersionDecidesWhichProgramIsCurrentAfterwards) {
  struct Case {
    const char* what;
    uint32_t version;
    uint32_t plugin_version;
    int32_t current;
    intptr_t program_after;
  };
  // The plug-in is on program 3 when the bank comes in.
  const Case cases[] = {
      {"version 2 selects its program", 2, 2, 1, 1},
      {"version 1 keeps the plug-in's", 1, 2, 1, 3},
      {"an older plug-in version is accepted", 2, 1, 0, 0},
      {"a program the plug-in lacks is not selected", 2, 2, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPlugin plugin("recorder");
    auto module = Make(plugin, VST_PRESETS_PARAMETERS);
    const auto path = Temporary("current.fxb");
    ASSERT_EQ(module->ExportFXB(path.string()), 0);
    auto bytes = Read(path);
    // The three patches hit the file's version at 12, the plug-in's version at 20 and the current
    // program at 28; everything else stays as exported.
    PutBigEndian(bytes, 12, c.version);
    PutBigEndian(bytes, 20, c.plugin_version);
    PutBigEndian(bytes, 28, static_cast<uint32_t>(c.current));
    Write(path, bytes);
    module->Dispatch(vst::effSetProgram, 0, 3);
    // The import succeeds in every case, even with program 9 of a plug-in that has 4: the values
    // are taken and only the selection is left out.
    ASSERT_EQ(module->ImportFXB(path.string()), 0);
    EXPECT_EQ(module->Dispatch(vst::effGetProgram), c.program_after);
  }

  // A bank of the bare header with no program imports nothing and selects its current program.
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  PublishedLayout empty;
  empty.Magic("CcnK");
  empty.U32(148);
  empty.Magic("FxBk");
  empty.U32(2);
  empty.U32(0x4B440001);
  empty.U32(2);
  empty.U32(0);
  empty.U32(1);
  empty.Zeros(124);
  const auto path = Temporary("empty.fxb");
  Write(path, empty.bytes);
  module->Dispatch(vst::effSetProgram, 0, 2);
  plugin.Reset();
  ASSERT_EQ(module->ImportFXB(path.string()), 0);
  // Exactly one call: no parameter and no name is sent, and the program is selected although the
  // bank brings none.
  EXPECT_THAT(Script(plugin), ElementsAre("program 1"));
}

// With the event sequencer in between, as in a running patch: after an import the plug-in stays on the
// program the file gave it (a version-2 bank's, or its own for a program file), and the program port agrees,
// so that the next blocks do not send the old program again.
TEST_F(VstPresetsTest, AfterAnImportTheNextBlocksKeepTheFilesProgram) {
  const struct {
    const char* what;
    bool bank;
    uint32_t version;
    uint32_t after;
  } cases[] = {
      {"a version-2 bank", true, 2, 2}, {"a version-1 bank", true, 1, 1}, {"a program file", false, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SequencerRig sequencer(64);
    TestPlugin plugin("recorder");
    auto module = plugin.MakeModule(sequencer.core, sequencer.master, VST_RATE_FRAME);
    ASSERT_EQ(module->SetupPresets(VST_PRESETS_PARAMETERS, "TEST"), 0);
    const auto path = Temporary(c.bank ? "program.fxb" : "program.fxp");
    // Exported while on program 2, which differs from the program 1 chosen below, so the outcome
    // shows whether the file or the plug-in decided.
    module->Dispatch(vst::effSetProgram, 0, 2);
    ASSERT_EQ(c.bank ? module->ExportFXB(path.string()) : module->ExportFXP(path.string()), 0);
    auto bytes = Read(path);
    if (c.bank) PutBigEndian(bytes, 12, c.version);
    Write(path, bytes);
    // On program 1, chosen through the port (in the curve domain, shown from 1) as a panel does.
    BlockRig connection(*module, 48000, 64);
    module->LateBind();
    sequencer.Run();
    // The port's curve counts from 1, so the posted 2 means program 1.
    module->ProgramPort().Post(kPostNow, ControlValue::FromUInt(2));
    // One block as the sequencer runs it: the ports must receive their events before the module
    // processes, and both happen between the block's begin and end.
    const auto block = [&] {
      sequencer.BeginBlock();
      for (const auto& port : module->controlPorts) sequencer.Deliver(*port);
      ASSERT_EQ(module->Process(sequencer.token), 0);
      sequencer.EndBlock();
    };
    block();
    // Makes sure that the port has really taken program 1 before the import; otherwise there would
    // be no old program that could be sent again.
    ASSERT_EQ(module->CurrentProgram(), 1u);
    ASSERT_EQ(c.bank ? module->ImportFXB(path.string()) : module->ImportFXP(path.string()), 0);
    module->GetProgramName();
    // Several blocks, because a port left on the old program would send it to the plug-in only
    // while processing.
    for (int i = 0; i < 3; ++i) block();
    // The plug-in and the port are asked separately, since either could be right while the other
    // still holds the old program.
    EXPECT_EQ(module->Dispatch(vst::effGetProgram), static_cast<intptr_t>(c.after));
    EXPECT_EQ(module->CurrentProgram(), c.after);
    // The text counts from 1 as well: program 2 reads "3 Dark".
    EXPECT_EQ(module->ProgramPort().Text(module->ProgramPort().Value()),
              std::to_string(c.after + 1) + " " + module->ProgramNameAt(c.after));
    // The first and the last control port are left out; those between them mirror the parameters,
    // port i showing parameter i - 1.
    for (uint32_t i = 1; i < module->controlPorts.size() - 1; ++i)
      EXPECT_EQ(module->controlPorts[i]->Value().AsFloat(), module->GetParameter(static_cast<int32_t>(i - 1)))
          << i;
  }
}

TEST_F(VstPresetsTest, CutOffAndForgedFilesChangeNothing) {
  struct Forgery {
    const char* plugin;
    bool bank;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* what;
  };
  // Each change spoils one thing in a valid export. Records start at 156 and take 68 bytes, so 156
  // + 68 + 30 = 254 ends inside the second program, and 156 + 68 + 8 hits that program's form. In
  // the chunk files the size field sits at 156 or 56, so cutting at 158 leaves half of it.
  const std::vector<Forgery> forgeries = {
      {"recorder", true, [](auto& b) { b.resize(100); }, "shorter than the header"},
      {"recorder", true, [](auto& b) { b.resize(156 + 68 + 30); }, "ends inside a program"},
      {"recorder", true, [](auto& b) { b[0] = 'X'; }, "no chunk magic"},
      {"recorder", true, [](auto& b) { PutBigEndian(b, 16, 0x12345678); }, "another plug-in"},
      {"recorder", true, [](auto& b) { PutBigEndian(b, 20, 3); }, "a newer plug-in version"},
      {"recorder", true, [](auto& b) { PutBigEndian(b, 12, 0); }, "version 0"},
      {"recorder", true, [](auto& b) { b[8] = 'Q'; }, "unknown form"},
      {"recorder", true, [](auto& b) { b[156 + 68 + 8] = 'Q'; }, "a bad program record"},
      {"recorder", true, [](auto& b) { PutBigEndian(b, 156 + 24, 1000); }, "a program claiming 1000 values"},
      {"recorder", false, [](auto& b) { b.resize(60); }, "values cut off"},
      {"chunks", true, [](auto& b) { b.resize(158); }, "chunk size cut off"},
      {"chunks", true, [](auto& b) { PutBigEndian(b, 156, 5000); }, "chunk larger than the data"},
      {"chunks", false, [](auto& b) { PutBigEndian(b, 56, 0); }, "empty chunk"},
  };
  for (const Forgery& forgery : forgeries) {
    SCOPED_TRACE(forgery.what);
    TestPlugin plugin(forgery.plugin);
    auto module = Make(plugin, VST_PRESETS_PARAMETERS);
    const auto path = Temporary(forgery.bank ? "forged.fxb" : "forged.fxp");
    ASSERT_EQ(forgery.bank ? module->ExportFXB(path.string()) : module->ExportFXP(path.string()), 0);
    auto bytes = Read(path);
    forgery.change(bytes);
    Write(path, bytes);
    // The export has made calls of its own; from here on only those of the import are recorded.
    plugin.Reset();
    EXPECT_EQ(forgery.bank ? module->ImportFXB(path.string()) : module->ImportFXP(path.string()), 1);
    // Nothing at all may arrive, not even the first program of a bank whose second one is bad. The
    // file therefore has to be checked to its end before anything is sent.
    EXPECT_THAT(Script(plugin), ElementsAre());
  }
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  EXPECT_EQ(module->ImportFXB(Temporary("absent.fxb").string()), 1);
}

// Names that are not files: a folder, a named pipe that nothing writes to (reading it would wait for ever)
// and a device that never ends. Each is refused at once, and the plug-in hears nothing.
TEST_F(VstPresetsTest, ANameThatIsNoFileIsRefusedAtOnce) {
  const auto folder = Temporary("folder.fxb");
  std::filesystem::create_directories(folder);
  const auto pipe = Temporary("pipe.fxp");
  // Creating a pipe or a link fails if the name is already taken, so anything left there is
  // removed first.
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const auto device = Temporary("zero.fxb");
  std::filesystem::remove(device);
  std::filesystem::create_symlink("/dev/zero", device);
  for (const auto& path : {folder, pipe, device}) {
    SCOPED_TRACE(path.filename().string());
    TestPlugin plugin("recorder");
    auto module = Make(plugin, VST_PRESETS_PARAMETERS);
    plugin.Reset();
    const bool bank = path.extension() == ".fxb";
    // Runs on a thread of its own so that an import which never returns becomes a failed
    // expectation instead of a stuck test. It uses the module and the path by reference, so it
    // must end before they do.
    auto import = std::async(std::launch::async, [&] {
      return bank ? module->ImportFXB(path.string()) : module->ImportFXP(path.string());
    });
    const bool returned = import.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned);
    // A reader still waiting on the pipe is let go by a writer that closes at once.
    if (!returned && path == pipe) std::ofstream{pipe};
    // Waits for the import to end, however long that takes, so the plug-in's calls are read only
    // once the other thread has finished.
    EXPECT_EQ(import.get(), 1);
    EXPECT_THAT(Script(plugin), ElementsAre());
  }
}

TEST_F(VstPresetsTest, ABankWithMoreParametersKeepsEveryProgram) {
  TestPlugin plugin("recorder");
  auto module = Make(plugin, VST_PRESETS_PARAMETERS);
  const auto path = Temporary("wide.fxb");
  ASSERT_EQ(module->ExportFXB(path.string()), 0);
  // Rebuild the bank with 5 values a program, the plug-in having 3.
  auto bytes = Read(path);
  // The bank's header is taken over as it is, including its count of 4 programs.
  std::vector<uint8_t> wide(bytes.begin(), bytes.begin() + 156);
  for (int p = 0; p < 4; ++p) {
    const size_t at = 156 + static_cast<size_t>(p) * 68;
    std::vector<uint8_t> record(bytes.begin() + static_cast<long>(at),
                                bytes.begin() + static_cast<long>(at) + 56);
    // The record's own fields have to match its new length: 5 values, and a size of 48 + 5 x 4 =
    // 68.
    PutBigEndian(record, 24, 5);
    PutBigEndian(record, 4, 48 + 20);
    for (int i = 0; i < 5; ++i) {
      // Every value differs from the others: program 1 holds 0.20, 0.21, 0.22, 0.23 and 0.24.
      const float value = 0.1f * static_cast<float>(p + 1) + 0.01f * static_cast<float>(i);
      record.resize(record.size() + 4);
      PutBigEndian(record, record.size() - 4, std::bit_cast<uint32_t>(value));
    }
    wide.insert(wide.end(), record.begin(), record.end());
  }
  Write(path, wide);
  ASSERT_EQ(module->ImportFXB(path.string()), 0);
  for (int p = 0; p < 4; ++p) {
    module->Dispatch(vst::effSetProgram, 0, p);
    EXPECT_FLOAT_EQ(module->GetParameter(0), 0.1f * static_cast<float>(p + 1)) << p;
    // Parameter 2 is the last one the plug-in has, so the file's two extra values are dropped. An
    // importer that stepped on by 3 values instead of 5 would look for the next program 8 bytes
    // too early.
    EXPECT_FLOAT_EQ(module->GetParameter(2), 0.1f * static_cast<float>(p + 1) + 0.02f) << p;
  }
}

}  // namespace
}  // namespace kd::test
