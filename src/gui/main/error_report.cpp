/*
 * Gathers the log files and the crash configuration and hands them to the desktop's mail client,
 * or shows their folder when that doesn't work. The menu command writes a status dump into the
 * logs first, so the dump travels with them. A missing address or a failed mail leads to the
 * folder, with the logs left as they are, and only a mail reported as sent starts them afresh. The
 * steps of building the file list and the command line are free functions that work without the
 * window.
 */
#include "gui/main/error_report.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "base/config.h"
#include "base/crc32.h"
#include "base/guard.h"
#include "base/log.h"
#include "core/zarnow.h"
#include "gui/dialogs/log_window.h"
#include "gui/dialogs/splash.h"
#include "gui/forms/desktop_open.h"
#include "gui/main/main_window.h"
#include "gui/screens/screen_desk.h"
#include "gui/screens/screen_manager.h"
#include "platform/folders.h"

std::vector<std::filesystem::path> ErrorReportFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (int log = 0; log < kLogCount; ++log) {
    const std::filesystem::path path = TDELWIN::LogPath(log);
    // The error code keeps exists from throwing. A file that can't be examined is left out like
    // one that is missing, so the report goes ahead with the rest.
    if (std::filesystem::exists(path, error)) files.push_back(path);
  }
  const std::filesystem::path crash_config = kd::Config().CrashConfigFilePath();
  if (std::filesystem::exists(crash_config, error)) files.push_back(crash_config);
  return files;
}

// Element 0 is the program and the rest are its arguments, with the address last. Two files give
// 11 elements: six fixed ones, two for each file and the address.
std::vector<std::string> MailCommand(const std::string& address,
                                     const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> command = {"xdg-email", "--utf8",
                                      "--subject", "Korvanda error logs",
                                      "--body",    "The error logs of Korvanda are attached."};
  for (const std::filesystem::path& file : files) {
    command.push_back("--attach");
    command.push_back(file.string());
  }
  command.push_back(address);
  return command;
}

// Shows no message box, and tells a missing address apart from a failure so that the caller can
// word its own message. The extra file is attached as it is, with no test that it exists.
MailResult SendErrorLogsByMail(const std::optional<std::filesystem::path>& extra) {
  const std::string address = kd::Config().Get(kd::config::CORE_SupportMailAddress);
  if (address.empty()) {
    TDELWIN::LogWarning("NO SUPPORT MAIL ADDRESS IS SET");
    return MailResult::NoAddress;
  }
  // The address is one argument; one that the mail client could read as an option or as several is refused.
  const bool usable = address.front() != '-' && std::none_of(address.begin(), address.end(), [](char c) {
                        // Refuses blanks, tabs and other control characters. The cast matters
                        // where char is signed: byte 0xC3 would read as -61 and be refused, but as
                        // 195 it passes.
                        return static_cast<unsigned char>(c) <= ' ' || c == ',';
                      });
  if (!usable) {
    TDELWIN::LogError("THE SUPPORT MAIL ADDRESS IS NOT USABLE: " + address);
    return MailResult::Failed;
  }
  std::vector<std::filesystem::path> files = ErrorReportFiles();
  if (extra) files.push_back(*extra);
  const std::vector<std::string> command = MailCommand(address, files);
  QStringList arguments;
  for (size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
  // Waits for the program to end. No shell is involved, so a path with spaces stays one argument.
  // A program that can't be started gives a negative status, which counts as a failure below.
  const int status = QProcess::execute(QString::fromStdString(command[0]), arguments);
  if (status != 0) {
    TDELWIN::LogErrorF(LOG_GENERAL, "ERROR LOGS NOT MAILED (MAIL CLIENT STATUS %d)", status);
    return MailResult::Failed;
  }
  TDELWIN::LogInfo("[OK] ERROR LOGS MAILED");
  return MailResult::Sent;
}

// The Help menu's report: the status dump written into the error log, and the logs mailed or shown.

void TZNGUI_MainMenu::LocateLogFiles() {
  try {
    const std::filesystem::path root = kd::platform::UserFolder(kd::platform::UserFolderKind::Root, true);
    const std::string folder = root.string();
    // The folder text is captured by value, so the callback can still use it after this function
    // has returned.
    kd::forms::OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(folder)), this, [this, folder] {
      TDELWIN::LogError("COULD NOT OPEN LOG FOLDER: " + folder);
      Ask(MBF_ICON_WARNING | MBF_OK,
          "The log folder could not be opened:\r\n\r\n" + folder +
              "\r\n\r\nNo program on this computer opens folders (is a file manager installed?).",
          "Log files");
    });
  } catch (const std::exception& error) {
    kd::LogFailure("LOCATE LOG FILES", error);
  }
}

void TZNGUI_MainMenu::SendErrorLogs() {
  if (Ask(MBF_ICON_QUESTION | MBF_YES_NO | MBF_DEFAULT_2,
          "This will send error logs by mail to ostrel support.\r\n\r\nUse this function only if you "
          "encountered "
          "an error or if technical support asks you to do so explicitely.\r\n\r\nContinue?",
          "Confirmation") != MBA_YES) {
    return;
  }
  // The order matters: the dump and the footers must be in the log files before these are
  // attached.
  StatusDump(false);
  TDELWIN::WriteAllLogFooters();
  kd::Config().SaveConfig(true);
  const MailResult result = SendErrorLogsByMail({});
  if (result == MailResult::NoAddress) {
    Ask(MBF_ICON_WARNING | MBF_OK,
        "No support mail address is set.\r\n\r\nThe log files are shown so that you can send them by hand.",
        "Mail error");
    LocateLogFiles();
    return;
  }
  if (result != MailResult::Sent) {
    Ask(MBF_ICON_WARNING | MBF_OK,
        "The mail has not been sent, there was a problem.\r\n\r\nCheck your mail client configuration.",
        "Mail error");
    LocateLogFiles();
    // The logs keep their entries for sending by hand.
    return;
  }
  for (int log = 0; log < kLogCount; ++log) TDELWIN::StartLog(log);
}

// Each part that may be absent is tested, so a dump can be taken before the core or the screens
// exist.
void TZNGUI_MainMenu::StatusDump(bool brief) {
  // The log window starts afresh; the log files keep every earlier entry.
  if (log_window_) log_window_->Lines()->clear();
  TDELWIN::LogInfo(brief ? "[SHORT SYSTEM STATUS DUMP]" : "[FULL SYSTEM STATUS DUMP]");
  if (screen_desk_)
    screen_desk_->Screens().ShowMessageOnAllMonitors(brief ? "QUICK STATUS DUMP..." : "FULL STATUS DUMP...");
  try {
    TDELWIN::LogInfo("[" + GetApplicationTitle() + " - STATUS DUMP]");
    if (core_) core_->StatusDump(brief);
    // On Linux this path leads to the running executable, so the sum identifies the program that
    // wrote the log. If it can't be computed, the log shows 00000000.
    const std::optional<uint32_t> crc = ComputeFileCRC32("/proc/self/exe");
    TDELWIN::LogInfoF(LOG_GENERAL, "CRC: %08X", crc.value_or(0));
  } catch (...) {
    TDELWIN::LogUXError("STATUS DUMP FATAL ERROR");
  }
}
