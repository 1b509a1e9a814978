#include "gui/main/error_report.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>

#include "base/config.h"
#include "base/log.h"

std::vector<std::filesystem::path> ErrorReportFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (int log = 0; log < kLogCount; ++log) {
    const std::filesystem::path path = TDELWIN::LogPath(log);
    if (std::filesystem::exists(path, error)) files.push_back(path);
  }
  const std::filesystem::path crash_config = kd::Config().CrashConfigFilePath();
  if (std::filesystem::exists(crash_config, error)) files.push_back(crash_config);
  return files;
}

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

MailResult SendErrorLogsByMail(const std::optional<std::filesystem::path>& extra) {
  const std::string address = kd::Config().Get(kd::config::CORE_SupportMailAddress);
  if (address.empty()) {
    TDELWIN::LogWarning("NO SUPPORT MAIL ADDRESS IS SET");
    return MailResult::NoAddress;
  }
  // The address is one argument; one that the mail client could read as an option or as several is refused.
  const bool usable = address.front() != '-' && std::none_of(address.begin(), address.end(), [](char c) {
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
  const int status = QProcess::execute(QString::fromStdString(command[0]), arguments);
  if (status != 0) {
    TDELWIN::LogErrorF(LOG_GENERAL, "ERROR LOGS NOT MAILED (MAIL CLIENT STATUS %d)", status);
    return MailResult::Failed;
  }
  TDELWIN::LogInfo("[OK] ERROR LOGS MAILED");
  return MailResult::Sent;
}
