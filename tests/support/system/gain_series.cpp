#include "support/system/gain_series.h"

#include <sstream>

namespace kd::test {

std::string GainSeries(int gains) {
  std::ostringstream modules, links;
  modules
      << "<module type=\"MASTER\" cname=\"MASTMUSE\" />"
      << "<module uid=\"10\" type=\"INTERNAL\" cname=\"SINTESTGEN1\" uname=\"Tone\" cuid=\"0\" iports=\"0\" "
         "oports=\"1\" cports=\"2\" nports=\"0\" wrapper=\"\" version_hi=\"0\" version_lo=\"0\" "
         "exec_weight=\"0\" pmode=\"0\" x=\"20\" y=\"20\" />";
  for (int i = 0; i < gains; ++i) {
    const int uid = 11 + i;
    modules
        << "<module uid=\"" << uid << "\" type=\"INTERNAL\" cname=\"CAMOGAIN1\" uname=\"Gain " << i + 1
        << "\" cuid=\"0\" iports=\"1\" oports=\"1\" cports=\"1\" nports=\"0\" wrapper=\"\" version_hi=\"0\" "
           "version_lo=\"0\" exec_weight=\"0\" pmode=\"0\" x=\""
        << 20 + (i % 20) * 120 << "\" y=\"" << 100 + (i / 20) * 80 << "\" />";
    // A link names the receiving end first.
    links << "<patch-link src_uid=\"" << uid << "\" spin=\"0\" dest_uid=\"" << uid - 1 << "\" dpin=\"0\" />";
  }
  for (int c = 0; c < 2; ++c) {
    links << "<patch-link src_uid=\"0\" spin=\"" << c << "\" dest_uid=\"" << 10 + gains << "\" dpin=\"0\" />";
  }
  std::ostringstream file;
  file
      << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><KDL-document version=\"1\"><file-info><title "
         "base64=\"\" />"
         "<author base64=\"\" /><creation date=\"2026-12-30\" /><comments base64=\"\" /></file-info><patch>"
         "<connections inputs=\"00000000000000000000000000000000\" in_offset=\"0\" "
         "outputs=\"11000000000000000000000000000000\" out_offset=\"0\" /><module-list>"
      << modules.str() << "</module-list><patch-links>" << links.str()
      << "</patch-links><clock-links masterclk=\"0\" /></patch><KD-data-section><timecode format=\"3\" "
         "offset=\"3600000\" /><monitors count=\"1\"><monitor width=\"6\" height=\"12\" screens=\"10000000\" "
         "active=\"0\"><module-gui uid=\"MO\" screen=\"0\" x=\"0\" y=\"0\" /><module-gui uid=\"MI\" "
         "screen=\"0\" x=\"0\" y=\"3\" /></monitor></monitors><control-focus uid=\"none\" />"
         "</KD-data-section></KDL-document>\n";
  return file.str();
}

}  // namespace kd::test
