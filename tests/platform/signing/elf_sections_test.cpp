// Named sections of ELF files that anyone may have written: ELF images made here, field
// by field, so that each way a section table can mislead the reader is shown on its own.
#include <elf.h>
#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "platform/system/unique_fd.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

struct Section {
  std::string name;
  std::string bytes;
  std::uint32_t type = SHT_PROGBITS;
};

// An ELF image of the class of Ehdr and Shdr: the header, the sections' bytes, the names
// table and the section headers, in that order. Section 0 is the null one, section 1
// the names table, the given ones follow. `edit` may change any header before it is
// written.
template <typename Ehdr, typename Shdr>
std::string elfImage(const std::vector<Section>& sections,
                     const std::function<void(Ehdr&, std::vector<Shdr>&)>& edit = {}) {
  std::string image(sizeof(Ehdr), '\0');
  std::vector<Shdr> headers(2 + sections.size());
  std::memset(headers.data(), 0, headers.size() * sizeof(Shdr));
  std::string names(1, '\0');
  auto addName = [&](const std::string& name) {
    const auto at = static_cast<std::uint32_t>(names.size());
    names += name;
    names += '\0';
    return at;
  };
  headers[1].sh_name = addName(".shstrtab");
  headers[1].sh_type = SHT_STRTAB;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    Shdr& header = headers[2 + i];
    header.sh_name = addName(sections[i].name);
    header.sh_type = sections[i].type;
    header.sh_offset = image.size();
    header.sh_size = sections[i].bytes.size();
    if (sections[i].type != SHT_NOBITS) image += sections[i].bytes;
  }
  headers[1].sh_offset = image.size();
  headers[1].sh_size = names.size();
  image += names;
  image.resize((image.size() + 7) & ~std::size_t{7}, '\0');

  Ehdr header;
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Ehdr);
  header.e_shentsize = sizeof(Shdr);
  header.e_shoff = image.size();
  header.e_shnum = static_cast<std::uint16_t>(headers.size());
  header.e_shstrndx = 1;
  if (edit) edit(header, headers);
  std::memcpy(image.data(), &header, sizeof header);
  image.append(reinterpret_cast<const char*>(headers.data()), headers.size() * sizeof(Shdr));
  return image;
}

using Edit64 = std::function<void(Elf64_Ehdr&, std::vector<Elf64_Shdr>&)>;

const std::vector<Section> kSections = {
    {".text", std::string(40, '\x90')},
    {std::string(kIdentifierSection), "com.dorvex.test.Sections"},
    {".bss", std::string(16, '\0'), SHT_NOBITS},
};
constexpr std::size_t kIdentifierIndex = 3;

TEST(ElfSections, FindsASectionByItsNameInBothClasses) {
  for (const std::string& image :
       {elfImage<Elf64_Ehdr, Elf64_Shdr>(kSections), elfImage<Elf32_Ehdr, Elf32_Shdr>(kSections)}) {
    EXPECT_EQ(readElfSectionFromImage(image, kIdentifierSection), "com.dorvex.test.Sections");
    EXPECT_EQ(readElfSectionFromImage(image, ".text"), std::string(40, '\x90'));
    EXPECT_FALSE(readElfSectionFromImage(image, ".dorvex"));
    EXPECT_FALSE(readElfSectionFromImage(image, ".bss")) << "a section without bytes in the file";
  }
}

// Each a table that points the reader astray; none may be read past or taken at its word.
TEST(ElfSections, MisleadingTablesFindNothing) {
  struct Case {
    const char* name;
    Edit64 edit;
    std::vector<Section> sections = kSections;
  };
  // The wanted section's name last in the names table, and the wanted section larger
  // than a section may be.
  const std::vector<Section> identifierLast(kSections.begin(), kSections.end() - 1);
  std::vector<Section> oversized = kSections;
  oversized[kIdentifierIndex - 2].bytes.assign(kMaxElfSectionSize + 1, 'x');
  const Case cases[] = {
      {"not ELF", [](Elf64_Ehdr& h, auto&) { h.e_ident[EI_MAG1] = 'X'; }},
      {"big-endian", [](Elf64_Ehdr& h, auto&) { h.e_ident[EI_DATA] = ELFDATA2MSB; }},
      {"no class", [](Elf64_Ehdr& h, auto&) { h.e_ident[EI_CLASS] = ELFCLASSNONE; }},
      {"another version", [](Elf64_Ehdr& h, auto&) { h.e_ident[EI_VERSION] = EV_NONE; }},
      {"no section table", [](Elf64_Ehdr& h, auto&) { h.e_shoff = 0; }},
      {"names table out of range", [](Elf64_Ehdr& h, auto&) { h.e_shstrndx = h.e_shnum; }},
      {"names table of another type", [](auto&, auto& s) { s[1].sh_type = SHT_PROGBITS; }},
      {"names table past the end", [](auto&, auto& s) { s[1].sh_offset = 1u << 30; }},
      {"section past the end", [](auto&, auto& s) { s[kIdentifierIndex].sh_offset = 1u << 30; }},
      {"section wrapping around", [](auto&, auto& s) { s[kIdentifierIndex].sh_size = ~std::uint64_t{0}; }},
      {"section over the bound", {}, oversized},
      {"name past the names table", [](auto&, auto& s) { s[kIdentifierIndex].sh_name = 1u << 20; }},
      {"name not terminated in the table", [](auto&, auto& s) { s[1].sh_size -= 1; }, identifierLast},
      {"more sections than the bound",
       [](Elf64_Ehdr& h, auto& s) {
         h.e_shnum = 0;
         s[0].sh_size = kMaxElfSections + 1;
       }},
      {"more sections than the file holds", [](Elf64_Ehdr& h, auto&) { h.e_shnum = 200; }},
  };
  for (const Case& c : cases) {
    const std::string image = elfImage<Elf64_Ehdr, Elf64_Shdr>(c.sections, c.edit);
    EXPECT_FALSE(readElfSectionFromImage(image, kIdentifierSection)) << c.name;
  }
}

// Files with more sections than the header's fields hold keep the count and the names
// table's index in section 0.
TEST(ElfSections, CountsKeptInSectionZeroAreRead) {
  const std::string image = elfImage<Elf64_Ehdr, Elf64_Shdr>(kSections, [](Elf64_Ehdr& h, auto& s) {
    s[0].sh_size = h.e_shnum;
    s[0].sh_link = h.e_shstrndx;
    h.e_shnum = 0;
    h.e_shstrndx = SHN_XINDEX;
  });
  EXPECT_EQ(readElfSectionFromImage(image, kIdentifierSection), "com.dorvex.test.Sections");
}

// On a file, only what lies within the limit counts: a signed file's trailer may not
// bring a section of its own.
TEST(ElfSections, AFileIsReadWithinItsLimit) {
  const test_support::ScratchFolder folder("dorvex-elf-sections");
  const std::string image = elfImage<Elf64_Ehdr, Elf64_Shdr>(kSections);
  folder.write("probe", image);
  const UniqueFd fd(::open(folder.text("probe").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_EQ(readElfSection(fd.get(), kIdentifierSection), readElfSectionFromImage(image, kIdentifierSection));
  EXPECT_EQ(readElfSection(fd.get(), kIdentifierSection, image.size()), "com.dorvex.test.Sections");
  EXPECT_FALSE(readElfSection(fd.get(), kIdentifierSection, image.size() - 1)) << "the table reaches past the limit";
  EXPECT_FALSE(readElfSection(fd.get(), kIdentifierSection, 0));
}

TEST(ElfSections, EmbeddedPropertyListsAreParsedOrRefused) {
  const test_support::ScratchFolder folder("dorvex-elf-sections");
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><string>com.dorvex.test.Sections</string></dict></plist>";
  folder.write("listed", elfImage<Elf64_Ehdr, Elf64_Shdr>({{std::string(kInfoPlistSection), plist}}));
  folder.write("garbled", elfImage<Elf64_Ehdr, Elf64_Shdr>({{std::string(kInfoPlistSection), "<plist><dict>"}}));
  folder.write("unlisted", elfImage<Elf64_Ehdr, Elf64_Shdr>(kSections));

  const std::optional<Value> listed = copyEmbeddedPropertyList(folder.text("listed"));
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listed->find("CFBundleIdentifier"));
  EXPECT_EQ(*listed->find("CFBundleIdentifier"), Value("com.dorvex.test.Sections"));
  EXPECT_FALSE(copyEmbeddedPropertyList(folder.text("listed"), kLaunchdPlistSection));
  EXPECT_FALSE(copyEmbeddedPropertyList(folder.text("garbled")));
  EXPECT_FALSE(copyEmbeddedPropertyList(folder.text("unlisted")));
  EXPECT_FALSE(copyEmbeddedPropertyList(folder.text("missing")));
}

}  // namespace
}  // namespace dorvex::platform
