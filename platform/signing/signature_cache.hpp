// Verified signatures of running executables, remembered by the kernel's identity of
// the file's content, so that a file checked once is not read and hashed again.
//
// An entry is made and used only for a file that no unprivileged user can replace or
// rewrite: owned by root and writable by no one else, reached from the root folder
// through folders of which the same holds, on an ext2/3/4, XFS or Btrfs mount without
// nosuid in the helper's own mount namespace (what no unprivileged user can mount: an
// image or a subvolume they built could otherwise hand back a verified file's stamp for
// other content). The file must also be the executable of a running process: the kernel
// then refuses every open for writing (ETXTBSY), so no writer and no writable mapping
// exists, and any later change has to open the file again, which sets its change time.
// An entry is used only when every field of the file's stamp is the same, and only made
// when the change time lay at least two seconds before the check began (timestamps tick
// coarsely; some file systems keep whole seconds). Every other file (the users' own,
// tmpfs, FUSE, network file systems, removable media) is verified every time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/signing/code_signature.hpp"
#include "platform/system/status.hpp"

namespace dorvex::platform {

// What the kernel says of a file's content: it changes with every change of it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  bool operator==(const FileStamp&) const = default;
};

struct SignatureCacheOptions {
  // A folder only root can enter, where the entries outlive the process; empty: memory only.
  std::string folder;
  std::size_t memoryEntries = 64;
  std::size_t storedEntries = 16;
};

class SignatureCache {
 public:
  explicit SignatureCache(SignatureCacheOptions options);
  SignatureCache(const SignatureCache&) = delete;
  SignatureCache& operator=(const SignatureCache&) = delete;

  // As StaticCode::checkValidityAndCopySigningInformation, answered from an entry when
  // the file qualifies and its entry matches; `fromCache` says which it was.
  Status checkValidityAndCopySigningInformation(const StaticCode& code, SigningInformation* out,
                                                bool* fromCache = nullptr);

  // The entries' file in the folder.
  static constexpr const char* kFileName = "signatures";

 private:
  struct Entry {
    FileStamp stamp;
    SigningInformation information;
  };
  struct StampHash {
    std::size_t operator()(const FileStamp& stamp) const;
  };
  using Entries = std::list<Entry>;  // most recently used first

  bool lookup(const FileStamp& stamp, SigningInformation* out);
  void remember(const FileStamp& stamp, const SigningInformation& information);
  void loadOnce();
  void store();

  SignatureCacheOptions options_;
  std::mutex mutex_;
  Entries entries_;
  std::unordered_map<FileStamp, Entries::iterator, StampHash> index_;
  bool loaded_ = false;
  std::mutex storeMutex_;
};

}  // namespace dorvex::platform
