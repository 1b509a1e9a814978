/*
 * Turns a log document into plain records, and gives nullopt when the file does not load, has no
 * "log" element or holds an item without a readable id.
 */
#include "support/base/log_reader.h"

#include "base/log.h"
#include "base/xml_gate.h"

namespace kd::test {

std::optional<LogContents> ReadLogFile(const std::filesystem::path& path) {
  TXMLGate gate;
  if (gate.LoadFile(path) != 0) return std::nullopt;
  const TiXmlElement* log = TXMLGate::FirstChild(gate.Root("document"), "log");
  if (!log) return std::nullopt;
  LogContents contents;
  TXMLGate::GetStringAttr(log, "name", contents.name);
  for (const TiXmlElement* item = TXMLGate::FirstChild(log, "logItem"); item;
       item = TXMLGate::NextSibling(item, "logItem")) {
    LoggedItem logged;
    uint32_t id = 0;
    if (TXMLGate::GetUIntAttr(item, "id", id) != 0) return std::nullopt;
    logged.id = id;
    TXMLGate::GetStringAttr(item, "type", logged.type);
    // GetText gives null for an element without text, which a string cannot be assigned from.
    logged.text = item->GetText() ? item->GetText() : "";
    contents.items.push_back(std::move(logged));
  }
  return contents;
}

std::optional<LogContents> ReadLog(int log) {
  // Queued entries would otherwise be missing from the file.
  TDELWIN::Flush();
  return ReadLogFile(TDELWIN::LogPath(log));
}

}  // namespace kd::test
