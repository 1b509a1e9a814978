// Mailing an error report: the four logs and the crash copy of the configuration, attached to a message to
// the support address of the configuration, through the desktop's mail client (xdg-email). The main
// window's status dump and its Help menu's mailing command live beside it. GUI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class MailResult { Sent, NoAddress, Failed };

// The files a report attaches: the four logs and "crash_config.xml", those that exist.
std::vector<std::filesystem::path> ErrorReportFiles();

// The mail client's command line for the files and the address: the program and its arguments, each one
// argument (no shell), so that no path or address can change what runs.
std::vector<std::string> MailCommand(const std::string& address,
                                     const std::vector<std::filesystem::path>& files);

// Mails the report, with the extra file when one is given; Sent when the mail client took the message.
MailResult SendErrorLogsByMail(const std::optional<std::filesystem::path>& extra);
