#include "framework/ZtTime.h"

#include <ctime>

namespace {

struct CalendarCache {
    bool valid = false; // nothing converted yet: no time value is cached
    s64 time = 0;
    ZtTime::Calendar record = {};
};

thread_local CalendarCache tCache;

bool toLocal(s64 time, std::tm* out) {
    const std::time_t t = static_cast<std::time_t>(time);
    if (static_cast<s64>(t) != time) return false;
#if defined(_WIN32)
    return localtime_s(out, &t) == 0;
#else
    return localtime_r(&t, out) != nullptr;
#endif
}

} // namespace

ZtTime::ZtTime(s32 year, s32 month, s32 day, s32 hour, s32 minute, s32 second) {
    std::tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = 0;
    mTime = static_cast<s64>(std::mktime(&fields));
}

void ZtTime::now(ZtTime* out) {
    if (out != nullptr) out->mTime = static_cast<s64>(std::time(nullptr));
}

bool ZtTime::breakDown(s64 time) {
    std::tm fields = {};
    if (!toLocal(time, &fields)) return false;
    Calendar& r = tCache.record;
    r.second = fields.tm_sec;
    r.minute = fields.tm_min;
    r.hour = fields.tm_hour;
    r.day = fields.tm_mday;
    r.month = fields.tm_mon;
    r.year = fields.tm_year;
    r.weekDay = fields.tm_wday;
    r.yearDay = fields.tm_yday;
    r.isDst = fields.tm_isdst;
    tCache.time = time;
    tCache.valid = true;
    return true;
}

const ZtTime::Calendar& ZtTime::getCalendar() { return tCache.record; }

const ZtTime::Calendar& ZtTime::calendar() const {
    if (!tCache.valid || tCache.time != mTime) breakDown(mTime);
    return tCache.record;
}

s32 ZtTime::getYear() const { return calendar().year + 1900; }
s32 ZtTime::getMonth() const { return calendar().month + 1; }
s32 ZtTime::getDay() const { return calendar().day; }
s32 ZtTime::getHour() const { return calendar().hour; }
s32 ZtTime::getMinute() const { return calendar().minute; }
s32 ZtTime::getSecond() const { return calendar().second; }
