/*
 * Runs real saves in throwaway folders and checks what is left on disk: after a normal save, after
 * a failed one and after one whose process was killed half way. Folder supplies the directory and
 * lists its contents, and killed_save forks a child that kills itself inside the save's write
 * callback. The tests then compare file contents, names and modes for both kinds of temporary
 * file. The order of saves matters in the second test, where a later save has to tell an abandoned
 * temporary from one still in use.
 */
#include "io/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tabvell::io {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    char tmpl[] = "/tmp/tabvell_file_io_XXXXXX";
    // mkdtemp replaces the six X characters in place, so the template is a writable local array.
    // The finished path is then copied into the member.
    path_ = ::mkdtemp(tmpl);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Lists names that start with a dot as well, so a leftover temporary cannot hide. The
    // iteration order is unspecified, hence the sort before any comparison.
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The names of temporary files of saves.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const std::string& n : names()) {
      if (n.starts_with(".tabvell-save-")) out.push_back(n);
    }
    return out;
  }

 private:
  std::string path_;
};

// A save in a child process that is killed (as kill -9 would) half way
// through writing its file; waits for it.
void killed_save(const std::string& target, SaveTemporary how) {
  // A real process is needed, as only its death ends a save without running any of its cleanup.
  // SIGKILL cannot be caught, and the child's copy of Folder is not destroyed, so the directory
  // stays for the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_file_atomically(
        target,
        [](int fd) -> Result<void, OsError> {
          (void)write_all(fd, "half of the ");
          ::kill(::getpid(), SIGKILL);
          return {};
        },
        how);
    ::_exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Proves that the child died inside the callback. Had the save gone through, the child would
  // have exited with 0 and not by a signal.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(SaveTemporaries, AKilledSaveLeavesTheOldFileAndNoTemporaryWhereTheFileSystemAllows) {
  Folder folder;
  const std::string target = folder.file("book.xlsx");
  ASSERT_TRUE(write_file_bytes(target, "old"));
  killed_save(target, SaveTemporary::kUnnamedWherePossible);
  EXPECT_EQ(*read_file_bytes(target), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"book.xlsx"});
  // Nor does one killed while making a new file.
  killed_save(folder.file("new.xlsx"), SaveTemporary::kUnnamedWherePossible);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"book.xlsx"});
}

TEST(SaveTemporaries, TheNextSaveOfTheTargetRemovesWhatAKilledNamedSaveLeft) {
  Folder folder;
  const std::string target = folder.file("book.xlsx");
  ASSERT_TRUE(write_file_bytes(target, "old"));
  killed_save(target, SaveTemporary::kNamed);
  killed_save(folder.file("other.xlsx"), SaveTemporary::kNamed);
  EXPECT_EQ(*read_file_bytes(target), "old");
  // One leftover for each of the two targets. Both are remembered, so that a third name appearing
  // later can be recognised as the running save's.
  ASSERT_EQ(folder.temporaries().size(), 2u);
  const std::vector<std::string> left = folder.temporaries();

  // A save of this process to the same target, still running, holds its
  // temporary file: the next save leaves it (and the other target's, which
  // is less than a minute old).
  std::string running;
  ASSERT_TRUE(write_file_atomically(
      target,
      [&](int) -> Result<void, OsError> {
        for (const std::string& n : folder.temporaries()) {
          if (std::find(left.begin(), left.end(), n) == left.end()) running = n;
        }
        EXPECT_FALSE(running.empty());
        // A second save of the same target from inside the first one's callback. Three temporaries
        // exist before it, and removing the killed save's leaves two.
        EXPECT_TRUE(write_file_bytes(target, "between"));
        EXPECT_EQ(folder.temporaries().size(), 2u) << "the killed save's file is gone, the running one's stays";
        return {};
      },
      SaveTemporary::kNamed));
  // The outer save finishes last and wrote nothing, so its empty file replaces the text "between".
  EXPECT_EQ(*read_file_bytes(target), "");  // the outer save's file, empty
  ASSERT_EQ(folder.temporaries().size(), 1u);
  EXPECT_NE(folder.temporaries()[0], running);
  EXPECT_TRUE(std::find(left.begin(), left.end(), folder.temporaries()[0]) != left.end());
  // Saving the other target removes the last leftover, which shows that the removal goes by
  // target.
  ASSERT_TRUE(write_file_bytes(folder.file("other.xlsx"), "new"));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"book.xlsx", "other.xlsx"}));
}

TEST(SaveTemporaries, ModesOfNewAndReplacedFilesAreKept) {
  Folder folder;
  // With mask 027 a new file asked for with 0666 ends up as 0640, the mode expected below.
  const mode_t old_mask = ::umask(027);
  for (const SaveTemporary how : {SaveTemporary::kUnnamedWherePossible, SaveTemporary::kNamed}) {
    const std::string made = folder.file("made.csv");
    // The second round starts without the file again, so the mode of a new file is tested for both
    // kinds of temporary.
    fs::remove(made);
    ASSERT_TRUE(write_file_atomically(made, [](int fd) { return write_all(fd, "a"); }, how));
    struct stat st{};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // 0604 is a mode this mask would not produce, so finding it after the next save means it was
    // taken over from the replaced file.
    ASSERT_EQ(::chmod(made.c_str(), 0604), 0);
    ASSERT_TRUE(write_file_atomically(made, [](int fd) { return write_all(fd, "b"); }, how));
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(*read_file_bytes(made), "b");
    // A failed save leaves the file as it was, and nothing beside it.
    auto failed = write_file_atomically(
        made, [](int fd) -> Result<void, OsError> {
          (void)write_all(fd, "partial");
          return Err(OsError{ENOSPC});
        },
        how);
    ASSERT_FALSE(failed);
    // The callback's own error number has to come back unchanged.
    EXPECT_EQ(failed.error().number, ENOSPC);
    EXPECT_EQ(*read_file_bytes(made), "b");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"made.csv"});
  }
  ::umask(old_mask);
}

}  // namespace
}  // namespace tabvell::io
