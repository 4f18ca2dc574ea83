// The root class of the library's objects that can say whether they are usable: a status
// code of the last construction or operation, and the virtual IsValidSelf().
#pragma once

#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {

class KUValidatable {
 public:
  KUValidatable() noexcept = default;
  explicit KUValidatable(int status) noexcept : m_status(status) {}
  KUValidatable(const KUValidatable&) noexcept = default;
  KUValidatable& operator=(const KUValidatable&) noexcept = default;
  virtual ~KUValidatable() = default;

  // The base is always valid; derived classes say what valid means for them.
  virtual bool IsValidSelf() const { return true; }

  // The code of the last construction or operation.
  int GetStatus() const noexcept { return m_status; }
  // IsValidSelf() and then a status of eNoErr, in that order (IsValidSelf may set the status).
  bool IsUsable() const { return IsValidSelf() && m_status == eNoErr; }

 protected:
  void SetStatus(int status) const noexcept { m_status = status; }

  // Mutable: const queries such as IsValidSelf record their finding here.
  mutable int m_status = eNoErr;
};

}  // namespace kvKorvoV17_10_14

using kvKorvoV17_10_14::KUValidatable;
