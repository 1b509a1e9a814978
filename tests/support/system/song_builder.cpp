/*
 * Builds a song document as XML text, piece by piece, for tests to write to disk. The setters
 * return the builder, so calls chain; they either replace a single value or append a ready-made
 * element to a list. Nothing is put together until Text() lays the pieces out in the document's
 * fixed order, so setters of different kinds may be called in any order, while repeated elements
 * keep the order of their calls. Write() saves that text.
 */
#include "support/system/song_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

#include "base/base64.h"

namespace kd::test {
namespace {

// The width of the connection strings in the patch, one character per channel.
constexpr size_t kChannels = 32;

// Brings a channel string to exactly kChannels characters: "11" becomes "11" and thirty zeros, an
// empty one all zeros, and characters past the 32nd are cut off.
std::string Channels(std::string channels) {
  channels.resize(kChannels, '0');
  return channels;
}

// A failed encoding marks the test as failed without stopping it; the caller still gets whatever
// was encoded.
std::string Base64(const std::string& text) {
  std::string encoded;
  EXPECT_EQ(Base64EncodeText(text, encoded), 0);
  return encoded;
}

}  // namespace

SongBuilder::SongBuilder(std::string title) : title_(std::move(title)) {}

SongBuilder& SongBuilder::Master(std::string cname) {
  master_ = std::move(cname);
  return *this;
}

// Kept as given; the padding to full width happens in Text().
SongBuilder& SongBuilder::Inputs(std::string channels) {
  inputs_ = std::move(channels);
  return *this;
}

SongBuilder& SongBuilder::Outputs(std::string channels) {
  outputs_ = std::move(channels);
  return *this;
}

// The name and wrapper go into the attributes unescaped, so they must already be valid there,
// without a bare quote or ampersand.
SongBuilder& SongBuilder::Module(int uid, const ModuleKind& kind, std::string name, int x, int y,
                                 const std::string& wrapper) {
  std::ostringstream module;
  module << "<module uid=\"" << uid << "\" type=\"" << kind.type << "\" cname=\"" << kind.cname
         << "\" uname=\"" << name << "\" cuid=\"" << kind.cuid << "\" iports=\"" << kind.iports
         << "\" oports=\"" << kind.oports << "\" cports=\"" << kind.cports << "\" nports=\"" << kind.nports
         << "\" wrapper=\"" << wrapper << "\" version_hi=\"0\" version_lo=\"0\" "
         << "exec_weight=\"0\" pmode=\"0\" x=\"" << x << "\" y=\"" << y << "\" />";
  modules_.push_back(module.str());
  return *this;
}

// The uids are not checked against the modules added, so a link may be made before its modules.
SongBuilder& SongBuilder::Link(int src_uid, int spin, int dest_uid, int dpin) {
  links_.push_back("<patch-link src_uid=\"" + std::to_string(src_uid) + "\" spin=\"" + std::to_string(spin) +
                   "\" dest_uid=\"" + std::to_string(dest_uid) + "\" dpin=\"" + std::to_string(dpin) +
                   "\" />");
  return *this;
}

SongBuilder& SongBuilder::Timecode(int format, double offset) {
  std::ostringstream timecode;
  // A stream's default of six significant digits would turn an offset of 86399.96 into 86400;
  // fifteen keep the fraction.
  timecode << std::setprecision(15) << "<timecode format=\"" << format << "\" offset=\"" << offset << "\" />";
  timecode_ = timecode.str();
  return *this;
}

SongBuilder& SongBuilder::Grid(int width, int height, std::string screens) {
  width_ = width;
  height_ = height;
  screens_ = std::move(screens);
  // A grid without panels still has its monitor written.
  grid_ = true;
  return *this;
}

// A panel alone also brings in the monitor element, with the size and screens the builder holds if
// Grid() was not called.
SongBuilder& SongBuilder::Panel(std::string uid, int screen, int x, int y) {
  panels_.push_back({std::move(uid), screen, x, y});
  grid_ = true;
  return *this;
}

// The contents are placed between the tags as they stand, so they may be markup but must be well
// formed.
SongBuilder& SongBuilder::State(int uid, std::string contents) {
  states_.push_back("<module-config uid=\"" + std::to_string(uid) + "\">" + contents + "</module-config>");
  return *this;
}

SongBuilder& SongBuilder::Section(std::string xml) {
  sections_.push_back(std::move(xml));
  return *this;
}

// Changes nothing in the builder, so it can be called again after more pieces are added.
std::string SongBuilder::Text() const {
  std::ostringstream file;
  file << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<KDL-document version=\"1\">\n"
       << "    <file-info>\n"
       << "        <title base64=\"" << Base64(title_) << "\" />\n"
       << "        <author base64=\"" << Base64("Korvanda") << "\" />\n"
       << "        <creation date=\"2026-12-30\" />\n"
       << "        <comments base64=\"\" />\n"
       << "    </file-info>\n"
       << "    <patch>\n"
       << "        <connections inputs=\"" << Channels(inputs_) << "\" in_offset=\"0\" outputs=\""
       << Channels(outputs_) << "\" out_offset=\"0\" />\n"
       << "        <module-list>\n"
       << "            <module type=\"MASTER\" cname=\"" << master_ << "\" />\n";
  for (const std::string& module : modules_) file << "            " << module << "\n";
  file << "        </module-list>\n        <patch-links>\n";
  for (const std::string& link : links_) file << "            " << link << "\n";
  file << "        </patch-links>\n        <clock-links masterclk=\"0\" />\n    </patch>\n";
  // Without a data section the program shows no panel at all, not even the master's: it is written only
  // when the song has something in it.
  if (!timecode_.empty() || grid_ || !states_.empty() || !sections_.empty()) {
    file << "    <KD-data-section>\n";
    if (!timecode_.empty()) file << "        " << timecode_ << "\n";
    if (grid_) {
      file << "        <monitors count=\"1\">\n"
           << "            <monitor width=\"" << width_ << "\" height=\"" << height_ << "\" screens=\""
           << screens_ << "\" active=\"0\">\n";
      // Every panel goes into the one monitor; its screen number tells them apart there.
      for (const Placed& panel : panels_) {
        file << "                <module-gui uid=\"" << panel.uid << "\" screen=\"" << panel.screen
             << "\" x=\"" << panel.x << "\" y=\"" << panel.y << "\" />\n";
      }
      file << "            </monitor>\n        </monitors>\n";
    }
    if (!states_.empty()) {
      file << "        <module-configs>\n";
      for (const std::string& state : states_) file << "            " << state << "\n";
      file << "        </module-configs>\n";
    }
    for (const std::string& section : sections_) file << "        " << section << "\n";
    file << "        <control-focus uid=\"none\" />\n    </KD-data-section>\n";
  }
  file << "</KDL-document>\n";
  return file.str();
}

// Replaces an existing file but creates no folder: a file that cannot be opened fails the test,
// which still runs on.
void SongBuilder::Write(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << Text();
  EXPECT_TRUE(out.good()) << "could not write " << file;
}

}  // namespace kd::test
