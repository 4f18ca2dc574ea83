// A whole file mapped into memory and presented as a byte block, to read a file or fill
// one in place. Unlike the rest of the library the constructors throw
// boost::interprocess::interprocess_exception when the file cannot be made, opened or mapped.
//
// The blocks are for reading (data, size, comparison): growing or assigning one is not
// part of their use. A file that another process shrinks while it is mapped faults on access.
#pragma once

#include <cstddef>

#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <basalt/fs/path.hpp>
#include <basalt/utils/mem_obj.hpp>

namespace kvKorvoV17_10_14::Utils {

// An existing file, mapped read-only; an empty file gives an empty block.
class KCStFileReadMemObj : public KCStMemObj {
 public:
  explicit KCStFileReadMemObj(const FM::KCStPath& file);
  ~KCStFileReadMemObj();
  KCStFileReadMemObj(const KCStFileReadMemObj&) = delete;
  KCStFileReadMemObj& operator=(const KCStFileReadMemObj&) = delete;

 private:
  boost::interprocess::file_mapping m_mapping;
  boost::interprocess::mapped_region m_region;
};

// The file created (or truncated) with mode 0644 and exactly `size` bytes, mapped read-write:
// what is written into the block reaches the file.
class KCStFileWriteMemObj : public KCStMemObj {
 public:
  KCStFileWriteMemObj(const FM::KCStPath& file, std::size_t size);
  ~KCStFileWriteMemObj();
  KCStFileWriteMemObj(const KCStFileWriteMemObj&) = delete;
  KCStFileWriteMemObj& operator=(const KCStFileWriteMemObj&) = delete;

 private:
  boost::interprocess::file_mapping m_mapping;
  boost::interprocess::mapped_region m_region;
};

}  // namespace kvKorvoV17_10_14::Utils
