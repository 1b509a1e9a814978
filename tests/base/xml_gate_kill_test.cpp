// A save killed at any moment leaves the old file or the new one, never a mixture or a stump, and what it
// left beside the file goes with the next save. The live file, the live-set and the configuration are saved
// through the gate, the plug-in banks straight through the file replacement beneath it, so this one writer
// stands for all of them.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "base/xml_gate.h"

namespace fs = std::filesystem;

namespace {

// A live-file sized document (about a megabyte) whose every element carries the generation.
std::string BuildDocument(TXMLGate& gate, uint32_t generation) {
  TiXmlElement* root = gate.CreateDocument("KD-live-document", 1);
  TXMLGate::SetUIntAttr(root, "generation", generation);
  for (uint32_t i = 0; i < 12000; ++i) {
    TiXmlElement* module = TXMLGate::NewElement(root, "module");
    TXMLGate::SetUIntAttr(module, "index", i);
    TXMLGate::SetUIntAttr(module, "generation", generation);
    TXMLGate::SetStringAttr(module, "name", "Module " + std::to_string(i * 7 + generation));
    TXMLGate::SetDoubleAttr(module, "level", i * 0.25 + generation);
  }
  return gate.ToText();
}

// The files in the folder besides the file itself.
int FilesBeside(const fs::path& folder, const fs::path& path) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.path() != path;
  return count;
}

std::string ReadBack(const fs::path& path) {
  TXMLGate gate;
  if (gate.LoadFile(path) != 0) return "unreadable: " + gate.LastError();
  return gate.ToText();
}

TEST(XmlGateKilledSave, LeavesTheOldFileOrTheNew) {
  std::string folder_name = (fs::temp_directory_path() / "kd-killed-save-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder_name.data()), nullptr);
  const fs::path folder = folder_name;
  const fs::path path = folder / "set.kdl";

  TXMLGate gate;
  std::string texts[2] = {BuildDocument(gate, 0), BuildDocument(gate, 1)};
  ASSERT_NE(texts[0], texts[1]);
  BuildDocument(gate, 0);
  ASSERT_EQ(gate.SaveFile(path), 0) << gate.LastError();

  // How long one save takes here: the kills fall anywhere from before it starts to after it ends.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(gate.SaveFile(path), 0);
  const auto save_time = std::chrono::steady_clock::now() - started;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(save_time * 2).count() + 1;

  std::mt19937 random(20261229);
  uint32_t current = 0;
  int finished = 0, interrupted = 0, left_beside = 0;
  for (int round = 0; round < 100; ++round) {
    const uint32_t next = 1 - current;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TXMLGate writer;
      BuildDocument(writer, next);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      _exit(writer.SaveFile(path) == 0 ? 0 : 1);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
      ++finished;
    } else {
      ++interrupted;
    }

    const std::string found = ReadBack(path);
    if (found == texts[next]) {
      current = next;
    } else {
      ASSERT_EQ(found, texts[current]) << "round " << round << ": neither the old file nor the new";
    }
    // A finished save is in place.
    if (WIFEXITED(status)) {
      ASSERT_EQ(current, next) << "round " << round;
    }
    // At most the one file of the save just killed stays beside: the earlier ones went with this save.
    const int beside = FilesBeside(folder, path);
    ASSERT_LE(beside, 1) << "round " << round;
    left_beside += beside;
  }
  ASSERT_EQ(gate.SaveFile(path), 0) << gate.LastError();
  EXPECT_EQ(FilesBeside(folder, path), 0) << "the next save removes what a killed one left";
  RecordProperty("finished", finished);
  RecordProperty("interrupted", interrupted);
  RecordProperty("left_beside", left_beside);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
