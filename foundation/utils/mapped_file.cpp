#include <basalt/utils/mapped_file.hpp>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include <boost/interprocess/exceptions.hpp>

#include <basalt/fs/open_files.hpp>

namespace kvKorvoV17_10_14::Utils {

namespace bip = boost::interprocess;

KCStFileReadMemObj::KCStFileReadMemObj(const FM::KCStPath& file) {
  const auto text = file.NativePathStr();
  m_mapping = bip::file_mapping(text.c_str(), bip::read_only);
  const std::uint64_t size = file.GetFileSize();
  // Something that has no size of its own (a folder) cannot be mapped as a file.
  if (file.GetStatus() != eNoErr) throw bip::interprocess_exception(bip::error_info(bip::other_error));
  // The mapping library takes a length of 0 for "the whole file" and refuses an empty one:
  // an empty file is an empty block.
  if (size == 0) return;
  m_region = bip::mapped_region(m_mapping, bip::read_only, 0, static_cast<std::size_t>(size));
  m_data = static_cast<char*>(m_region.get_address());
  m_size = m_capacity = m_region.get_size();
}

KCStFileReadMemObj::~KCStFileReadMemObj() {
  // The memory belongs to the mapping: the block must not free it.
  m_data = nullptr;
  m_size = m_capacity = 0;
}

KCStFileWriteMemObj::KCStFileWriteMemObj(const FM::KCStPath& file, std::size_t size) {
  {
    FM::KCStFileCreate created(file, FM::eFMCreateAlways, FM::eFMReadWritePerm, 0644);
    if (created.IsUsable()) created.SetFileSize(size);
    if (!created.IsUsable()) throw bip::interprocess_exception(bip::error_info(bip::other_error));
    // A mapped page without room behind it faults on its first write: take the room now, so
    // that a full disk is this exception instead. File systems without fallocate go on.
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(created.GetFileRef()));
    if (size != 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
      throw bip::interprocess_exception(bip::error_info(errno));
  }
  const auto text = file.NativePathStr();
  m_mapping = bip::file_mapping(text.c_str(), bip::read_write);
  if (size == 0) return;
  m_region = bip::mapped_region(m_mapping, bip::read_write, 0, size);
  m_data = static_cast<char*>(m_region.get_address());
  m_size = m_capacity = m_region.get_size();
}

KCStFileWriteMemObj::~KCStFileWriteMemObj() {
  m_data = nullptr;
  m_size = m_capacity = 0;
}

}  // namespace kvKorvoV17_10_14::Utils
