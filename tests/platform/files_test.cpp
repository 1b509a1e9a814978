/*
 * Checks on real files and processes how user folders and stored names are resolved, how a file is
 * replaced as a whole, and how a lock admits one running program. Tests that write files do so in
 * a scratch folder that removes itself, and changed environment variables are put back when their
 * guard ends. Cases that need missing rights, a resource limit or a rival holder of the lock use a
 * child process, which reports back through its exit status or a pipe. The replacement tests look
 * at the folder's entries as well as the content, so a leftover temporary file counts as a
 * failure.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/single_instance.h"
#include "support/platform/full_disk.h"
#include "support/platform/unprivileged_child.h"

namespace kd::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The temporary stream closes at the end of the statement, so the content is in the file before
// the caller's next step.
void Write(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh folder that an ordinary user may enter, removed at the end.
class Scratch {
 public:
  // mkdtemp replaces the X's in the string itself, hence the modifiable copy. It makes the folder
  // for its owner alone, so the permissions are widened for children that run as another user.
  Scratch() {
    std::string name = (fs::temp_directory_path() / "kd-platform-XXXXXX").string();
    folder_ = mkdtemp(name.data());
    fs::permissions(folder_, fs::perms(0755));
  }
  // A test may have made the folder read-only, which would stop its entries from being removed, so
  // the owner's rights come back first. The error-code overloads keep the destructor from
  // throwing.
  ~Scratch() {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }
  const fs::path& operator*() const { return folder_; }

 private:
  fs::path folder_;
};

// Sets an environment variable for one test.
class Environment {
 public:
  // A null value unsets the variable. The old value is copied because the pointer from getenv may
  // not survive setenv. The name is kept as a pointer and must outlive the object.
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Environment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Folders, UserFoldersLieInTheDataHomeAndAreMadeOnlyWhenAsked) {
  Scratch scratch;
  Environment data_home("XDG_DATA_HOME", (*scratch).c_str());
  const fs::path root = *scratch / "Ostrel" / "KD";

  try {
    // Asked not to create, the lookup throws for a missing folder instead of returning a path that
    // leads nowhere.
    UserFolder(UserFolderKind::Config, false);
    FAIL() << "a missing folder was accepted";
  } catch (const FolderError& error) {
    EXPECT_STREQ(error.what(), "bad install");
  }
  // The empty last element stands for a trailing separator. Path comparison goes element by
  // element, so a result without that separator would not be equal.
  EXPECT_EQ(UserFolder(UserFolderKind::Config, true), root / "config" / "");
  CreateUserFolders();
  for (const char* kind : {"config", "data", "updater"}) EXPECT_TRUE(fs::is_directory(root / kind)) << kind;
  EXPECT_EQ(UserFolder(UserFolderKind::Root, false), root / "");
  EXPECT_EQ(UserFolder(UserFolderKind::Data, false), root / "data" / "");
  EXPECT_EQ(UserFolder(UserFolderKind::Updater, false), root / "updater" / "");

  // A plain file where the data home should be: no folder can be made beneath it, whatever the
  // user's rights. The second guard on the same variable is destroyed first, so the original value
  // is still the last one restored.
  Write(*scratch / "blocked", "");
  Environment blocked("XDG_DATA_HOME", (*scratch / "blocked").c_str());
  EXPECT_THROW(CreateUserFolders(), FolderError);
}

TEST(Folders, WithoutAnAbsoluteDataHomeTheHomesShareIsUsed) {
  const fs::path expected = HomeFolder() / ".local" / "share" / "Ostrel" / "KD" / "";
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/share"}) {
    Environment data_home("XDG_DATA_HOME", value);
    EXPECT_EQ(UserFolder(UserFolderKind::Root, true), expected) << (value ? value : "unset");
  }
}

TEST(Folders, TheDesktopAndTheDocumentsComeFromTheUserDirsFile) {
  Scratch scratch;
  Environment home("HOME", (*scratch).c_str());
  // With this unset, the user-dirs file is looked for in .config under the redirected home.
  Environment config_home("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DesktopFolder(), *scratch / "Desktop");
  EXPECT_EQ(UserDocumentsFolder(), *scratch / "Documents" / "Korvanda" / "");

  fs::create_directories(*scratch / ".config");
  Write(*scratch / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(DesktopFolder(), *scratch / "Bureau");
  Write(*scratch / ".config" / "user-dirs.dirs",
        "XDG_DESKTOP_DIR=\"/srv/stage desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // A quoted absolute path is taken as it stands, space included, and need not exist.
  EXPECT_EQ(DesktopFolder(), "/srv/stage desk");
  EXPECT_EQ(UserDocumentsFolder(), *scratch / "Dokumente" / "Korvanda" / "");
}

TEST(Folders, TheInstallationHoldsTheProgramsBinFolder) {
  // Compares the files themselves, not the spelling of their paths, so a link on the way does no
  // harm. The test program has to lie in bin under this name.
  EXPECT_TRUE(fs::equivalent(InstallationFolder() / "bin" / "platform_tests", "/proc/self/exe"));
}

TEST(Folders, AStoredPathsFileNameFollowsItsLastSeparator) {
  // Backslash, slash and a drive's colon all count as separators, even mixed in one path. A path
  // that ends in a separator has an empty file name.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Users\\Ann\\Samples\\Kick 01.wav", "Kick 01.wav"},
      {"/home/ann/sets/Opening.kdl", "Opening.kdl"},
      {"D:snare.wav", "snare.wav"},
      {"..\\loops/mixed\\Break.WAV", "Break.WAV"},
      {"plain.kds", "plain.kds"},
      {"C:\\folder\\", ""},
      {"", ""},
  };
  for (const auto& [stored, name] : cases) EXPECT_EQ(StoredFileName(stored), name) << stored;
}

TEST(Folders, ExtensionsMatchWhateverTheirCase) {
  struct Case {
    const char* path;
    const char* extension;
    bool matches;
  };
  // The extension must match whole and belong to the last path element; a name that is nothing but
  // ".kdl" has no extension.
  const Case cases[] = {
      {"Show.KDL", ".kdl", true},      {"show.kdl", ".KDL", true}, {"/sets/Tour.Kds", ".kds", true},
      {"show.kdlx", ".kdl", false},    {".kdl", ".kdl", false},    {"kdl", ".kdl", false},
      {"dir.kdl/file", ".kdl", false}, {"old.ZNL", ".znl", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasExtension(c.path, c.extension), c.matches) << c.path;
}

// Hidden files are listed too, so a single expected entry proves that no temporary file stayed
// behind.
std::vector<fs::path> Entries(const fs::path& folder) {
  return {fs::directory_iterator(folder), fs::directory_iterator()};
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
  Scratch scratch;
  const fs::path target = *scratch / "KD_config.xml";
  // The mask is fixed so that the mode of a new file is known: 0666 without 022 is 0644. It
  // applies to the whole process and is put back afterwards.
  const mode_t mask = umask(022);
  ASSERT_TRUE(ReplaceFile(target, "first"));
  umask(mask);
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));

  // Differs from the 0644 of a new file, so finding it again shows that the mode was carried over
  // from the old one.
  fs::permissions(target, fs::perms(0600));
  const std::string large(3 << 20, 'x');
  ASSERT_TRUE(ReplaceFile(target, large));
  EXPECT_EQ(Read(target), large);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
  EXPECT_THAT(Entries(*scratch), ::testing::ElementsAre(target));
}

TEST(ReplaceFile, FollowsALinkToTheFile) {
  Scratch scratch;
  Write(*scratch / "real.xml", "old");
  // The link's target is relative and has to be resolved from the link's folder, not from the
  // working directory.
  fs::create_symlink("real.xml", *scratch / "link.xml");
  ASSERT_TRUE(ReplaceFile(*scratch / "link.xml", "new"));
  EXPECT_TRUE(fs::is_symlink(*scratch / "link.xml"));
  EXPECT_EQ(Read(*scratch / "real.xml"), "new");
}

TEST(ReplaceFile, ReportsWhatCannotBeWritten) {
  Scratch scratch;
  fs::create_directories(*scratch / "a folder");
  const FileWriteResult on_folder = ReplaceFile(*scratch / "a folder", "x");
  EXPECT_FALSE(on_folder);
  EXPECT_THAT(on_folder.error, HasSubstr("a folder"));
  EXPECT_FALSE(ReplaceFile(*scratch / "missing" / "file.xml", "x"));
  EXPECT_THAT(Entries(*scratch), ::testing::ElementsAre(*scratch / "a folder"));
}

TEST(ReplaceFile, AReadOnlyFolderLeavesTheOldFileWhole) {
  Scratch scratch;
  const fs::path target = *scratch / "live.kdl";
  Write(target, "the old show");
  fs::permissions(target, fs::perms(0666));
  // The file itself stays writable for everyone; only new entries in the folder are forbidden.
  // Falling back to writing in place would therefore succeed and be caught here. The child gives
  // up its privileges because root is not held back by permission bits.
  fs::permissions(*scratch, fs::perms(0555));
  const int status = testing::RunInUnprivilegedChild([&] {
    const FileWriteResult result = ReplaceFile(target, "the new show");
    return !result && !result.error.empty() ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(target), "the old show");
  EXPECT_THAT(Entries(*scratch), ::testing::ElementsAre(target));
}

TEST(ReplaceFile, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  Scratch scratch;
  const fs::path target = *scratch / "live.kdl";
  Write(target, "the old show");
  // The child runs as another user and must be able to create its temporary file here, so that the
  // failure comes from the write and not from the folder.
  fs::permissions(*scratch, fs::perms(0777));
  // A file-size limit stands for a full disk: the write stops part of the way through.
  const int status = testing::RunInUnprivilegedChild([&] {
    // Exceeding the limit raises this signal, which ends the process by default. Ignored, it lets
    // the write fail with an error instead. Of the 1048576 bytes only 4096 fit.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    const FileWriteResult result = ReplaceFile(target, std::string(1 << 20, 'n'));
    return !result && result.error.find("writing") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(target), "the old show");
  EXPECT_THAT(Entries(*scratch), ::testing::ElementsAre(target));
}

TEST(ReplaceFile, RemovesWhatAKilledSaveLeftBesideTheFileAndNothingElse) {
  Scratch scratch;
  const fs::path target = *scratch / "live.kdl";
  Write(target, "the old show");
  // A leftover's name is a dot, the file's name, another dot and six letters or digits.
  const fs::path abandoned[] = {*scratch / ".live.kdl.a1B2c3", *scratch / ".live.kdl.ZZZZZZ"};
  for (const fs::path& path : abandoned) Write(path, "half a show");
  // A save at work in another program holds the lock on its file.
  const fs::path at_work = *scratch / ".live.kdl.Wr1t3s";
  Write(at_work, "a show being written");
  // flock belongs to the open file, not to the process, so this lock also stands against a
  // descriptor that ReplaceFile opens in the same process.
  const int held = open(at_work.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Each misses the pattern in one point: another file's name, five characters instead of six, no
  // leading dot, a dash among the six, a further suffix.
  const fs::path others[] = {*scratch / ".other.kdl.a1B2c3", *scratch / ".live.kdl.a1B2",
                             *scratch / "live.kdl.a1B2c3", *scratch / ".live.kdl.a1-2c3",
                             *scratch / ".live.kdl.a1B2c3.bak"};
  for (const fs::path& path : others) Write(path, "not ours to remove");
  // The name fits the pattern, but it is a folder and has to stay.
  fs::create_directory(*scratch / ".live.kdl.f0lder");

  ASSERT_TRUE(ReplaceFile(target, "the new show"));
  EXPECT_EQ(Read(target), "the new show");
  for (const fs::path& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(at_work));
  for (const fs::path& path : others) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_directory(*scratch / ".live.kdl.f0lder"));
  close(held);

  // Once its writer is gone, the next save takes that one too.
  ASSERT_TRUE(ReplaceFile(target, "the next show"));
  EXPECT_FALSE(fs::exists(at_work));
}

TEST(ReplaceFile, AFullDiskIsReportedWithItsCode) {
  Scratch scratch;
  const fs::path target = *scratch / "live.kdl";
  Write(target, "the old show");
  // The lambda keeps the disk full for this one call, so the checks and the scratch folder's
  // removal run under normal conditions.
  const FileWriteResult result = [&] {
    test::FullDisk full(*scratch);
    return ReplaceFile(target, "the new show");
  }();
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error_code, ENOSPC);
  EXPECT_THAT(result.error, HasSubstr("No space left on device"));
  EXPECT_EQ(Read(target), "the old show");
  EXPECT_THAT(Entries(*scratch), ::testing::ElementsAre(target));
}

TEST(InstanceLock, ASecondProcessIsRefusedUntilTheHolderEnds) {
  Scratch scratch;
  fs::permissions(*scratch, fs::perms(0777));
  const fs::path path = *scratch / "KD_INSTANCE";
  EXPECT_FALSE(InstanceRunning(path));

  // The first pipe tells the parent that the child has tried for the lock, the second tells the
  // child to end. Without them the checks below would race with the child.
  int held[2], release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const InstanceLock lock = InstanceLock::Acquire(path);
    const char state = lock ? 'y' : 'n';
    if (write(held[1], &state, 1) != 1) _exit(2);
    char go;
    if (read(release[0], &go, 1) != 1) _exit(3);
    // _exit runs no destructors, so the child does not delete the parent's scratch folder, and its
    // lock ends with the process, as it would after a crash.
    _exit(0);
  }
  char state = 0;
  ASSERT_EQ(read(held[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');

  std::string error;
  EXPECT_FALSE(InstanceLock::Acquire(path, &error));
  EXPECT_EQ(error, "already running");
  EXPECT_TRUE(InstanceRunning(path));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  // Waits for the child's end, since only then is the lock certain to be free.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(InstanceRunning(path));
  EXPECT_TRUE(InstanceLock::Acquire(path));
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

TEST(InstanceLock, AProgramStartedByTheHolderDoesNotKeepTheLock) {
  Scratch scratch;
  const fs::path path = *scratch / "KD_INSTANCE";
  // Held in an optional so that it can be released in the middle of the test.
  auto lock = std::make_optional(InstanceLock::Acquire(path));
  ASSERT_TRUE(*lock);

  pid_t sleeper = 0;
  char* const arguments[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
  // The sleeper inherits every descriptor not marked close-on-exec. If the lock's were among them,
  // the lock could outlast its holder and the check after the reset would fail.
  ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, arguments, environ), 0);
  lock.reset();
  EXPECT_FALSE(InstanceRunning(path));
  // Ended and reaped at once, rather than left to run its sixty seconds.
  kill(sleeper, SIGTERM);
  waitpid(sleeper, nullptr, 0);
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockSaysWhy) {
  std::string error;
  EXPECT_FALSE(InstanceLock::Acquire("/nonexistent-folder/KD_INSTANCE", &error));
  EXPECT_THAT(error, HasSubstr("/nonexistent-folder/KD_INSTANCE"));
}

}  // namespace
}  // namespace kd::platform
