// The main window's live-set: opening and saving it, the live-set manager and its mappings dialog, the
// unified mappings installed into the MIDI engine and the keyboard mapper, and the switches between songs
// that the "Live-set Select" and "Live-set Validate" ports ask for. GUI thread, except the reports of the
// ports (engine thread), which only post messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/liveset/document_set.h"
#include "core/liveset/liveset_switch.h"

class TMod_CPORT;
struct KEY_MAPPING;
struct MIDI_MAPPING;
class QTimer;
class TZNGUI_MainMenu;
struct UNIFIED_MAPPINGS_VIEW;

class LiveSetCommands : public LiveSetSwitchHost {
 public:
  explicit LiveSetCommands(TZNGUI_MainMenu& window);
  ~LiveSetCommands() override;

  // The current live-set, which the core holds (null when none).
  TZN_DocumentSet* LiveSet() override { return Current(); }

  // Reads the live-set, lets the manager repair missing files, loads its first live file: 0, or 1 (told).
  int LoadDocumentSet(const std::string& path);
  // Writes the current live-set: 0 (also with none), or 1.
  int SaveDocumentSet(const std::string& path);
  int CloseDocumentSet();
  // File > New live-set: closes the document and the live-set, then makes a blank live-set around a new
  // blank document or an existing live file. 0 when the live-set is made, else 1.
  int NewDocumentSet();

  // Returns 1 when the live-set is left with missing files or nothing could be edited, else 0.
  int LivesetManagerCinematic(bool broken, bool keep_document);
  void EditLivesetMappings(TZN_DocumentSet& set);
  int InstallLivesetMappings();
  int UninstallLivesetMappings();
  // In broken-references mode the stored mappings of a kind nothing was learnt for are kept: they were
  // never installed.
  int CaptureLivesetMappings(bool keep_stored);

  // The private messages of the ports' reports.
  void OnPreselectMessage(uint32_t entry) { switcher_.ShowEntry(entry); }
  void OnSelectMessage(uint32_t entry) { switcher_.Switch(entry); }
  // Engine thread, after every block.
  void RetryDroppedPosts() { switcher_.RetryDroppedPosts(); }

 private:
  // LiveSetSwitchHost.
  bool SwitchBlocked() const override;
  bool SwitchWaits() const override;
  void RetryKeptSwitch() override;
  bool PatchMode() const override;
  bool PerformanceMode() const override;
  bool EngineRuns() const override;
  void EnableGUI(bool enabled) override;
  void CloseDocument() override;
  bool LiveFileReads(const std::string& path) override;
  int LoadDocument(const std::string& path) override;
  void ApplyLivesetMappings() override { InstallLivesetMappings(); }
  void SetSelectionPorts(uint32_t entry) override;
  void ShowOnAllMonitors(const std::string& text) override;
  bool PostPreselect(uint32_t entry) override;
  bool PostSelect(uint32_t entry) override;

  TZN_DocumentSet* Current() const;
  void SetCurrent(std::unique_ptr<TZN_DocumentSet> set);
  std::unique_ptr<TZN_DocumentSet> TakeCurrent();
  TMod_CPORT* SelectPort() const;
  TMod_CPORT* ValidatePort() const;
  static void SetPort(TMod_CPORT* port, uint32_t value);
  // The installed mappings that drive the two ports, by role.
  struct FOUND_MAPPINGS {
    const MIDI_MAPPING* midi_select = nullptr;
    const MIDI_MAPPING* midi_validate = nullptr;
    const KEY_MAPPING* key_next = nullptr;
    const KEY_MAPPING* key_previous = nullptr;
    const KEY_MAPPING* key_validate = nullptr;
  };
  FOUND_MAPPINGS FindUnifiedMappings() const;
  UNIFIED_MAPPINGS_VIEW MappingsView() const;
  int CreateLiveSetAroundDocument();
  void ReportReadFailure(uint32_t result, const std::string& path);

  TZNGUI_MainMenu& window_;
  LiveSetSwitcher switcher_;
  std::unique_ptr<QTimer> kept_retry_;  // looks at a kept switch again until it is carried out
};
