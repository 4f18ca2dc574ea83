#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/date.hpp>

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <climits>
#include <pugixml.hpp>
#include <string>

namespace k = kvKorvoV17_10_14;
using k::Utils::KCDate;

namespace {

std::string text(const KCDate& d, char separator = 0) { return d.toString(separator).c_str(); }

TEST(Date, MonthAndYearStepsKeepTheEndOfAMonth) {
  struct Case {
    int y, m, d;
    int months, years;
    const char* expected;
  };
  const Case cases[] = {
      {2024, 1, 31, 1, 0, "2024-02-29"},   {2024, 1, 30, 1, 0, "2024-02-29"},  {2024, 2, 29, 1, 0, "2024-03-31"},
      {2024, 2, 29, 0, 1, "2025-02-28"},   {2024, 3, 15, -3, 0, "2023-12-15"}, {2023, 4, 30, 0, 1, "2024-04-30"},
      {2024, 3, 15, -27, 0, "2021-12-15"}, {9999, 1, 31, 11, 0, "9999-12-31"}, {1401, 3, 31, -14, 0, "1400-01-31"},
  };
  for (const Case& c : cases) {
    KCDate date(static_cast<unsigned short>(c.y), static_cast<unsigned char>(c.m), static_cast<unsigned char>(c.d));
    date.add_months(c.months);
    date.add_years(c.years);
    EXPECT_EQ(text(date, '-'), c.expected) << c.y << "-" << c.m << "-" << c.d;
  }
  KCDate date(2024, 12, 30);
  date.add_weeks(1);
  date.add_days(-6);
  EXPECT_EQ(text(date), "20241231");
}

TEST(Date, StepsPastTheCalendarLeaveADateThatIsNotValid) {
  struct Case {
    int y, m, d;
    void (KCDate::*step)(int);
    int count;
  };
  const Case cases[] = {
      {9999, 12, 31, &KCDate::add_days, 1},       {1400, 1, 1, &KCDate::add_days, -1},
      {9999, 12, 25, &KCDate::add_weeks, 1},      {2024, 1, 1, &KCDate::add_weeks, INT_MIN},
      {9999, 12, 1, &KCDate::add_months, 1},      {2024, 1, 1, &KCDate::add_months, -100000},
      {2024, 1, 1, &KCDate::add_months, INT_MAX}, {2024, 1, 1, &KCDate::add_years, 8000},
      {2024, 1, 1, &KCDate::add_years, INT_MIN},  {1400, 6, 30, &KCDate::add_years, -1},
  };
  for (const Case& c : cases) {
    KCDate date(static_cast<unsigned short>(c.y), static_cast<unsigned char>(c.m), static_cast<unsigned char>(c.d));
    EXPECT_NO_THROW((date.*c.step)(c.count)) << c.y << "-" << c.m << "-" << c.d << " by " << c.count;
    EXPECT_FALSE(date.IsValidSelf()) << c.y << "-" << c.m << "-" << c.d << " by " << c.count;
    EXPECT_EQ(date.Year(), 0);
    EXPECT_EQ(date.Month(), 0);
    EXPECT_EQ(date.Day(), 0);
    EXPECT_EQ(text(date), "");
    // Not-a-date stays so: a step back does not make up a day.
    (date.*c.step)(c.count / -2);
    date.add_days(-1);
    EXPECT_FALSE(date.IsValidSelf());
  }
}

TEST(Date, ImpossibleDatesThrowTheCalendarsExceptions) {
  EXPECT_THROW(KCDate(2023, 2, 29), boost::gregorian::bad_day_of_month);
  EXPECT_THROW(KCDate(1399, 1, 1), boost::gregorian::bad_year);
  try {
    KCDate(2024, 13, 1);
    FAIL();
  } catch (const boost::gregorian::bad_month& e) {
    EXPECT_STREQ(e.what(), "Month number is out of range 1..12");
  }
  try {
    KCDate(2024, 1, 32);
    FAIL();
  } catch (const boost::gregorian::bad_day_of_month& e) {
    EXPECT_STREQ(e.what(), "Day of month value is out of range 1..31");
  }
}

TEST(Date, TextFormsAndOrdering) {
  KCDate date(2024, 3, 5);
  EXPECT_EQ(text(date, '-'), "2024-03-05");
  EXPECT_EQ(text(date), "20240305");
  for (const char* bad : {"2024-03-05", "2024030", "202403055", "20240230", "abcdefgh", ""}) {
    KCDate copy(date);
    copy.fromString(bad);
    EXPECT_EQ(copy.GetStatus(), -2009) << bad;
    EXPECT_EQ(copy, date) << bad;
  }
  KCDate later(2024, 1, 1);
  later.fromString("20250101");
  EXPECT_EQ(later.GetStatus(), k::eNoErr);
  EXPECT_TRUE(date < later && date <= later && later > date && later >= date && date != later);
  later = date;
  EXPECT_EQ(later, date);
  EXPECT_TRUE(date.IsValidSelf());
  EXPECT_EQ(KCDate().Year() >= 2024, true) << "today";
}

TEST(Date, XmlFormIsTheCompactText) {
  pugi::xml_document document;
  KCDate date(2024, 3, 5);
  const pugi::xml_node node = date.WriteToXML(document.append_child("date"));
  EXPECT_STREQ(node.child_value(), "20240305");
  KCDate read(2000, 1, 1);
  read.ReadFromXML(node);
  EXPECT_EQ(read, date);
}

}  // namespace
