#include "platform/signing/signature_cache.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/signing/hex.hpp"
#include "platform/system/fd_io.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {
namespace {

constexpr std::int64_t kMinimumAgeNs = 2'000'000'000;
constexpr std::size_t kMaxStoredFileSize = 1u << 20;
constexpr std::string_view kHeader = "dorvex signature cache 1";

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t nowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool stampOf(int fd, FileStamp* out) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *out = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
  return true;
}

// Owned by root and writable by nobody else: only root can change what it holds or,
// for a folder, which files it holds.
bool onlyRootWrites(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// A local disk file system, whose kernel code sets the change time on every write,
// truncation and first write through a new mapping of a page, mounted without nosuid.
// Who mounted it is not recorded anywhere; but every way an unprivileged user has of
// mounting (FUSE, udisks, the user mounts of fstab) sets nosuid, ext4, XFS and Btrfs
// cannot be mounted inside a user's own namespaces, and a mount of another namespace
// is not reachable from the helper's root (see reachedThroughRootsFolders).
bool onMachineDisk(int fd) {
  // statfs(2)'s ST_VALID: the kernel filled in the mount's flags (glibc does not name it).
  constexpr unsigned long kFlagsValid = 0x0020;
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0 || (info.f_flags & kFlagsValid) == 0 || (info.f_flags & ST_NOSUID) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// The mount, device and inode of `name` in the folder `fd` (of `fd` itself for "").
bool identityOf(int fd, const char* name, struct statx* out) {
  const int flags = (*name ? AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT : AT_EMPTY_PATH) | AT_STATX_DONT_SYNC;
  return ::statx(fd, name, flags, STATX_INO | STATX_MNT_ID, out) == 0 && (out->stx_mask & STATX_MNT_ID) != 0 &&
         (out->stx_mask & STATX_INO) != 0;
}

// The file's path from the helper's root, walked one name at a time through O_PATH
// descriptors (which open nothing and follow no link), passes only folders that root
// alone may change and ends at the same file on the same mount: nobody else can rename
// it away or another file into its place, and its mount is one of the helper's own.
bool reachedThroughRootsFolders(int fd) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  struct statx file {};
  if (length <= 1 || static_cast<std::size_t>(length) >= sizeof target || target[0] != '/' ||
      !identityOf(fd, "", &file)) {
    return false;
  }
  std::string_view rest(target + 1, static_cast<std::size_t>(length) - 1);
  UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!folder || ::fstat(folder.get(), &info) != 0 || !onlyRootWrites(info)) return false;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (name.empty()) return false;
    if (slash == std::string_view::npos) {
      struct statx last {};
      return identityOf(folder.get(), name.c_str(), &last) && last.stx_mnt_id == file.stx_mnt_id &&
             last.stx_dev_major == file.stx_dev_major && last.stx_dev_minor == file.stx_dev_minor &&
             last.stx_ino == file.stx_ino;
    }
    UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next || ::fstat(next.get(), &info) != 0 || !S_ISDIR(info.st_mode) || !onlyRootWrites(info)) return false;
    folder = std::move(next);
    rest.remove_prefix(slash + 1);
  }
}

// No unprivileged user can replace or rewrite the file: owned by root and writable by
// no one else, on a disk the machine mounted, in folders that root alone may change.
bool onlyRootCanChange(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && onlyRootWrites(info) && onMachineDisk(fd) &&
         reachedThroughRootsFolders(fd);
}

// The file is a running executable: the kernel refuses to open it for writing, also
// to root, so nothing can be writing it or have it mapped for writing now.
bool writesRefused(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int writer = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) {
    ::close(writer);
    return false;
  }
  return errno == ETXTBSY;
}

std::string readSmallFile(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  char buffer[128];
  const ssize_t n = fd ? ::read(fd.get(), buffer, sizeof buffer) : -1;
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Entries outlive the process, not the boot: device numbers may name other disks after one.
const std::string& bootId() {
  static const std::string* const id = [] {
    std::string text = readSmallFile("/proc/sys/kernel/random/boot_id");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return new std::string(text);
  }();
  return *id;
}

std::string stampText(const FileStamp& stamp) {
  return std::to_string(stamp.device) + ' ' + std::to_string(stamp.inode) + ' ' + std::to_string(stamp.size) + ' ' +
         std::to_string(stamp.modifiedNs) + ' ' + std::to_string(stamp.changedNs);
}

// The program that wrote the entries: another build of it might verify differently.
const std::string& writerStamp() {
  static const std::string* const text = [] {
    UniqueFd self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    FileStamp stamp;
    return new std::string(self && stampOf(self.get(), &stamp) ? stampText(stamp) : std::string());
  }();
  return *text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool parseHex(std::string_view text, std::vector<std::uint8_t>* out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out->clear();
  out->reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// Splits off the next blank-separated word of `rest`.
std::string_view nextWord(std::string_view* rest) {
  const std::size_t end = rest->find(' ');
  const std::string_view word = rest->substr(0, end);
  *rest = end == std::string_view::npos ? std::string_view() : rest->substr(end + 1);
  return word;
}

template <typename Number>
bool parseNumber(std::string_view word, Number* out) {
  if (word.empty()) return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return error == std::errc() && end == word.data() + word.size();
}

// "entry DEV INO SIZE MTIME CTIME IDENTIFIER COUNT CERT...", IDENTIFIER "-" for none.
bool parseEntry(std::string_view line, FileStamp* stamp, SigningInformation* information) {
  if (nextWord(&line) != "entry") return false;
  if (!parseNumber(nextWord(&line), &stamp->device) || !parseNumber(nextWord(&line), &stamp->inode) ||
      !parseNumber(nextWord(&line), &stamp->size) || !parseNumber(nextWord(&line), &stamp->modifiedNs) ||
      !parseNumber(nextWord(&line), &stamp->changedNs)) {
    return false;
  }
  const std::string_view identifier = nextWord(&line);
  if (identifier != "-") {
    std::vector<std::uint8_t> bytes;
    if (!parseHex(identifier, &bytes)) return false;
    information->identifier = std::string(bytes.begin(), bytes.end());
  }
  std::size_t count = 0;
  if (!parseNumber(nextWord(&line), &count) || count > kMaxCertificates) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> der;
    if (!parseHex(nextWord(&line), &der)) return false;
    information->certificates.emplace_back(std::move(der));
  }
  return line.empty();
}

std::string entryText(const FileStamp& stamp, const SigningInformation& information) {
  std::string line = "entry " + stampText(stamp) + ' ';
  if (information.identifier) {
    appendHex(&line, reinterpret_cast<const std::uint8_t*>(information.identifier->data()),
              information.identifier->size());
  } else {
    line += '-';
  }
  line += ' ' + std::to_string(information.certificates.size());
  for (const Certificate& certificate : information.certificates) {
    line += ' ';
    appendHex(&line, certificate.der().data(), certificate.der().size());
  }
  line += '\n';
  return line;
}

// The folder, when it is root's alone; made (mode 0700) when missing and `create`.
UniqueFd openFolder(const std::string& path, bool create) {
  if (path.empty() || ::geteuid() != 0) return {};
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd folder(::open(path.c_str(), kFlags));
  if (!folder && errno == ENOENT && create && ::mkdir(path.c_str(), 0700) == 0)
    folder.reset(::open(path.c_str(), kFlags));
  if (!folder) return {};
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 077) != 0) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      syslog(LOG_WARNING, "signature cache: %s is not a folder only root can enter; entries are kept in memory only",
             path.c_str());
    return {};
  }
  return folder;
}

}  // namespace

std::size_t SignatureCache::StampHash::operator()(const FileStamp& stamp) const {
  std::uint64_t h = stamp.inode * 0x9E3779B97F4A7C15ull;
  for (std::uint64_t v : {stamp.device, stamp.size, static_cast<std::uint64_t>(stamp.modifiedNs),
                          static_cast<std::uint64_t>(stamp.changedNs)}) {
    h = (h ^ v) * 0x100000001B3ull;
  }
  return static_cast<std::size_t>(h);
}

SignatureCache::SignatureCache(SignatureCacheOptions options) : options_(std::move(options)) {}

Status SignatureCache::checkValidityAndCopySigningInformation(const StaticCode& code, SigningInformation* out,
                                                              bool* fromCache) {
  if (fromCache) *fromCache = false;
  // Taken before anything is read: a change after this moment sets a later change time.
  const std::int64_t checkBegan = nowNs();
  FileStamp before;
  const bool qualifies = stampOf(code.fd(), &before) && onlyRootCanChange(code.fd()) && writesRefused(code.fd());
  if (qualifies) {
    loadOnce();
    if (lookup(before, out)) {
      if (fromCache) *fromCache = true;
      return status::kSuccess;
    }
  }

  const Status result = code.checkValidityAndCopySigningInformation(out);
  if (result != status::kSuccess || !qualifies || before.changedNs > checkBegan - kMinimumAgeNs) return result;
  FileStamp after;
  if (stampOf(code.fd(), &after) && after == before && writesRefused(code.fd())) {
    remember(before, *out);
    store();
  }
  return result;
}

bool SignatureCache::lookup(const FileStamp& stamp, SigningInformation* out) {
  std::lock_guard lock(mutex_);
  const auto found = index_.find(stamp);
  if (found == index_.end()) return false;
  entries_.splice(entries_.begin(), entries_, found->second);
  *out = found->second->information;
  return true;
}

void SignatureCache::remember(const FileStamp& stamp, const SigningInformation& information) {
  std::lock_guard lock(mutex_);
  if (const auto found = index_.find(stamp); found != index_.end()) {
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  entries_.push_front({stamp, information});
  index_.emplace(stamp, entries_.begin());
  while (entries_.size() > options_.memoryEntries) {
    index_.erase(entries_.back().stamp);
    entries_.pop_back();
  }
}

void SignatureCache::loadOnce() {
  std::lock_guard lock(mutex_);
  if (loaded_) return;
  loaded_ = true;
  const UniqueFd folder = openFolder(options_.folder, false);
  if (!folder) return;
  UniqueFd file(::openat(folder.get(), kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
      (info.st_mode & 077) != 0 || static_cast<std::uint64_t>(info.st_size) > kMaxStoredFileSize) {
    return;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  if (!readFullyAt(file.get(), 0, text.data(), text.size())) return;

  std::string_view rest(text);
  auto nextLine = [&rest](std::string_view* line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // a cut file ends without one
    *line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view line;
  if (!nextLine(&line) || line != kHeader) return;
  if (!nextLine(&line) || bootId().empty() || line != "boot " + bootId()) return;
  if (!nextLine(&line) || writerStamp().empty() || line != "writer " + writerStamp()) return;
  while (nextLine(&line) && entries_.size() < options_.memoryEntries) {
    Entry entry;
    if (!parseEntry(line, &entry.stamp, &entry.information)) return;
    if (index_.count(entry.stamp)) continue;
    entries_.push_back(std::move(entry));
    index_.emplace(entries_.back().stamp, std::prev(entries_.end()));
  }
}

void SignatureCache::store() {
  if (options_.folder.empty() || options_.storedEntries == 0 || bootId().empty() || writerStamp().empty()) return;
  std::string text = std::string(kHeader) + "\nboot " + bootId() + "\nwriter " + writerStamp() + '\n';
  {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Entry& entry : entries_) {
      if (count++ == options_.storedEntries) break;
      text += entryText(entry.stamp, entry.information);
    }
  }
  if (text.size() > kMaxStoredFileSize) return;

  std::lock_guard lock(storeMutex_);
  const UniqueFd folder = openFolder(options_.folder, true);
  if (!folder) return;
  static std::atomic<unsigned> serial{0};
  std::string temporary = std::string(kFileName) + '.';
  temporary.insert(temporary.begin(), '.');
  temporary += std::to_string(::getpid()) + '.' + std::to_string(serial.fetch_add(1));
  UniqueFd file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return;
  // Renamed into place whole: a reader sees the old entries or the new ones.
  const bool written = writeAll(file.get(), text);
  file.reset();
  if (!written || ::renameat(folder.get(), temporary.c_str(), folder.get(), kFileName) != 0)
    ::unlinkat(folder.get(), temporary.c_str(), 0);
}

}  // namespace dorvex::platform
