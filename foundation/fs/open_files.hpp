// Open files: the handle functions on plain descriptors, the owning file objects, whole-file
// reads and writes, temporary files, a text setting kept in one file, and the desktop dump.
//
// Opening for writing takes an exclusive advisory lock (flock) for as long as the descriptor
// is open: a second open for writing, from this process or another, waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <basalt/fs/file_operations.hpp>
#include <basalt/fs/path.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/utils/mem_obj.hpp>

namespace kvKorvoV17_10_14 {

// An open file is its descriptor carried in the pointer value; all bits set is invalid.
struct KTOpenFileType;

namespace FM {

// Access mode (the name is spelled so).
enum KEPermitions : int {
  eFMReadPerm = 0,
  eFMWritePerm = 1,      // write only, locked, cursor at the end
  eFMReadWritePerm = 2,  // read and write, locked
};

enum KEPositionMode : int { eFMFromStart = 0, eFMFromCurrent = 1, eFMFromEnd = 2 };

// Handle functions. Any handle whose low 32 bits are negative is eFMIllegalOpenFileRef.
int OpenFile(KTPathType* ref, KEPermitions permission, KTOpenFileType*& out) noexcept;
int CreateAFile(KTPathType* ref, KECreateFlags flags, KEPermitions permission, KTOpenFileType*& out,
                std::uint16_t mode) noexcept;
// The caller's handle variable is not reset.
int CloseFile(KTOpenFileType*& handle) noexcept;
// One read of up to size bytes; count 0 at the end of the file.
int ReadFromFile(KTOpenFileType* handle, void* buffer, std::uint64_t size, std::uint64_t& count) noexcept;
// One write; a short write is not repeated.
int WriteToFile(KTOpenFileType* handle, const void* data, std::uint64_t size, std::uint64_t& count) noexcept;
int GetFileSizeFromOpenFileRef(KTOpenFileType* handle, std::uint64_t& size) noexcept;
int SetFileSize(KTOpenFileType* handle, std::uint64_t size) noexcept;
int GetFileCursor(KTOpenFileType* handle, std::int64_t& position) noexcept;
int SetFileCursor(KTOpenFileType* handle, std::int64_t offset, KEPositionMode mode) noexcept;
int FlushFileBuffers(KTOpenFileType* handle) noexcept;
// The whole file from its start into the block; eMemNewFailed for an empty file.
int ReadTheWholeFile(KTOpenFileType* handle, Utils::KCStMemObj& block) noexcept;
KTOpenFileType* GetInvalidOpenFileRef() noexcept;
bool IsValidOpenFileRef(KTOpenFileType* handle) noexcept;

// Creates and opens (read and write, mode 0600) a new file named from ".KSXXXXXX" in the
// folder, creating the folder first. The caller owns the file and the path, and deletes the file.
int CreateTempFile(KTPathType* folder, KTOpenFileType*& file, KTPathType*& path) noexcept;
// The same in the user's temporary folder.
int CreateTempFile(KTOpenFileType*& file, KTPathType*& path) noexcept;
// Whether the regular file opens for writing (waits while another descriptor holds the
// write lock); anything else is not opened and not writable.
bool IsWritable(KTPathType* ref) noexcept;

// An open file, closed by the destructor. Every operation keeps its code as the object's error.
class KCStFile : public KUValidatable {
 public:
  KCStFile() noexcept;
  KCStFile(const KCStPath& path, KEPermitions permission) noexcept;
  ~KCStFile() override;
  KCStFile(const KCStFile&) = delete;
  KCStFile& operator=(const KCStFile&) = delete;

  bool IsValidSelf() const override;

  std::uint64_t GetFileSize() const noexcept;  // 0 on failure
  std::int64_t GetCursor() const noexcept;     // 0 on failure
  int SetCursor(long long offset, KEPositionMode mode) const noexcept;
  int FlushBuffers() const noexcept;
  KTOpenFileType* GetFileRef() const noexcept { return m_handle; }
  // Sizes the block to the file and reads the whole file into it.
  int base_ReadToKCStMemObj(Utils::KCStMemObj& block) const noexcept;

 protected:
  int Keep(int code) const noexcept;

  KTOpenFileType* m_handle;
};

class KCStFileRead : public KCStFile {
 public:
  explicit KCStFileRead(const KCStPath& path) noexcept : KCStFile(path, eFMReadPerm) {}

  int Read(void* buffer, std::uint64_t size, std::uint64_t& count) const noexcept;
  // An empty file leaves the string as it was.
  int ReadToStdString(std::string& out) const noexcept;
  // At most the string's capacity; an empty file leaves the string as it was.
  int ReadToFString(fstr::fstring_ref_base<char> out) const noexcept;

 protected:
  KCStFileRead() noexcept = default;
};

class KCStFileWrite : public KCStFile {
 public:
  explicit KCStFileWrite(const KCStPath& path, KEPermitions permission = eFMWritePerm) noexcept
      : KCStFile(path, permission) {}

  int Write(const void* data, std::uint64_t size, std::uint64_t& count) const noexcept;
  // The whole content; a short write is completed, and one that cannot be is a failure.
  int WriteFromKCStMemObj(const Utils::KCStMemObj& block) const noexcept;
  int WriteFromString(std::string_view text) const noexcept;

 protected:
  KCStFileWrite() noexcept = default;
};

class KCStFileCreate : public KCStFileWrite {
 public:
  KCStFileCreate(const KCStPath& path, KECreateFlags flags, KEPermitions permission, unsigned short mode) noexcept;

  void SetFileSize(unsigned long long size) const noexcept;
  int ReadToKCStMemObj(Utils::KCStMemObj& block) const noexcept { return base_ReadToKCStMemObj(block); }
};

// Whole-file transfers: open, one size query, the transfer, close. Only a regular file is
// opened (followed through links); anything else is eFMIsNotAFile, unopened.
int ReadFileToKCStMemObj(const KCStPath& path, Utils::KCStMemObj& block) noexcept;
int ReadFileToString(const KCStPath& path, std::string& out) noexcept;
int ReadFileToString(const KCStPath& path, fstr::fstring_ref_base<char> out) noexcept;
// Truncate an existing file, which keeps its mode and owner, or create one with mode 0644;
// then write everything.
int WriteFileFromKCStMemObj(const KCStPath& path, const Utils::KCStMemObj& block) noexcept;
int WriteFileFromMemory(const KCStPath& path, void* data, std::size_t size) noexcept;
int WriteFileFromString(const KCStPath& path, std::string_view text) noexcept;
// Appends, creating the file (0644) and its folders when missing; an existing file keeps
// its mode and owner.
int AppendFileFromString(const KCStPath& path, std::string_view text) noexcept;

// A text setting kept in one file: read at construction, written back at destruction
// when the value changed.
class KCStFileWithDefaultValue {
 public:
  KCStFileWithDefaultValue(const KCStPath& file, std::string_view defaultValue);
  ~KCStFileWithDefaultValue();
  KCStFileWithDefaultValue(const KCStFileWithDefaultValue&) = delete;
  KCStFileWithDefaultValue& operator=(const KCStFileWithDefaultValue&) = delete;

  std::string_view GetValue() const noexcept { return m_value; }
  void SetValue(std::string_view value) { m_value = value; }

 private:
  std::string m_stored;
  std::string m_value;
  KCStPath m_path;
};

// Appends text and a "\n...\n" separator to desktop/folder/file when condition holds;
// eGenericErr and nothing done otherwise.
int WriteFileToDesktopIf(std::string_view folder, std::string_view file, std::string_view text,
                         bool condition) noexcept;

}  // namespace FM
}  // namespace kvKorvoV17_10_14
