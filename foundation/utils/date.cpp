/*
 * Keeps a calendar date in its own heap-allocated Boost Gregorian date, so the header needs only a
 * forward declaration. Construction allocates it, copying duplicates it and the destructor frees
 * it. Stepping and comparing work directly on that date, while SerializeXML goes through toString
 * and, when reading, fromString. Assignment and parsing report failure through the status and keep
 * the old date.
 */
#include <basalt/utils/date.hpp>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <cstdio>
#include <cstring>
#include <new>

namespace kvKorvoV17_10_14::Utils {

namespace {
namespace greg = boost::gregorian;

// A date operation that could not be done: an assignment without memory, a text that is
// not a date.
constexpr int kDateNotDone = -2009;
}  // namespace

KCDate::KCDate() : m_date(new greg::date(greg::day_clock::local_day())) {}

KCDate::KCDate(unsigned short year, unsigned char month, unsigned char day)
    : m_date(new greg::date(year, month, day)) {}

KCDate::KCDate(const KCDate& other)
    : KUValidatable(other), XML::KCXMLable(other), m_date(new greg::date(*other.m_date)) {}

KCDate& KCDate::operator=(const KCDate& other) noexcept {
  if (this == &other) return *this;
  // The copy is made before the old date is freed, so running out of memory leaves m_date usable.
  auto* copy = new (std::nothrow) greg::date(*other.m_date);
  if (!copy) {
    SetStatus(kDateNotDone);
    return *this;
  }
  delete m_date;
  m_date = copy;
  return *this;
}

KCDate::~KCDate() { delete m_date; }

unsigned short KCDate::Year() const noexcept { return m_date->year(); }
unsigned char KCDate::Month() const noexcept { return static_cast<unsigned char>(m_date->month().as_number()); }
unsigned char KCDate::Day() const noexcept { return static_cast<unsigned char>(m_date->day().as_number()); }

// The calendar's month and year steps already keep the end of a month at the end.
void KCDate::add_years(int years) { *m_date += greg::years(years); }
// 30 January 2023 plus one month is 28 February; as that is a month's end, minus one month then
// gives 31 January, not the 30th.
void KCDate::add_months(int months) { *m_date += greg::months(months); }
void KCDate::add_weeks(int weeks) { *m_date += greg::weeks(weeks); }
void KCDate::add_days(int days) { *m_date += greg::days(days); }

bool operator==(const KCDate& a, const KCDate& b) noexcept { return a.m_date->day_number() == b.m_date->day_number(); }
bool operator<(const KCDate& a, const KCDate& b) noexcept { return a.m_date->day_number() < b.m_date->day_number(); }

bool KCDate::IsValidSelf() const { return !m_date->is_special(); }

KCFixedString<15> KCDate::toString(char separator) const noexcept {
  KCFixedString<15> text;
  // A special date has no digits to print and gives an empty text, which fromString refuses.
  if (m_date->is_special()) return text;
  char buffer[16];
  if (separator)
    std::snprintf(buffer, sizeof buffer, "%04u%c%02u%c%02u", unsigned{Year()}, separator, unsigned{Month()}, separator,
                  unsigned{Day()});
  else
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", unsigned{Year()}, unsigned{Month()}, unsigned{Day()});
  text = buffer;
  return text;
}

void KCDate::fromString(const char* text) noexcept {
  bool digits = text && std::strlen(text) == 8;
  // The length is tested first, so a null or short text is never indexed; "2024-3-5" has eight
  // characters but fails at the first dash.
  for (int i = 0; digits && i < 8; ++i) digits = text[i] >= '0' && text[i] <= '9';
  if (!digits) {
    SetStatus(kDateNotDone);
    return;
  }
  // "20230230" passes the digit test but throws here before the assignment, so the old date stays.
  try {
    *m_date = greg::from_undelimited_string(text);
  } catch (...) {
    SetStatus(kDateNotDone);
  }
}

void KCDate::SerializeXML(XML::KCXMLSerializerBase& serializer) {
  KCFixedString<15> text = toString();
  serializer.element_content(text);
  if (serializer.is_reading) fromString(text.c_str());
}

}  // namespace kvKorvoV17_10_14::Utils
