// KCDate: a calendar date on the Gregorian calendar, with end-of-month aware month and year
// arithmetic and a compact "YYYYMMDD" text form.
#pragma once

#include <basalt/formats/xmlable.hpp>
#include <basalt/fs/validatable.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

namespace boost::gregorian {
class date;
}

namespace kvKorvoV17_10_14::Utils {

class KCDate : public KUValidatable, public XML::KCXMLable {
 public:
  // Today, in local time.
  KCDate();
  // Throws the Gregorian-date exceptions for an impossible date (bad year, month or day).
  KCDate(unsigned short year, unsigned char month, unsigned char day);
  KCDate(const KCDate& other);
  // An allocation failure leaves the date and records the failure in the status.
  KCDate& operator=(const KCDate& other) noexcept;
  ~KCDate() override;

  unsigned short Year() const noexcept;
  unsigned char Month() const noexcept;
  unsigned char Day() const noexcept;

  // From the last day of a month to the last day of the target month; otherwise the day
  // stays, limited to the target month's length. A result outside the years 1400 to 9999
  // leaves a date that is not valid (IsValidSelf() false, parts 0, empty text).
  void add_years(int years) noexcept;
  void add_months(int months) noexcept;
  void add_weeks(int weeks) noexcept;
  void add_days(int days) noexcept;

  friend bool operator==(const KCDate& a, const KCDate& b) noexcept;
  friend bool operator!=(const KCDate& a, const KCDate& b) noexcept { return !(a == b); }
  friend bool operator<(const KCDate& a, const KCDate& b) noexcept;
  friend bool operator<=(const KCDate& a, const KCDate& b) noexcept { return !(b < a); }
  friend bool operator>(const KCDate& a, const KCDate& b) noexcept { return b < a; }
  friend bool operator>=(const KCDate& a, const KCDate& b) noexcept { return !(a < b); }

  // False for not-a-date and the two infinities.
  bool IsValidSelf() const override;
  // "YYYYMMDD", or "YYYY-MM-DD" with separator '-'; no separator when it is 0.
  KCFixedString<15> toString(char separator = 0) const noexcept;
  // Exactly eight digits "YYYYMMDD" of a possible date; anything else records the
  // failure in the status and leaves the date.
  void fromString(const char* text) noexcept;

  void SerializeXML(XML::KCXMLSerializerBase& serializer) override;

 private:
  boost::gregorian::date* m_date;
};

}  // namespace kvKorvoV17_10_14::Utils
