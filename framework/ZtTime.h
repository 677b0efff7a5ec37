#pragma once
// Calendar time value.
//
// A ZtTime is a signed 64-bit number of seconds of calendar time (the value
// of the property type "time"). The field getters give the machine's local
// calendar fields of the value; they share a one-entry cache of the last
// converted value, kept per thread so that loader threads and the game
// thread never see each other's half-written record.

#include "framework/ZtTypes.h"

class ZtTime {
public:
    // Local calendar fields of one time value.
    struct Calendar {
        s32 second;  // 0-60
        s32 minute;  // 0-59
        s32 hour;    // 0-23
        s32 day;     // day of the month, 1-31
        s32 month;   // 0-11
        s32 year;    // years since 1900
        s32 weekDay; // 0 = Sunday
        s32 yearDay; // 0-365
        s32 isDst;   // daylight-saving flag
    };

    constexpr ZtTime() = default;
    constexpr explicit ZtTime(s64 seconds) : mTime(seconds) {}
    // The value of a local calendar time (month 1-12). The conversion is
    // asked for standard time (daylight-saving flag 0); an invalid calendar
    // time gives -1.
    ZtTime(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second);

    // Stores the current time in `out`.
    static void now(ZtTime* out);

    // Converts `time` into the calling thread's calendar record and
    // remembers it. When the conversion fails the record is left as it was
    // and false is returned.
    static bool breakDown(s64 time);
    // The calling thread's calendar record (all zero before the first
    // successful conversion).
    static const Calendar& getCalendar();

    s32 getYear() const;   // full year number
    s32 getMonth() const;  // 1-12
    s32 getDay() const;    // 1-31
    s32 getHour() const;   // 0-23
    s32 getMinute() const; // 0-59
    s32 getSecond() const; // 0-60

    s64 get() const { return mTime; }
    void set(s64 seconds) { mTime = seconds; }
    bool operator==(const ZtTime& other) const = default;

    s64 mTime = 0;

private:
    // The calendar record holding this value, converting only when the cache
    // holds another value.
    const Calendar& calendar() const;
};

static_assert(sizeof(ZtTime) == 8, "a time value is stored as 8 bytes");
