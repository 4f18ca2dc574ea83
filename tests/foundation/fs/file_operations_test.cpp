/*
 * Runs the file system calls against real files in a scratch folder: creating, deleting, moving,
 * copying and linking, and also the process limit on open files. Each test that touches the disk
 * builds its own small tree, makes a call, and checks both the returned code and what
 * std::filesystem or a read then finds there. Refusals matter as much as successes, so many checks
 * confirm that a refused call changed nothing. The umask and the open-file limit belong to the
 * whole process, so the tests that change them put the old values back.
 */
#include <basalt/fs/file_operations.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <basalt/threads/error_codes.hpp>

#include "tests/foundation/fs_test_support.hpp"

namespace k = kvKorvoV17_10_14;
using k::FM::KCStPath;
namespace stdfs = std::filesystem;

namespace {

// Makes sure the mode of new folders does not come from the umask.
class UmaskGuard {
 public:
  // ::umask installs the new mask and returns the previous one, so this single call both applies
  // the mask and saves what the destructor restores.
  explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
  ~UmaskGuard() { ::umask(m_old); }

 private:
  mode_t m_old;
};

TEST(FileOperations, CreateFolderMakesEveryMissingAncestorWithMode0777) {
  fstest::ScratchFolder scratch;
  // Under this mask a plain mkdir with 0777 would leave 0700. Finding 0777 on all three levels
  // shows that the mode is set regardless of the umask.
  UmaskGuard mask(077);
  EXPECT_EQ(k::FM::CreateFolder(scratch.path("a/b/c")), k::eNoErr);
  for (const char* made : {"a", "a/b", "a/b/c"}) {
    EXPECT_TRUE(stdfs::is_directory(scratch.text(made))) << made;
    EXPECT_EQ(fstest::ModeOf(scratch.text(made)), 0777u) << made;
  }
  // An existing folder is left as it is.
  EXPECT_EQ(k::FM::CreateFolder(scratch.path()), k::eNoErr);
  // 0755 differs from the mode given to new folders, so a change of mode on an existing folder
  // would show here.
  EXPECT_EQ(fstest::ModeOf(scratch.text()), 0755u);
}

TEST(FileOperations, CreateFolderRefusals) {
  fstest::ScratchFolder scratch;
  scratch.write("file", "x");
  EXPECT_EQ(k::FM::CreateFolder(scratch.path("file")), k::eFMIsNotAFolder);
  // A file in the middle of the path is reported just like a file at its end, and it is not
  // replaced by a folder.
  EXPECT_EQ(k::FM::CreateFolder(scratch.path("file/sub")), k::eFMIsNotAFolder);
  EXPECT_EQ(k::FM::CreateFolder(KCStPath()), k::eFMFileNotFound);
  // The cast gives the null pointer the type of a path reference, which selects that overload.
  // Creation treats it like an empty path, while the delete functions below answer
  // eMemNullPointer.
  EXPECT_EQ(k::FM::CreateFolder(static_cast<k::KTPathType*>(nullptr)), k::eFMFileNotFound);
}

TEST(FileOperations, DeleteOneObject) {
  fstest::ScratchFolder scratch;
  scratch.write("file", "x");
  scratch.write("full/inner", "x");
  stdfs::create_directory(scratch.root() / "empty");
  stdfs::create_symlink(scratch.root() / "gone", scratch.root() / "dangling");

  // A dangling link is itself the object to delete, so its missing target does not matter. A
  // folder with contents is refused here and needs the recursive call.
  struct Case {
    const char* leaf;
    int expected;
  } const cases[] = {
      {"file", k::eNoErr},          {"empty", k::eNoErr}, {"dangling", k::eNoErr}, {"missing", k::eFMDeleteFailed},
      {"full", k::eFMFileNotEmpty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(k::FM::DeleteFileSystemObject(scratch.path(c.leaf)), c.expected) << c.leaf;
    std::error_code ec;
    // symlink_status looks at the link itself. A check that followed links would report the
    // dangling one as absent even if it had not been deleted.
    EXPECT_EQ(stdfs::exists(stdfs::symlink_status(scratch.root() / c.leaf, ec)), std::string_view(c.leaf) == "full")
        << c.leaf;
  }
  EXPECT_EQ(k::FM::DeleteFileSystemObject(static_cast<k::KTPathType*>(nullptr)), k::eMemNullPointer);
}

TEST(FileOperations, DeleteRecursively) {
  fstest::ScratchFolder scratch;
  scratch.write("tree/a/b/c.txt", "x");
  scratch.write("tree/d.txt", "x");
  EXPECT_EQ(k::FM::DeleteFileSystemObjectRecursively(scratch.path("tree")), k::eNoErr);
  EXPECT_FALSE(stdfs::exists(scratch.root() / "tree"));
  // The tree is gone by now, and a missing object gives the same code as in the call for a single
  // object.
  EXPECT_EQ(k::FM::DeleteFileSystemObjectRecursively(scratch.path("tree")), k::eFMDeleteFailed);
  EXPECT_EQ(k::FM::DeleteFileSystemObjectRecursively(static_cast<k::KTPathType*>(nullptr)), k::eMemNullPointer);
}

TEST(FileOperations, MoveNeverReplaces) {
  fstest::ScratchFolder scratch;
  scratch.write("from", "source");
  scratch.write("taken", "kept");
  // An occupied destination is refused, and both files must keep their contents. The refusals come
  // first because "from" has to survive them for the successful move at the end.
  EXPECT_EQ(k::FM::MoveFileSystemObject(scratch.path("from"), scratch.path("taken")), k::eFMFileAllreadyExists);
  EXPECT_EQ(scratch.read("taken"), "kept");
  EXPECT_EQ(scratch.read("from"), "source");

  EXPECT_EQ(k::FM::MoveFileSystemObject(scratch.path("missing"), scratch.path("to")), k::eFMFileNotFound);
  EXPECT_EQ(k::FM::MoveFileSystemObject(scratch.path("from"), KCStPath()), k::eFMIllegalPathRef);
  EXPECT_EQ(k::FM::MoveFileSystemObject(scratch.path("from"), scratch.path("to")), k::eNoErr);
  EXPECT_EQ(scratch.read("to"), "source");
  EXPECT_FALSE(stdfs::exists(scratch.root() / "from"));
}

TEST(FileOperations, DuplicateFile) {
  fstest::ScratchFolder scratch;
  // A name a shell would take apart: the copy tool gets it as one argument.
  const std::string odd = "it's a \"file\"; touch pwned $(id)";
  scratch.write(odd, "content", stdfs::perms(0640));
  stdfs::create_directory(scratch.root() / "into");
  const KCStPath source = scratch.path(odd);

  // When the destination is a folder, the copy goes inside it under the source's own name. The
  // mode 0640 must come along with the contents.
  EXPECT_EQ(k::FM::DuplicateFile(source, scratch.path("into"), k::FM::eFMCreateNew), k::eNoErr);
  EXPECT_EQ(scratch.read("into/" + odd), "content");
  EXPECT_EQ(fstest::ModeOf(scratch.text("into/" + odd)), 0640u);
  EXPECT_FALSE(stdfs::exists(scratch.root() / "pwned"));

  EXPECT_EQ(k::FM::DuplicateFile(source, scratch.path("into"), k::FM::eFMCreateNew), k::eFMFileAllreadyExists);
  // The different contents make the replacement visible; without them, eFMCreateAlways could skip
  // the copy and the check would still pass.
  scratch.write("into/" + odd, "old");
  EXPECT_EQ(k::FM::DuplicateFile(source, scratch.path("into"), k::FM::eFMCreateAlways), k::eNoErr);
  EXPECT_EQ(scratch.read("into/" + odd), "content");

  EXPECT_EQ(k::FM::DuplicateFile(source, source, k::FM::eFMOpenOrCreate), k::eFMSamePath);
  EXPECT_EQ(k::FM::DuplicateFile(scratch.path(), scratch.path("x"), k::FM::eFMOpenOrCreate), k::eFMIsNotAFile);
  EXPECT_EQ(k::FM::DuplicateFile(scratch.path("missing"), scratch.path("x"), k::FM::eFMOpenOrCreate),
            k::eFMFileNotFound);
  EXPECT_EQ(k::FM::DuplicateFile(source, KCStPath(), k::FM::eFMOpenOrCreate), k::eFMIllegalPathRef);
  // 7 is not a flag the function accepts, and it is refused before anything is copied.
  EXPECT_EQ(k::FM::DuplicateFile(source, scratch.path("x"), static_cast<k::FM::KECreateFlags>(7)),
            k::eFMWrongParameters);
  // Broken and looping links have nothing to copy.
  stdfs::create_symlink(scratch.root() / "gone", scratch.root() / "dangling");
  // This link names itself, so resolving it cannot reach a file. It gets the same code as a link
  // whose target is missing.
  stdfs::create_symlink(scratch.root() / "loop", scratch.root() / "loop");
  for (const char* link : {"dangling", "loop"})
    EXPECT_EQ(k::FM::DuplicateFile(scratch.path(link), scratch.path("copy"), k::FM::eFMOpenOrCreate),
              k::eFMFileNotFound)
        << link;
  // The copy tool fails (no such folder): its wait status, not a library code.
  const int status = k::FM::DuplicateFile(source, scratch.path("no/such/folder/x"), k::FM::eFMOpenOrCreate);
  // A wait status usually carries the exit code in its second byte, so an exit code of 1 would
  // arrive as 256. The exact number depends on the tool, so the test asks for a positive one.
  EXPECT_GT(status, 0);
}

TEST(FileOperations, SymbolicLinks) {
  fstest::ScratchFolder scratch;
  scratch.write("target", "x");
  KCStPath target = scratch.path("target");
  KCStPath linkPath = scratch.path("sub/link");
  k::KTPathType* link = linkPath.GetPathRef();

  // The folder "sub" does not exist yet, so the call has to create the link's parent as well.
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(target.GetPathRef(), k::FM::eFMCreateNew, link), k::eNoErr);
  EXPECT_EQ(stdfs::read_symlink(scratch.root() / "sub/link"), scratch.root() / "target");
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(target.GetPathRef(), k::FM::eFMCreateNew, link), k::eFMFileAllreadyExists);

  // A dangling link counts as occupying its place.
  stdfs::create_symlink(scratch.root() / "gone", scratch.root() / "dangling");
  KCStPath danglingPath = scratch.path("dangling");
  k::KTPathType* dangling = danglingPath.GetPathRef();
  // eFMOpenOrCreate succeeds without touching the link that is already there, which still points
  // to "gone". eFMCreateAlways, in the next call, replaces it.
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(target.GetPathRef(), k::FM::eFMOpenOrCreate, dangling), k::eNoErr);
  EXPECT_EQ(stdfs::read_symlink(scratch.root() / "dangling"), scratch.root() / "gone");
  EXPECT_EQ(k::FM::CreateFileSystemLink(target.GetPathRef(), k::FM::eFMCreateAlways, dangling, "unused"), k::eNoErr);
  EXPECT_EQ(stdfs::read_symlink(scratch.root() / "dangling"), scratch.root() / "target");

  KCStPath missing = scratch.path("missing");
  // The link's place is already taken here, which gave eFMFileAllreadyExists above. Getting
  // eFMFileNotFound instead shows that the target is checked first.
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(missing.GetPathRef(), k::FM::eFMCreateNew, link), k::eFMFileNotFound);
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(nullptr, k::FM::eFMCreateNew, link), k::eMemNullPointer);
  k::KTPathType* none = nullptr;
  EXPECT_EQ(k::FM::CreatePOSIXSymlink(target.GetPathRef(), k::FM::eFMCreateNew, none), k::eMemNullPointer);
}

TEST(FileOperations, OpenFileLimit) {
  // The limit applies to the whole process, so it is saved here and restored in the last line;
  // otherwise the 64 set below would hold for later tests.
  struct rlimit original {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // 10240 needs a hard limit that allows it; otherwise setting fails and the answer is 0.
  const std::int64_t capped = original.rlim_max >= 10240 ? 10240 : 0;
  // -1 asks for the highest value that can be had: the hard limit, but no more than 10240. Unlike
  // a request that is too large, it also works under a lower hard limit.
  const auto hard = static_cast<std::int64_t>(original.rlim_max < 10240 ? original.rlim_max : 10240);
  EXPECT_EQ(k::FM::SetMaxOpenFiles(100000), capped);
  EXPECT_EQ(k::FM::SetMaxOpenFiles(-1), hard);
  EXPECT_EQ(k::FM::GetMaxOpenFiles(), hard);
  // As an unsigned number, -5 is huge, so it behaves like the 100000 above, whereas -1 has its own
  // meaning.
  EXPECT_EQ(k::FM::SetMaxOpenFiles(-5), capped);  // taken as unsigned
  EXPECT_EQ(k::FM::SetMaxOpenFiles(64), 64);
  EXPECT_EQ(k::FM::GetMaxOpenFiles(), 64);
  ::setrlimit(RLIMIT_NOFILE, &original);
}

TEST(FolderWithRollback, RemovesWhatItCreatedAndNothingElse) {
  fstest::ScratchFolder scratch;
  {
    // The folder already exists, so the guard has created nothing and must remove nothing when the
    // block ends.
    k::FM::KCStCreateFolderWithRollback keep(scratch.path());
    scratch.write("inside", "x");
  }
  EXPECT_EQ(scratch.read("inside"), "x");

  {
    // All three levels are new, so the destructor removes everything from "a" downwards, including
    // the file added after the folders were made.
    k::FM::KCStCreateFolderWithRollback made(scratch.path("a/b/c"));
    EXPECT_TRUE(stdfs::is_directory(scratch.root() / "a/b/c"));
    scratch.write("a/b/c/later.txt", "x");
  }
  EXPECT_FALSE(stdfs::exists(scratch.root() / "a"));

  // What exists where the walk stops is never removed: a file, or a link to a folder.
  scratch.write("file.txt", "precious");
  { k::FM::KCStCreateFolderWithRollback blocked(scratch.path("file.txt/sub")); }
  EXPECT_EQ(scratch.read("file.txt"), "precious");

  stdfs::create_directory(scratch.root() / "real");
  stdfs::create_directory_symlink(scratch.root() / "real", scratch.root() / "link");
  {
    // The walk stops at the link, which exists, so x and y are created behind it in "real". The
    // rollback takes away x with its contents and leaves both the link and its target folder.
    k::FM::KCStCreateFolderWithRollback through(scratch.path("link/x/y"));
    EXPECT_TRUE(stdfs::is_directory(scratch.root() / "real/x/y"));
  }
  EXPECT_TRUE(stdfs::is_symlink(scratch.root() / "link"));
  EXPECT_FALSE(stdfs::exists(scratch.root() / "real/x"));

  { k::FM::KCStCreateFolderWithRollback empty{KCStPath()}; }
}

}  // namespace
