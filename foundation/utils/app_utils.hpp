// Facts about the running application and process, opening files and URLs with the
// desktop, the clipboard and screens where a desktop offers them, clocks, memory figures
// and the library's initialisation flags.
//
// Where this machine has no facility (no display for the clipboard, no window list for
// screens), each operation answers with its failure or neutral result.
#pragma once

#include <basalt/formats/geometry.hpp>
#include <basalt/fs/path.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>
#include <basalt/utils/mem_obj.hpp>

#include <sys/types.h>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace kvKorvoV17_10_14::Utils {

// Application and process

// The executable of this process (cut to 2047); unchanged on failure.
void GetCurrentProcessPath(KCFixedString<2047>& out) noexcept;
pid_t GetCurrentProcessID() noexcept;
// A running process whose name (its command name or the file name it was started as)
// equals name (exact) or contains it.
bool IsApplicationRunning(const char* name, bool exact) noexcept;
// Nothing to do without a window system that lets an application raise itself.
void BringCurrentAppToFront() noexcept;
// "CFBundleVersion" (bundleVersion) or "CFBundleGetInfoString" from the bundle's
// Info.plist, falling back to "CFBundleVersion"; out unchanged when neither is there.
// -1 when the path has no text.
int GetVersionString(const FM::KCStPath& bundle, fstr::fstring_ref_base<char> out, bool bundleVersion) noexcept;
// No version resources here: three empty texts.
void GetVersionNumbers(const void* resources, char* major, char* minor, char* revision) noexcept;
// Opened with the desktop's default application (xdg-open); its exit status, -1 when it
// cannot be started.
int LaunchFromPath(const FM::KCStPath& path) noexcept;
// Shows the file's folder in the file viewer; 0 or -1.
int OpenFolderAndSelectFile(const FM::KCStPath& path) noexcept;
// "https://" and "korvo-vantry://" texts as URLs, anything else as a file path; 0 or -1.
int OpenURL(std::string_view text) noexcept;
// The terminal's bell when standard error is one.
void DefaultSystemBeep() noexcept;
int SetStringToClipboard(std::string_view text) noexcept;
int GetStringFromClipboard(std::string& out) noexcept;
void GetScreenRectInPixels(KURect<short>& rect) noexcept;
void GetAllScreensRectsInPixels(std::vector<KURect<short>>& rects, bool flip) noexcept;
std::uint32_t GetKeyboardViewerBaseSize() noexcept;
int Init(unsigned long long flags) noexcept;
unsigned long long GetInitFlags() noexcept;
// The component just before the last one named exactly "VurAduvu"; empty without one.
std::string_view ExtractBranchNameFromPath(std::string_view path) noexcept;
int GetCompiledFromBranchName(std::string_view path, fstr::fstring_ref_base<char> out) noexcept;
void ReportProcessMemory(std::ostream& out) noexcept;
// Diagnostic dump: the block as desktop/plugins_xml/FOLDER/FILE, with FOLDER cut to 255 and
// its separators turned into "_"; the folders are made when missing.
int write_memobj_to_desktop(const KCStMemObj& block, std::string_view folder, std::string_view file) noexcept;

// A scope for code written for platforms that pool temporary objects; nothing here.
class KCStNSAutoreleasePool {
 public:
  KCStNSAutoreleasePool() noexcept = default;
  ~KCStNSAutoreleasePool() = default;
  KCStNSAutoreleasePool(const KCStNSAutoreleasePool&) = delete;
  KCStNSAutoreleasePool& operator=(const KCStNSAutoreleasePool&) = delete;
};

// Clocks and memory

double GetSecondsCount() noexcept;
// In 60ths of a second.
double GetTickExact() noexcept;
std::uint32_t GetTickCount() noexcept;
void Sleep(unsigned milliseconds) noexcept;
// total = installed physical memory, used = this process's resident (virtual) size,
// free = total - used, never below 0; -1 when the figures cannot be read.
int GetPhysicalMemoryRawData(std::uint64_t& total, std::uint64_t& free, std::uint64_t& used) noexcept;
int GetVirtualMemoryRawData(std::uint64_t& total, std::uint64_t& free, std::uint64_t& used) noexcept;
int GetNormalizedMemoryUsagePercent(double& percent, bool) noexcept;
// ctime's text of now without its line feed.
void GetCurrentDateAndTimeString(fstr::fstring_ref_base<char> out) noexcept;
void GetCurrentDateAndTimeString(KCFixedStringBase& out) noexcept;
// The global locale's collate hash of the text.
void GetHashFromString(const KCFixedString<127>& text, long& out) noexcept;

}  // namespace kvKorvoV17_10_14::Utils
