/*
 * Looks up a section of an ELF file by name and returns a copy of its bytes, or nullopt. The entry
 * points build a ReadAt over a descriptor or over memory, and the search sees nothing but that
 * reader and its limit. It picks the header types from the identification bytes, then walks the
 * section headers, comparing names held in the names table. The property list reader hands the
 * bytes found to the parser.
 */
#include "platform/signing/elf_sections.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/signing/property_list.hpp"
#include "platform/system/fd_io.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {
namespace {

// Reads exactly `size` bytes at `offset` of a file of `limit` bytes; false past the end.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, void* into)>;

// Subtracts rather than adds, since offset + size could wrap: offset 2^64-1 with size 2 sums to 1,
// yet is refused here. An empty range at the limit passes.
bool inBounds(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

struct Section {
  std::uint32_t name;
  std::uint32_t type;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
};

// One walker for both ELF classes; Ehdr and Shdr are the class's header types.
template <typename Ehdr, typename Shdr>
std::optional<std::string> findSection(const ReadAt& read, std::uint64_t limit, std::string_view wanted) {
  Ehdr header;
  if (!read(0, sizeof header, &header)) return std::nullopt;
  // sectionAt steps by sizeof(Shdr), so entries of another size would be misread; offset 0 means
  // there is no section table.
  if (header.e_shentsize != sizeof(Shdr) || header.e_shoff == 0) return std::nullopt;

  auto sectionAt = [&](std::uint64_t index) -> std::optional<Section> {
    Shdr raw;
    // The index is bounded first so that the multiplication cannot wrap.
    if (index > (limit / sizeof(Shdr)) || !inBounds(header.e_shoff, (index + 1) * sizeof(Shdr), limit) ||
        !read(header.e_shoff + index * sizeof(Shdr), sizeof raw, &raw)) {
      return std::nullopt;
    }
    return Section{raw.sh_name, raw.sh_type, raw.sh_offset, raw.sh_size, raw.sh_link};
  };

  // Files with many sections keep the real counts in section 0.
  std::uint64_t count = header.e_shnum;
  std::uint64_t namesIndex = header.e_shstrndx;
  // A count of 0 defers to the size field of section 0, and SHN_XINDEX to its link field; each is
  // replaced on its own.
  if (count == 0 || namesIndex == SHN_XINDEX) {
    auto first = sectionAt(0);
    if (!first) return std::nullopt;
    if (count == 0) count = first->size;
    if (namesIndex == SHN_XINDEX) namesIndex = first->link;
  }
  // The count is capped before it is multiplied, as section 0 can give any 64-bit value.
  if (count == 0 || count > kMaxElfSections || namesIndex >= count ||
      !inBounds(header.e_shoff, count * sizeof(Shdr), limit)) {
    return std::nullopt;
  }

  auto contents = [&](const Section& section) -> std::optional<std::string> {
    // A NOBITS section takes no room in the file, so there are no bytes to read. The size is
    // checked before the string is allocated.
    if (section.type == SHT_NOBITS || section.size > kMaxElfSectionSize ||
        !inBounds(section.offset, section.size, limit)) {
      return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(section.size), '\0');
    if (!read(section.offset, bytes.size(), bytes.data())) return std::nullopt;
    return bytes;
  };

  auto namesSection = sectionAt(namesIndex);
  if (!namesSection || namesSection->type != SHT_STRTAB) return std::nullopt;
  auto names = contents(*namesSection);
  if (!names) return std::nullopt;

  // Section 0 is reserved. The first section with the wanted name decides, even when its contents
  // are refused.
  for (std::uint64_t i = 1; i < count; ++i) {
    auto section = sectionAt(i);
    if (!section) return std::nullopt;
    if (section->name >= names->size()) continue;
    const char* name = names->data() + section->name;
    std::size_t room = names->size() - section->name;
    std::size_t length = strnlen(name, room);
    if (length == room) continue;  // not terminated inside the table
    if (std::string_view(name, length) == wanted) return contents(*section);
  }
  return std::nullopt;
}

std::optional<std::string> findSection(const ReadAt& read, std::uint64_t limit, std::string_view name) {
  unsigned char ident[EI_NIDENT];
  if (!read(0, sizeof ident, ident)) return std::nullopt;
  // Headers are used as read, without swapping bytes, so only little-endian files are accepted.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB || ident[EI_VERSION] != EV_CURRENT) {
    return std::nullopt;
  }
  if (ident[EI_CLASS] == ELFCLASS64) return findSection<Elf64_Ehdr, Elf64_Shdr>(read, limit, name);
  if (ident[EI_CLASS] == ELFCLASS32) return findSection<Elf32_Ehdr, Elf32_Shdr>(read, limit, name);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readElfSection(int fd, std::string_view name, std::uint64_t limit) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  // UINT64_MAX thus means the whole file, while a shorter limit hides what follows it, even from
  // headers that point there.
  limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(st.st_size));
  ReadAt read = [fd, limit](std::uint64_t offset, std::size_t size, void* into) {
    if (!inBounds(offset, size, limit)) return false;
    return readFullyAt(fd, offset, into, size);
  };
  return findSection(read, limit, name);
}

std::optional<std::string> readElfSection(int fd, std::string_view name) {
  return readElfSection(fd, name, UINT64_MAX);
}

std::optional<std::string> readElfSectionFromImage(std::string_view image, std::string_view name) {
  ReadAt read = [image](std::uint64_t offset, std::size_t size, void* into) {
    if (!inBounds(offset, size, image.size())) return false;
    std::memcpy(into, image.data() + offset, size);
    return true;
  };
  return findSection(read, image.size(), name);
}

std::optional<Value> copyEmbeddedPropertyList(const std::string& executablePath, std::string_view section) {
  UniqueFd fd(::open(executablePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto bytes = readElfSection(fd.get(), section);
  if (!bytes) return std::nullopt;
  return parsePropertyList(*bytes);
}

}  // namespace dorvex::platform
