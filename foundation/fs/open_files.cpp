#include <basalt/fs/open_files.hpp>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "fs_internal.hpp"

namespace kvKorvoV17_10_14::FM {

using detail::CodeFromErrno;

namespace {

// A single read or write reports its count as ssize_t, so no call may ask for more than that type
// can hold.
constexpr std::uint64_t kMaxTransfer = SSIZE_MAX;

// Keeps the low 32 bits as a signed number: handle 5 gives descriptor 5, all bits set gives -1.
// Null gives 0, which is a legal descriptor, so the fd < 0 tests let it through.
int DescriptorOf(KTOpenFileType* handle) noexcept {
  return static_cast<int>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
}

// Widening through intptr_t extends the sign, so -1 becomes a pointer with all bits set on 64-bit
// systems too.
KTOpenFileType* HandleOf(int fd) noexcept { return reinterpret_cast<KTOpenFileType*>(static_cast<std::intptr_t>(fd)); }

// Both openers call this before AccessFlags, whose default branch would otherwise turn an unknown
// value into a read-only open.
bool IsKnownPermission(KEPermitions permission) noexcept {
  return permission == eFMReadPerm || permission == eFMWritePerm || permission == eFMReadWritePerm;
}

int AccessFlags(KEPermitions permission) noexcept {
  switch (permission) {
    case eFMWritePerm:
      return O_WRONLY;
    case eFMReadWritePerm:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

// O_CLOEXEC goes into the open call itself, so a program started by another thread cannot inherit
// the descriptor and keep its lock alive. The mode counts only when flags contain O_CREAT.
int OpenRetrying(const char* path, int flags, mode_t mode) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor opened without waiting (O_NONBLOCK) is kept only when it is a regular file
// (and, given same, that very file); it then blocks as usual again.
int KeepIfRegular(int fd, const struct stat* same) noexcept {
  struct stat now {};
  int result = eNoErr;
  if (::fstat(fd, &now) != 0)
    result = CodeFromErrno(errno);
  else if (!S_ISREG(now.st_mode))
    result = eFMIsNotAFile;
  else if (same != nullptr && (now.st_dev != same->st_dev || now.st_ino != same->st_ino))
    result = eFMFileNotFound;  // replaced meanwhile
  else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    result = CodeFromErrno(errno);
  if (result != eNoErr) ::close(fd);
  return result;
}

// Opens the checked file through its O_PATH descriptor.
int OpenThroughProbe(int probe, const char* path, int access, int& fd) noexcept {
  struct stat kind {};
  if (::fstat(probe, &kind) != 0) return CodeFromErrno(errno);
  if (!S_ISREG(kind.st_mode)) return eFMIsNotAFile;
  char through[32];
  std::snprintf(through, sizeof through, "/proc/self/fd/%d", probe);
  fd = OpenRetrying(through, access | O_NOCTTY, 0);
  if (fd >= 0) return eNoErr;
  if (errno != ENOENT) return CodeFromErrno(errno);
  // No /proc: the path again, without waiting, and kept only if it is the same file.
  const int direct = OpenRetrying(path, access | O_NONBLOCK | O_NOCTTY, 0);
  if (direct < 0) return CodeFromErrno(errno);
  if (const int kept = KeepIfRegular(direct, &kind); kept != eNoErr) return kept;
  fd = direct;
  return eNoErr;
}

// Opens the regular file at path with the access flags, and nothing else: the kind is
// taken from an O_PATH descriptor, which opens no device and no FIFO (opening one can
// block, release a writer waiting for a reader, or act on a device), and the file is then
// opened through that descriptor, so that it is the file that was checked.
int OpenRegularFile(const char* path, int access, int& fd) noexcept {
  fd = -1;
  const int probe = OpenRetrying(path, O_PATH, 0);
  if (probe < 0) return CodeFromErrno(errno);
  const int result = OpenThroughProbe(probe, path, access, fd);
  ::close(probe);
  return result;
}

// The exclusive write lock: Linux has no lock flag for open, so it is taken right after;
// it waits while another descriptor holds it.
int LockForWriting(int fd) noexcept {
  // Only a wait broken by a signal is repeated. After any other error the descriptor is still
  // open, and the caller has to close it.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return CodeFromErrno(errno);
  }
  return eNoErr;
}

// Reads until size bytes are in or the file ends; count says how many arrived.
int ReadFully(int fd, char* buffer, std::uint64_t size, std::uint64_t& count) noexcept {
  count = 0;
  while (count < size) {
    // With size 10 and a first read of 4, the next round asks for 6 bytes at buffer + 4.
    const std::uint64_t chunk = size - count < kMaxTransfer ? size - count : kMaxTransfer;
    const ssize_t n = ::read(fd, buffer + count, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CodeFromErrno(errno);
    }
    // End of file is a success with count below size, so callers compare the two and shrink their
    // buffer.
    if (n == 0) break;
    count += static_cast<std::uint64_t>(n);
  }
  return eNoErr;
}

// Writes everything: a short write is continued, so a disk that fills up part-way is
// reported (eFMDiskFull) rather than taken for success.
int WriteFully(int fd, const char* data, std::uint64_t size) noexcept {
  // With size 0 the loop never runs: the result is eNoErr, and neither data nor fd is touched.
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t chunk = size - done < kMaxTransfer ? size - done : kMaxTransfer;
    const ssize_t n = ::write(fd, data + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CodeFromErrno(errno);
    }
    // A write that makes no progress would otherwise repeat forever.
    if (n == 0) return eFMWriteFailed;
    done += static_cast<std::uint64_t>(n);
  }
  return eNoErr;
}

}  // namespace

KTOpenFileType* GetInvalidOpenFileRef() noexcept { return HandleOf(-1); }

// Compares the whole pointer with the one invalid value, so it does not tell whether the
// descriptor is still open: a handle passed to CloseFile keeps its value and still passes.
bool IsValidOpenFileRef(KTOpenFileType* handle) noexcept { return handle != GetInvalidOpenFileRef(); }

int OpenFile(KTPathType* ref, KEPermitions permission, KTOpenFileType*& out) noexcept {
  out = GetInvalidOpenFileRef();
  if (!IsValid(ref)) return eMemNullPointer;
  if (!IsKnownPermission(permission)) return eFMWrongParameters;
  try {
    // The open below has no O_CREAT, so this function never creates a file; one removed after this
    // test makes the open fail instead.
    if (!DoesFileExist(ref)) return eFMFileNotFound;
    const int fd = OpenRetrying(detail::CStrOf(ref), AccessFlags(permission), 0);
    if (fd < 0) return CodeFromErrno(errno);
    if (permission != eFMReadPerm) {
      if (const int locked = LockForWriting(fd); locked != eNoErr) {
        ::close(fd);
        return locked;
      }
    }
    // The end is looked up only once the lock is held. If the file grew from 100 to 140 bytes
    // while this call waited, a cursor set earlier would stand at 100 and overwrite the other
    // writer's 40 bytes.
    if (permission == eFMWritePerm && ::lseek(fd, 0, SEEK_END) < 0) {
      // Saved first, because close can change errno.
      const int err = errno;
      ::close(fd);
      return CodeFromErrno(err);
    }
    out = HandleOf(fd);
    return eNoErr;
  } catch (...) {
    return eGenericErr;
  }
}

namespace {

int CreateParentFolder(KTPathType* ref) noexcept {
  try {
    KCStPath parent(std::string_view(detail::PathOf(ref).parent_path().native()), true);
    return CreateFolder(parent);
  } catch (const std::bad_alloc&) {
    return eMemOutOfMemory;
  } catch (...) {
    return eGenericErr;
  }
}

// What follows the open of a file to create: the write lock, the truncation (under the
// lock, never under another writer), the mode when one is given, and the cursor at the end
// for eFMWritePerm. The descriptor is closed on failure.
int FinishCreate(int fd, KECreateFlags flags, KEPermitions permission, const mode_t* mode,
                 KTOpenFileType*& out) noexcept {
  const bool locked = permission != eFMReadPerm;
  int result = locked ? LockForWriting(fd) : eNoErr;
  if (result == eNoErr && flags == eFMCreateAlways && locked && ::ftruncate(fd, 0) != 0) result = CodeFromErrno(errno);
  if (result == eNoErr && mode != nullptr && ::fchmod(fd, *mode) != 0) result = CodeFromErrno(errno);
  if (result == eNoErr && permission == eFMWritePerm && ::lseek(fd, 0, SEEK_END) < 0) result = CodeFromErrno(errno);
  if (result != eNoErr) {
    ::close(fd);
    return result;
  }
  out = HandleOf(fd);
  return eNoErr;
}

// The mode of a file that a whole-file write creates.
constexpr mode_t kWholeFileMode = 0644;

// Opens for a whole-file write (write only, locked, cursor at the end): an existing regular
// file keeps its mode and owner, a new one gets kWholeFileMode, and anything else is
// refused unopened (a FIFO would block, a device act).
int OpenForWholeWrite(KTPathType* ref, KECreateFlags flags, KTOpenFileType*& out) noexcept {
  out = GetInvalidOpenFileRef();
  if (ref == nullptr) return eMemNullPointer;
  if (const int made = CreateParentFolder(ref); made != eNoErr) return made;
  const char* const path = detail::CStrOf(ref);
  int fd = -1;
  int result = OpenRegularFile(path, O_WRONLY, fd);
  bool created = false;
  if (result == eFMFileNotFound) {
    fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, kWholeFileMode);
    created = fd >= 0;
    if (created) {
      result = eNoErr;
    } else if (errno == EEXIST) {
      // Made meanwhile, or a link to a missing file, whose target this makes (with the
      // umask's share of the mode: it cannot tell whether it made it).
      fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY, kWholeFileMode);
      result = fd < 0 ? CodeFromErrno(errno) : KeepIfRegular(fd, nullptr);
    } else {
      result = CodeFromErrno(errno);
    }
  }
  if (result != eNoErr) return result;
  return FinishCreate(fd, flags, eFMWritePerm, created ? &kWholeFileMode : nullptr, out);
}

}  // namespace

int CreateAFile(KTPathType* ref, KECreateFlags flags, KEPermitions permission, KTOpenFileType*& out,
                std::uint16_t mode) noexcept {
  out = GetInvalidOpenFileRef();
  if (ref == nullptr) return eMemNullPointer;
  if (!IsKnownPermission(permission) || flags < eFMOpenOrCreate || flags > eFMCreateAlways) return eFMWrongParameters;
  if (const int made = CreateParentFolder(ref); made != eNoErr) return made;
  int openFlags = AccessFlags(permission) | O_CREAT;
  if (flags == eFMCreateNew) openFlags |= O_EXCL;
  // An unlocked file has no other writer to wait for: it is truncated at once.
  if (flags == eFMCreateAlways && permission == eFMReadPerm) openFlags |= O_TRUNC;
  const int fd = OpenRetrying(detail::CStrOf(ref), openFlags, mode);
  if (fd < 0) return CodeFromErrno(errno);
  const mode_t exact = mode;
  return FinishCreate(fd, flags, permission, &exact, out);
}

int CloseFile(KTOpenFileType*& handle) noexcept {
  // The handle keeps its value, so the caller must not use it again: the system may give the same
  // number to the next file opened.
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  // The descriptor is gone after close even when it reports EINTR: never close it twice.
  if (::close(fd) != 0 && errno != EINTR) return CodeFromErrno(errno);
  return eNoErr;
}

int ReadFromFile(KTOpenFileType* handle, void* buffer, std::uint64_t size, std::uint64_t& count) noexcept {
  count = 0;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  ssize_t n;
  do {
    // Only an interrupted call is repeated. A short count goes to the caller as it is; ReadFully
    // is the variant that continues.
    n = ::read(fd, buffer, size < kMaxTransfer ? size : kMaxTransfer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return CodeFromErrno(errno);
  count = static_cast<std::uint64_t>(n);
  return eNoErr;
}

int WriteToFile(KTOpenFileType* handle, const void* data, std::uint64_t size, std::uint64_t& count) noexcept {
  count = 0;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  ssize_t n;
  do {
    n = ::write(fd, data, size < kMaxTransfer ? size : kMaxTransfer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return CodeFromErrno(errno);
  count = static_cast<std::uint64_t>(n);
  return eNoErr;
}

int GetFileSizeFromOpenFileRef(KTOpenFileType* handle, std::uint64_t& size) noexcept {
  size = 0;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  struct stat st {};
  // Asks the descriptor, not a path, so the answer holds even after the file was renamed or
  // deleted.
  if (::fstat(fd, &st) != 0) return CodeFromErrno(errno);
  size = static_cast<std::uint64_t>(st.st_size);
  return eNoErr;
}

// Growing a file fills the new part with zero bytes, and the cursor stays where it was, even
// beyond a new, smaller end.
int SetFileSize(KTOpenFileType* handle, std::uint64_t size) noexcept {
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  // off_t is signed: a size of 2^63 would turn negative in the cast below.
  if (size > static_cast<std::uint64_t>(LLONG_MAX)) return eFMFileSizeTooBig;
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? eNoErr : CodeFromErrno(errno);
}

int GetFileCursor(KTOpenFileType* handle, std::int64_t& position) noexcept {
  position = 0;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  // A move by zero from the current place reports the cursor without changing it.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return CodeFromErrno(errno);
  position = at;
  return eNoErr;
}

int SetFileCursor(KTOpenFileType* handle, std::int64_t offset, KEPositionMode mode) noexcept {
  // The mode is used as an index into kWhence, so this test must stay ahead of the lookup, and the
  // table must keep the order of KEPositionMode.
  if (mode < eFMFromStart || mode > eFMFromEnd) return eFMWrongParameters;
  const int fd = DescriptorOf(handle);
  if (fd < 0) return eFMIllegalOpenFileRef;
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return ::lseek(fd, static_cast<off_t>(offset), kWhence[mode]) < 0 ? CodeFromErrno(errno) : eNoErr;
}

int FlushFileBuffers(KTOpenFileType* handle) noexcept {
  const int fd = DescriptorOf(handle);
  // A bad handle gives the converted EBADF here, where the neighbouring functions return
  // eFMIllegalOpenFileRef.
  if (fd < 0) return ConvertErrorPOSIX(EBADF);
  return ::fsync(fd) == 0 ? eNoErr : CodeFromErrno(errno);
}

int ReadTheWholeFile(KTOpenFileType* handle, Utils::KCStMemObj& block) noexcept {
  std::uint64_t size = 0;
  if (const int sized = GetFileSizeFromOpenFileRef(handle, size); sized != eNoErr) return sized;
  if (size > SIZE_MAX) return eFMFileSizeTooBig;
  if (const int grown = block.ResizePtr(static_cast<std::size_t>(size)); grown != eNoErr) return grown;
  if (block.Empty()) return eMemNewFailed;
  // The caller may have moved the cursor, and the read has to start at byte 0. The old position is
  // not restored afterwards.
  if (const int moved = SetFileCursor(handle, 0, eFMFromStart); moved != eNoErr) return moved;
  std::uint64_t count = 0;
  const int result = ReadFully(DescriptorOf(handle), block.GetPtr(), size, count);
  // A file that shrank meanwhile must not leave bytes that were never read in the block.
  if (result == eNoErr && count < size) (void)block.ResizePtr(static_cast<std::size_t>(count));
  return result;
}

int CreateTempFile(KTPathType* folder, KTOpenFileType*& file, KTPathType*& path) noexcept {
  file = GetInvalidOpenFileRef();
  path = nullptr;
  KTPathType* pattern = nullptr;
  int result = CreatePathRef(folder, ".KSXXXXXX", pattern);
  if (result != eNoErr) return result;
  try {
    result = CreateFolder(folder);
    if (result == eNoErr) {
      // mkostemp writes the chosen name over the X characters, so it works on a copy and the
      // pattern's path stays unchanged. The descriptor does not pass through OpenFile and
      // therefore carries no lock.
      std::string text = detail::PathOf(pattern).native();
      const int fd = ::mkostemp(text.data(), O_CLOEXEC);
      if (fd < 0) {
        result = CodeFromErrno(errno);
      } else {
        // The text now holds the real file name. The handle is handed out only when this reference
        // exists; otherwise the file is deleted, since the caller would have no name to remove it
        // by.
        result = CreatePathRefFromString(text, path, true);
        if (result == eNoErr) {
          file = HandleOf(fd);
        } else {
          ::unlink(text.c_str());
          ::close(fd);
        }
      }
    }
  } catch (...) {
    result = eGenericErr;
  }
  // Reached after success, failure and exception alike, so the pattern is released on each way out
  // once it was created.
  DisposePathRef(pattern);
  return result;
}

int CreateTempFile(KTOpenFileType*& file, KTPathType*& path) noexcept {
  file = GetInvalidOpenFileRef();
  path = nullptr;
  try {
    KCStPath folder(eUserDomain, eTemporaryFolder);
    if (!folder.IsValidSelf() || folder.GetStatus() != eNoErr) return folder.GetStatus();
    return CreateTempFile(folder.GetPathRef(), file, path);
  } catch (...) {
    return eGenericErr;
  }
}

bool IsWritable(KTPathType* ref) noexcept {
  int fd = -1;
  if (!IsValid(ref) || OpenRegularFile(detail::CStrOf(ref), O_WRONLY, fd) != eNoErr) return false;
  const bool locked = LockForWriting(fd) == eNoErr;
  ::close(fd);
  return locked;
}

// The FM qualifier is needed: inside the class the plain name finds this member, which takes no
// argument.
bool KCStPath::IsWritable() const noexcept { return FM::IsWritable(GetPathRef()); }

// KCStFile

KCStFile::KCStFile() noexcept : m_handle(GetInvalidOpenFileRef()) { SetStatus(eNoErr); }

KCStFile::KCStFile(const KCStPath& path, KEPermitions permission) noexcept : m_handle(GetInvalidOpenFileRef()) {
  // A constructor cannot return the code, so users check the handle and the status before going
  // on.
  SetStatus(OpenFile(path.GetPathRef(), permission, m_handle));
}

KCStFile::~KCStFile() {
  if (IsValidOpenFileRef(m_handle)) SetStatus(CloseFile(m_handle));
}

bool KCStFile::IsValidSelf() const { return IsValidOpenFileRef(m_handle); }

// Stores the code and hands it back, so an operation can record and return it in one expression.
int KCStFile::Keep(int code) const noexcept {
  SetStatus(code);
  return code;
}

std::uint64_t KCStFile::GetFileSize() const noexcept {
  std::uint64_t size = 0;
  // An empty file and a failed query both yield 0, so the read methods look at GetStatus before
  // trusting the number.
  Keep(GetFileSizeFromOpenFileRef(m_handle, size));
  return size;
}

std::int64_t KCStFile::GetCursor() const noexcept {
  std::int64_t position = 0;
  Keep(GetFileCursor(m_handle, position));
  return position;
}

int KCStFile::SetCursor(long long offset, KEPositionMode mode) const noexcept {
  return Keep(SetFileCursor(m_handle, offset, mode));
}

int KCStFile::FlushBuffers() const noexcept { return Keep(FlushFileBuffers(m_handle)); }

int KCStFile::base_ReadToKCStMemObj(Utils::KCStMemObj& block) const noexcept {
  const std::uint64_t size = GetFileSize();
  if (GetStatus() != eNoErr) return GetStatus();
  if (size > SIZE_MAX) return Keep(eFMFileSizeTooBig);
  if (const int grown = block.ResizePtr(static_cast<std::size_t>(size)); grown != eNoErr) return Keep(grown);
  // An empty file is a success with a block resized to 0, unlike in ReadTheWholeFile.
  if (size == 0) return GetStatus();
  std::uint64_t count = 0;
  // Reading begins at the current cursor, which is 0 right after a read-only open.
  const int result = ReadFully(DescriptorOf(m_handle), block.GetPtr(), size, count);
  if (result == eNoErr && count < size) (void)block.ResizePtr(static_cast<std::size_t>(count));
  return Keep(result);
}

int KCStFileRead::Read(void* buffer, std::uint64_t size, std::uint64_t& count) const noexcept {
  return Keep(ReadFromFile(m_handle, buffer, size, count));
}

int KCStFileRead::ReadToStdString(std::string& out) const noexcept {
  const std::uint64_t size = GetFileSize();
  if (GetStatus() != eNoErr || size == 0) return GetStatus();
  try {
    // A size beyond max_size would make resize throw length_error, which the handler below does
    // not catch and which would end the program in a noexcept method.
    if (size > out.max_size()) return Keep(eFMFileSizeTooBig);
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return Keep(eMemNewFailed);
  }
  std::uint64_t count = 0;
  const int result = ReadFully(DescriptorOf(m_handle), out.data(), size, count);
  // Runs after a read error too, so the string keeps the bytes that arrived before it and no
  // filler.
  out.resize(static_cast<std::size_t>(count));
  return Keep(result);
}

int KCStFileRead::ReadToFString(fstr::fstring_ref_base<char> out) const noexcept {
  const std::uint64_t size = GetFileSize();
  if (GetStatus() != eNoErr || size == 0) return GetStatus();
  // The target cannot grow: with capacity 128, a file of 300 bytes gives its first 128 and still
  // eNoErr.
  const std::uint64_t wanted = size < out.capacity() ? size : out.capacity();
  out.resize(static_cast<std::size_t>(wanted));
  std::uint64_t count = 0;
  const int result = ReadFully(DescriptorOf(m_handle), out.data(), wanted, count);
  out.resize(static_cast<std::size_t>(count));
  return Keep(result);
}

int KCStFileWrite::Write(const void* data, std::uint64_t size, std::uint64_t& count) const noexcept {
  return Keep(WriteToFile(m_handle, data, size, count));
}

int KCStFileWrite::WriteFromKCStMemObj(const Utils::KCStMemObj& block) const noexcept {
  return WriteFromString(std::string_view(block.GetPtr(), block.GetPtrSize()));
}

int KCStFileWrite::WriteFromString(std::string_view text) const noexcept {
  const int fd = DescriptorOf(m_handle);
  // WriteFully does not touch the descriptor for an empty text, so without this test such a write
  // on an invalid handle would succeed.
  if (fd < 0) return Keep(eFMIllegalOpenFileRef);
  return Keep(WriteFully(fd, text.data(), text.size()));
}

KCStFileCreate::KCStFileCreate(const KCStPath& path, KECreateFlags flags, KEPermitions permission,
                               unsigned short mode) noexcept {
  // The base constructor has already set the handle to invalid; CreateAFile then fills it, and the
  // KCStFile destructor closes it.
  SetStatus(CreateAFile(path.GetPathRef(), flags, permission, m_handle, mode));
}

// Returns nothing, so GetStatus is the only way to learn whether the resize worked.
void KCStFileCreate::SetFileSize(unsigned long long size) const noexcept { Keep(FM::SetFileSize(m_handle, size)); }

// Whole-file transfers

namespace {

// A default-built object has eNoErr but no handle, so the status alone is not enough.
bool IsUsable(const KCStFile& file) noexcept { return file.IsValidSelf() && file.GetStatus() == eNoErr; }

int OpenError(const KCStFile& file) noexcept {
  // Makes sure a file that is not usable never reports eNoErr to the caller.
  return file.GetStatus() != eNoErr ? file.GetStatus() : eFMFileNotOpened;
}

// The file objects of the whole-file transfers: only a regular file is opened.
class WholeFileRead final : public KCStFileRead {
 public:
  explicit WholeFileRead(const KCStPath& path) noexcept {
    KTPathType* const ref = path.GetPathRef();
    if (!IsValid(ref)) {
      SetStatus(eMemNullPointer);
      return;
    }
    int fd = -1;
    SetStatus(OpenRegularFile(detail::CStrOf(ref), O_RDONLY, fd));
    if (fd >= 0) m_handle = HandleOf(fd);
  }
};

class WholeFileWrite final : public KCStFileWrite {
 public:
  WholeFileWrite(const KCStPath& path, KECreateFlags flags) noexcept {
    SetStatus(OpenForWholeWrite(path.GetPathRef(), flags, m_handle));
  }
};

int WriteWhole(const KCStPath& path, std::string_view bytes, KECreateFlags flags) noexcept {
  WholeFileWrite file(path, flags);
  if (!IsUsable(file)) return OpenError(file);
  return file.WriteFromString(bytes);
}

}  // namespace

int ReadFileToKCStMemObj(const KCStPath& path, Utils::KCStMemObj& block) noexcept {
  WholeFileRead file(path);
  if (!IsUsable(file)) return OpenError(file);
  return file.base_ReadToKCStMemObj(block);
}

int ReadFileToString(const KCStPath& path, std::string& out) noexcept {
  WholeFileRead file(path);
  if (!IsUsable(file)) return OpenError(file);
  return file.ReadToStdString(out);
}

int ReadFileToString(const KCStPath& path, fstr::fstring_ref_base<char> out) noexcept {
  WholeFileRead file(path);
  if (!IsUsable(file)) return OpenError(file);
  return file.ReadToFString(out);
}

int WriteFileFromKCStMemObj(const KCStPath& path, const Utils::KCStMemObj& block) noexcept {
  return WriteWhole(path, std::string_view(block.GetPtr(), block.GetPtrSize()), eFMCreateAlways);
}

int WriteFileFromMemory(const KCStPath& path, void* data, std::size_t size) noexcept {
  // Null with size 0 is accepted and leaves an empty file.
  if (data == nullptr && size != 0) return eMemNullPointer;
  return WriteWhole(path, std::string_view(static_cast<const char*>(data), size), eFMCreateAlways);
}

int WriteFileFromString(const KCStPath& path, std::string_view text) noexcept {
  return WriteWhole(path, text, eFMCreateAlways);
}

int AppendFileFromString(const KCStPath& path, std::string_view text) noexcept {
  // Existing content is kept and the cursor starts at its end: appending "ab" and then "cd" to a
  // new file gives "abcd".
  return WriteWhole(path, text, eFMOpenOrCreate);
}

// KCStFileWithDefaultValue

KCStFileWithDefaultValue::KCStFileWithDefaultValue(const KCStPath& file, std::string_view defaultValue)
    : m_stored(defaultValue), m_value(defaultValue), m_path(file) {
  // Both strings already hold the default, so a missing or unreadable file leaves it in force.
  if (!m_path.IsFile(false)) return;
  std::string text;
  if (ReadFileToString(m_path, text) == eNoErr) {
    // The copy has to come before the move below, which leaves text without its content.
    m_stored = text;
    m_value = std::move(text);
  }
}

KCStFileWithDefaultValue::~KCStFileWithDefaultValue() {
  // Only a difference from the starting value is saved: an untouched default creates no file, and
  // a value changed and then set back writes nothing.
  if (m_value != m_stored) (void)WriteFileFromString(m_path, m_value);
}

int WriteFileToDesktopIf(std::string_view folder, std::string_view file, std::string_view text,
                         bool condition) noexcept {
  if (!condition) return eGenericErr;
  try {
    KCStPath path(eUserDomain, eDesktopFolder, folder);
    (void)CreateFolder(path);
    // Until here the path names the folder, which had to be created first; from here on it names
    // the file.
    path.Append(file);
    if (const int appended = AppendFileFromString(path, text); appended != eNoErr) return appended;
    // Text and separator are two appends, each with its own open and lock; when the first fails,
    // no separator is written.
    return AppendFileFromString(path, "\n...\n");
  } catch (...) {
    return eGenericErr;
  }
}

}  // namespace kvKorvoV17_10_14::FM
