// The "List Order" settings reader on arbitrary text: malformed YAML of any kind must come
// back as eFMReadFailed, never as an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <basalt/fs/folder_iterator.hpp>

namespace k = kvKorvoV17_10_14;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<k::fstr::fstring_base<255>> names;
  const int result = k::FM::KCStFolderIterator::ReadItemOrderFromIstream(in, names);
  if (result != k::eNoErr && result != k::eFMReadFailed) std::abort();
  if (result != k::eNoErr && !names.empty()) std::abort();
  return 0;
}
