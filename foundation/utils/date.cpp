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

// The calendar's range. Boost's own arithmetic leaves it unchecked (a day past the last
// one is a date whose parts throw) or throws from the month and year steps.
constexpr unsigned short kFirstYear = 1400;
constexpr unsigned short kLastYear = 9999;

greg::date not_a_date() noexcept { return greg::date(boost::date_time::not_a_date_time); }

greg::date date_days_later(const greg::date& from, long long days) noexcept {
  static const greg::date first(kFirstYear, 1, 1);
  static const greg::date last(kLastYear, 12, 31);
  if (from.is_special()) return from;
  const long long day_number = from.day_number() + days;
  if (day_number < first.day_number() || day_number > last.day_number()) return not_a_date();
  return first + greg::date_duration(day_number - first.day_number());
}

// From the last day of a month to the last day of the target month; otherwise the day
// stays, limited to the target month's length.
greg::date date_months_later(const greg::date& from, long long months) noexcept {
  if (from.is_special()) return from;
  const greg::date::ymd_type ymd = from.year_month_day();
  const long long target = ymd.year * 12LL + (ymd.month - 1) + months;
  if (target < kFirstYear * 12LL || target > kLastYear * 12LL + 11) return not_a_date();
  const auto year = static_cast<unsigned short>(target / 12);
  const auto month = static_cast<unsigned short>(target % 12 + 1);
  const unsigned short last = greg::gregorian_calendar::end_of_month_day(year, month);
  const bool was_last = ymd.day == greg::gregorian_calendar::end_of_month_day(ymd.year, ymd.month);
  const unsigned short day = was_last || ymd.day > last ? last : ymd.day.as_number();
  return greg::date(year, month, day);
}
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

// A date outside the calendar has no parts: 0.
unsigned short KCDate::Year() const noexcept {
  return m_date->is_special() ? 0 : static_cast<unsigned short>(m_date->year());
}
unsigned char KCDate::Month() const noexcept {
  return m_date->is_special() ? 0 : static_cast<unsigned char>(m_date->month().as_number());
}
unsigned char KCDate::Day() const noexcept {
  return m_date->is_special() ? 0 : static_cast<unsigned char>(m_date->day().as_number());
}

// A step past the calendar's range leaves not-a-date, which every later step keeps.
void KCDate::add_years(int years) noexcept { *m_date = date_months_later(*m_date, years * 12LL); }
void KCDate::add_months(int months) noexcept { *m_date = date_months_later(*m_date, months); }
void KCDate::add_weeks(int weeks) noexcept { *m_date = date_days_later(*m_date, weeks * 7LL); }
void KCDate::add_days(int days) noexcept { *m_date = date_days_later(*m_date, days); }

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
