#include "base/Time.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <sys/stat.h>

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

// The system zone: asking ICU reads the environment and the zone file and builds a zone, so the
// answer is kept until TZ or /etc/localtime changes. A change of TZ is seen at the next query; the
// file is looked at again at most once a second (the daemon asks for the zone many times a
// request), so a change of it is seen within that second.
struct SystemZoneKey {
    std::optional<std::string> tz;
    bool haveFile = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    off_t size = 0;
    bool operator==(const SystemZoneKey&) const = default;
};

SystemZoneKey systemZoneKey() {
    SystemZoneKey key;
    if (const char* tz = std::getenv("TZ")) key.tz = tz;
    struct stat st {};
    if (::lstat("/etc/localtime", &st) == 0) {
        key.haveFile = true;
        key.dev = st.st_dev;
        key.ino = st.st_ino;
        key.mtimeSec = st.st_mtim.tv_sec;
        key.mtimeNsec = st.st_mtim.tv_nsec;
        key.size = st.st_size;
    }
    return key;
}

std::string idOf(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

/// The system zone's id, detected again only when its key changed.
std::string systemZoneID() {
    constexpr std::chrono::seconds fileLookGap{1};
    static std::mutex lock;
    static std::optional<SystemZoneKey> seenKey;
    static std::chrono::steady_clock::time_point fileSeenAt;
    static std::string seenID;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard hold(lock);
    SystemZoneKey key;
    if (seenKey && now - fileSeenAt < fileLookGap) {
        key = *seenKey;
        key.tz.reset();
        if (const char* tz = std::getenv("TZ")) key.tz = tz;
    } else {
        key = systemZoneKey();
        fileSeenAt = now;
    }
    if (!seenKey || !(*seenKey == key)) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        seenID = idOf(*zone);
        seenKey = key;
    }
    return seenID;
}

// ICU calendars, zones and formatters are costly to build and not safe to share between threads,
// so each thread keeps one per zone (and per pattern) and reuses it.
struct ZoneTools {
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
};

ZoneTools& toolsFor(const std::string& zoneID) {
    thread_local std::unordered_map<std::string, ZoneTools> tools;
    auto found = tools.find(zoneID);
    if (found != tools.end()) return found->second;
    // Zone ids are few (the engine's zone and the system's); the bound only guards against a
    // caller that makes up ids.
    if (tools.size() >= 32) tools.clear();
    ZoneTools made;
    // An unknown id gives ICU's "Etc/Unknown", which behaves as UTC.
    made.zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID)));
    UErrorCode status = U_ZERO_ERROR;
    made.calendar = std::make_unique<icu::GregorianCalendar>(made.zone->clone(), english(), status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        made.calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    made.calendar->setFirstDayOfWeek(UCAL_MONDAY);
    return tools.emplace(zoneID, std::move(made)).first->second;
}

/// The thread's calendar for the zone, with the options a freshly made one has.
icu::Calendar& calendarFor(const std::string& zoneID) {
    icu::Calendar& cal = *toolsFor(zoneID).calendar;
    cal.setLenient(true);
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return cal;
}

/// The id the zone's ICU objects are kept under: the pinned id or the system zone's.
std::string zoneKey(const std::optional<std::string>& pinned) { return pinned ? *pinned : systemZoneID(); }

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


std::string Calendar::zoneID() const { return idOf(*toolsFor(zoneKey(pinned_)).zone); }

DateParts Calendar::parts(Date d) const {
    auto& cal = calendarFor(zoneKey(pinned_));
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toICU(d), status);
    DateParts p;
    p.year = field(cal, UCAL_EXTENDED_YEAR);
    p.month = field(cal, UCAL_MONTH) + 1;
    p.day = field(cal, UCAL_DATE);
    p.hour = field(cal, UCAL_HOUR_OF_DAY);
    p.minute = field(cal, UCAL_MINUTE);
    p.second = field(cal, UCAL_SECOND);
    int dow = field(cal, UCAL_DAY_OF_WEEK);  // 1 = Sunday in ICU
    p.weekday = dow == UCAL_SUNDAY ? 7 : dow - 1;
    return p;
}

Date Calendar::startOfDay(Date d) const {
    DateParts p = parts(d);
    return date(p.year, p.month, p.day, 0, 0, 0, WallTime::later);
}

Date Calendar::addingDays(Date d, int days) const {
    auto& cal = calendarFor(zoneKey(pinned_));
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toICU(d), status);
    cal.add(UCAL_DATE, days, status);
    UDate out = cal.getTime(status);
    return U_SUCCESS(status) ? fromICU(out) : d + 86400.0 * days;
}

Date Calendar::date(int year, int month, int day, int hour, int minute, int second, WallTime policy) const {
    auto& cal = calendarFor(zoneKey(pinned_));
    if (policy == WallTime::earlier) {
        cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal.setSkippedWallTimeOption(UCAL_WALLTIME_FIRST);
    } else if (policy == WallTime::nextValid) {
        cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    }
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, year);
    cal.set(UCAL_MONTH, month - 1);
    cal.set(UCAL_DATE, day);
    cal.set(UCAL_HOUR_OF_DAY, hour);
    cal.set(UCAL_MINUTE, minute);
    cal.set(UCAL_SECOND, second);
    UErrorCode status = U_ZERO_ERROR;
    UDate out = cal.getTime(status);
    return fromICU(U_SUCCESS(status) ? out : 0);
}

int Calendar::utcOffset(Date d) const {
    auto& zone = *toolsFor(zoneKey(pinned_)).zone;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.getOffset(toICU(d), false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

std::string Calendar::format(Date d, std::string_view pattern) const {
    auto& tools = toolsFor(zoneKey(pinned_));
    std::string key(pattern);
    auto found = tools.formats.find(key);
    if (found == tools.formats.end()) {
        if (tools.formats.size() >= 32) tools.formats.clear();
        UErrorCode status = U_ZERO_ERROR;
        auto fmt = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            english(), status);
        if (U_FAILURE(status)) return {};
        fmt->setTimeZone(*tools.zone);
        found = tools.formats.emplace(std::move(key), std::move(fmt)).first;
    }
    icu::UnicodeString out;
    found->second->format(toICU(d), out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

}  // namespace quindle
