#include "framework/ZtTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

std::tm localOf(s64 t) {
    const std::time_t v = static_cast<std::time_t>(t);
    std::tm fields = {};
    localtime_r(&v, &fields);
    return fields;
}

void expectFields(const ZtTime& t, const std::tm& e) {
    EXPECT_EQ(t.getYear(), e.tm_year + 1900);
    EXPECT_EQ(t.getMonth(), e.tm_mon + 1);
    EXPECT_EQ(t.getDay(), e.tm_mday);
    EXPECT_EQ(t.getHour(), e.tm_hour);
    EXPECT_EQ(t.getMinute(), e.tm_min);
    EXPECT_EQ(t.getSecond(), e.tm_sec);
}

} // namespace

TEST(ZtTimeTest, GettersGiveTheLocalCalendarFields) {
    for (s64 t : {s64(0), s64(951782400) /* a 29 February */, s64(1700000000), s64(-86400 * 365)}) {
        SCOPED_TRACE(t);
        expectFields(ZtTime(t), localOf(t));
    }
}

TEST(ZtTimeTest, TheFirstConversionIsNotTakenFromAnEmptyCache) {
    // A fresh thread has converted nothing yet; time 0 must still be
    // converted rather than read from the zeroed record.
    std::tm expected = localOf(0);
    int year = 0, month = 0, day = 0;
    std::thread([&] {
        const ZtTime zero(0);
        year = zero.getYear();
        month = zero.getMonth();
        day = zero.getDay();
    }).join();
    EXPECT_EQ(year, expected.tm_year + 1900);
    EXPECT_EQ(month, expected.tm_mon + 1);
    EXPECT_EQ(day, expected.tm_mday);
}

// Runs a test in a fixed time zone (UTC) and restores the old one.
class ZtTimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        mHadTz = old != nullptr;
        if (mHadTz) mOldTz = old;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (mHadTz)
            setenv("TZ", mOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool mHadTz = false;
    std::string mOldTz;
};

TEST_F(ZtTimeZoneTest, CalendarConstructorRoundTripsThroughTheGetters) {
    EXPECT_EQ(ZtTime(1970, 1, 1, 0, 0, 0).get(), 0);
    EXPECT_EQ(ZtTime(2000, 3, 1, 0, 0, 0).get(), 951868800);
    struct Case {
        int year, month, day, hour, minute, second;
    };
    for (const Case& c : {Case{2021, 1, 4, 5, 6, 7}, Case{1999, 12, 31, 23, 59, 58}, Case{2024, 2, 29, 0, 0, 0}}) {
        std::tm request = {};
        request.tm_year = c.year - 1900;
        request.tm_mon = c.month - 1;
        request.tm_mday = c.day;
        request.tm_hour = c.hour;
        request.tm_min = c.minute;
        request.tm_sec = c.second;
        request.tm_isdst = 0;
        const ZtTime t(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(t.get(), static_cast<s64>(std::mktime(&request)));
        EXPECT_EQ(t.getYear(), c.year);
        EXPECT_EQ(t.getMonth(), c.month);
        EXPECT_EQ(t.getDay(), c.day);
        EXPECT_EQ(t.getHour(), c.hour);
        EXPECT_EQ(t.getMinute(), c.minute);
        EXPECT_EQ(t.getSecond(), c.second);
    }
    // Out-of-range fields are normalised: 32 January is 1 February.
    EXPECT_EQ(ZtTime(2021, 1, 32, 12, 0, 0).getMonth(), 2);
}

TEST(ZtTimeTest, TheCacheFollowsTheValueAsked) {
    const ZtTime a(1700000000), b(1600000000);
    EXPECT_EQ(a.getYear(), localOf(a.get()).tm_year + 1900);
    EXPECT_EQ(b.getYear(), localOf(b.get()).tm_year + 1900);
    EXPECT_EQ(a.getMinute(), localOf(a.get()).tm_min);
    EXPECT_EQ(ZtTime::getCalendar().minute, localOf(a.get()).tm_min);
    EXPECT_EQ(ZtTime::getCalendar().yearDay, localOf(a.get()).tm_yday);
    EXPECT_EQ(ZtTime::getCalendar().weekDay, localOf(a.get()).tm_wday);
}

TEST(ZtTimeTest, AFailedConversionLeavesTheRecordAsItWas) {
    ASSERT_TRUE(ZtTime::breakDown(1700000000));
    const ZtTime::Calendar before = ZtTime::getCalendar();
    EXPECT_FALSE(ZtTime::breakDown(LLONG_MAX));
    const ZtTime::Calendar& after = ZtTime::getCalendar();
    EXPECT_EQ(after.year, before.year);
    EXPECT_EQ(after.yearDay, before.yearDay);
    EXPECT_EQ(after.second, before.second);
}

TEST(ZtTimeTest, EachThreadKeepsItsOwnRecord) {
    ASSERT_TRUE(ZtTime::breakDown(0));
    const int year = ZtTime::getCalendar().year;
    std::thread([] { ZtTime::breakDown(1700000000); }).join();
    EXPECT_EQ(ZtTime::getCalendar().year, year);
}

TEST(ZtTimeTest, NowStoresTheCurrentTime) {
    const s64 before = static_cast<s64>(std::time(nullptr));
    ZtTime t;
    ZtTime::now(&t);
    const s64 after = static_cast<s64>(std::time(nullptr));
    EXPECT_GE(t.get(), before);
    EXPECT_LE(t.get(), after);
    ZtTime::now(nullptr);
}
