#include "base/Time.h"

#include <chrono>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace quindle {

Date SystemClock::now() const {
    using namespace std::chrono;
    auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date::since1970(static_cast<double>(us) / 1e6);
}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(Date d) {
    std::lock_guard lock(mutex_);
    now_ = d;
}

void ManualClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
}

namespace {

const icu::Locale& english() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

std::unique_ptr<icu::TimeZone> makeZone(const std::optional<std::string>& pinned) {
    if (pinned) {
        // An unknown id gives ICU's "Etc/Unknown", which behaves as UTC.
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*pinned)));
    }
    // Read afresh each time: TZ and /etc/localtime may change while we run.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

std::unique_ptr<icu::Calendar> makeCalendar(const std::optional<std::string>& pinned) {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(makeZone(pinned).release(), english(), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    cal->setFirstDayOfWeek(UCAL_MONDAY);
    return cal;
}

UDate toICU(Date d) { return d.secondsSince1970 * 1000.0; }
Date fromICU(UDate u) { return Date::since1970(u / 1000.0); }

int field(icu::Calendar& cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    int v = cal.get(f, status);
    return U_SUCCESS(status) ? v : 0;
}

}  // namespace

Calendar::Calendar() = default;
Calendar::Calendar(std::string zoneID) : pinned_(std::move(zoneID)) {}

std::string Calendar::zoneID() const {
    auto zone = makeZone(pinned_);
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

DateParts Calendar::parts(Date d) const {
    auto cal = makeCalendar(pinned_);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toICU(d), status);
    DateParts p;
    p.year = field(*cal, UCAL_EXTENDED_YEAR);
    p.month = field(*cal, UCAL_MONTH) + 1;
    p.day = field(*cal, UCAL_DATE);
    p.hour = field(*cal, UCAL_HOUR_OF_DAY);
    p.minute = field(*cal, UCAL_MINUTE);
    p.second = field(*cal, UCAL_SECOND);
    int dow = field(*cal, UCAL_DAY_OF_WEEK);  // 1 = Sunday in ICU
    p.weekday = dow == UCAL_SUNDAY ? 7 : dow - 1;
    return p;
}

int Calendar::minuteOfDay(Date d) const {
    DateParts p = parts(d);
    return p.hour * 60 + p.minute;
}

Date Calendar::startOfDay(Date d) const {
    DateParts p = parts(d);
    return date(p.year, p.month, p.day, 0, 0, 0, WallTime::later);
}

Date Calendar::addingDays(Date d, int days) const {
    auto cal = makeCalendar(pinned_);
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toICU(d), status);
    cal->add(UCAL_DATE, days, status);
    UDate out = cal->getTime(status);
    return U_SUCCESS(status) ? fromICU(out) : d + 86400.0 * days;
}

Date Calendar::date(int year, int month, int day, int hour, int minute, int second, WallTime policy) const {
    auto cal = makeCalendar(pinned_);
    cal->setLenient(true);
    if (policy == WallTime::earlier) {
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_FIRST);
    } else if (policy == WallTime::nextValid) {
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    } else {
        cal->setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
        cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    }
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month - 1);
    cal->set(UCAL_DATE, day);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    cal->set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    UDate out = cal->getTime(status);
    return fromICU(U_SUCCESS(status) ? out : 0);
}

int Calendar::utcOffset(Date d) const {
    auto zone = makeZone(pinned_);
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(toICU(d), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

std::string Calendar::format(Date d, std::string_view pattern) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat fmt(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                              english(), status);
    if (U_FAILURE(status)) return {};
    fmt.adoptTimeZone(makeZone(pinned_).release());
    icu::UnicodeString out;
    fmt.format(toICU(d), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace quindle
