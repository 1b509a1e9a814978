// The manual's catalogue page lists every class the new-module menus offer, by menu and category, with the
// module's own description. The page is generated from the catalogue: this test fails when the page in the
// source tree no longer matches it, and rewrites it when KORVANDA_CATALOGUE_PAGE names a file to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "framework/module.h"
#include "modules/module_catalogue.h"
#include "support/framework/host_rig.h"
#include "support/source_tree.h"

namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "\Overdrives / Waveshapers\" as the menus show it: the path's levels joined by arrows.
std::string Folder(std::string_view category) {
  std::string out;
  std::string level;
  for (const char c : category) {
    if (c != '\\') {
      level += c;
      continue;
    }
    if (!level.empty()) out += (out.empty() ? "" : " \xE2\x80\xBA ") + level;
    level.clear();
  }
  if (!level.empty()) out += (out.empty() ? "" : " \xE2\x80\xBA ") + level;
  return out.empty() ? "Other" : out;
}

// The first sentence of a description, for the one line the page gives a module.
std::string OneLine(const std::string& description) {
  std::string line = description.substr(0, description.find('\n'));
  const size_t stop = line.find(". ");
  if (stop != std::string::npos) line.resize(stop + 1);
  return line;
}

std::string CataloguePage() {
  static constexpr const char* kMenus[] = {"Generators", "Processors", "Controllers"};
  kd::test::HostRig host;
  // Menu, then folder in the order the catalogue first names it, then the rows.
  std::map<int, std::vector<std::pair<std::string, std::string>>> folders;  // menu -> (folder, rows html)
  for (const MODULE_CLASS& row : ModuleCatalogue()) {
    if (row.category == kHiddenCategory) continue;
    std::string description;
    if (std::unique_ptr<TModule> module = row.make(host.callback, row.variant)) {
      description = OneLine(module->identity.description);
    }
    auto& list = folders[static_cast<int>(row.menu)];
    const std::string folder = Folder(row.category);
    auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == folder; });
    if (it == list.end()) it = list.insert(list.end(), {folder, {}});
    it->second += "<tr><td>" + Escaped(row.name) + "</td><td><code>" + Escaped(row.class_id) +
                  "</code></td><td>" + Escaped(description) + "</td></tr>\n";
  }
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<title>Korvanda manual: the catalogue</title>\n<link rel=\"stylesheet\" "
          "href=\"manual.css\">\n</head>\n"
          "<body>\n<nav><a href=\"index.html\">Contents</a><a href=\"patching.html\">Patching</a>"
          "<a href=\"screens.html\">Screens</a><a href=\"mapping.html\">Mapping</a><a "
          "href=\"shows.html\">Shows</a>"
          "<a href=\"catalogue.html\">The catalogue</a></nav>\n<h1>The catalogue</h1>\n"
          "<p>Every module the new-module menus offer, by menu and folder. The id is the name a live file "
          "stores. "
          "VST plug-ins found by the plug-in scan are listed in the menus besides these.</p>\n";
  for (const auto& [menu, list] : folders) {
    page << "<h2>" << kMenus[menu] << "</h2>\n";
    for (const auto& [folder, rows] : list) {
      page << "<h3>" << Escaped(folder)
           << "</h3>\n<table>\n<tr><th>Module</th><th>Id</th><th>What it does</th></tr>\n"
           << rows << "</table>\n";
    }
  }
  page << "</body>\n</html>\n";
  return page.str();
}

TEST(CataloguePage, TheManualsPageMatchesTheCatalogue) {
  const std::string page = CataloguePage();
  if (const char* target = std::getenv("KORVANDA_CATALOGUE_PAGE")) {
    std::ofstream(target, std::ios::binary) << page;
    GTEST_SKIP() << "written to " << target;
  }
  const std::filesystem::path source =
      kd::test::SourceTree() / "resources" / "manual" / "catalogue.html";
  std::ifstream in(source, std::ios::binary);
  ASSERT_TRUE(in) << source;
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(stored == page)
      << "the catalogue changed: run modules_tests --gtest_filter=CataloguePage.* with "
         "KORVANDA_CATALOGUE_PAGE=resources/manual/catalogue.html";
}

}  // namespace
