#pragma once
// Absolute dates, an injectable clock and a calendar over ICU.
//
// `Date` is an absolute instant in seconds (with fractions) since 1970-01-01 00:00:00 UTC.
// Files that count from 2001-01-01 convert at their edges (`sinceReference`).
//
// `Calendar` answers local-time questions. Without a pinned zone it re-reads the system zone on
// every query, because the zone may change while the daemon runs; tests pin a zone such as
// "Europe/London". Names of days and months are English whatever the locale.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quindle {

struct Date {
    /// Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr double referenceOffset = 978307200.0;

    double secondsSince1970 = 0;

    static Date since1970(double seconds) { return Date{seconds}; }
    static Date sinceReference(double seconds) { return Date{seconds + referenceOffset}; }

    double sinceReference() const { return secondsSince1970 - referenceOffset; }

    Date operator+(double seconds) const { return Date{secondsSince1970 + seconds}; }
    Date operator-(double seconds) const { return Date{secondsSince1970 - seconds}; }
    Date& operator+=(double seconds) {
        secondsSince1970 += seconds;
        return *this;
    }
    /// Seconds from `other` to this date.
    double operator-(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

/// Where "now" comes from; injected everywhere so tests can set it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
};

/// The machine's wall clock.
class SystemClock final : public Clock {
public:
    Date now() const override;
};

/// A clock that only moves when told to (tests, rehearsals).
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{}) : now_(start) {}
    Date now() const override;
    void set(Date d);
    void advance(double seconds);

private:
    mutable std::mutex mutex_;
    Date now_;
};

/// Local-time fields of one instant.
struct DateParts {
    int year = 1970;
    int month = 1;   ///< 1 to 12
    int day = 1;     ///< 1 to 31
    int hour = 0;    ///< 0 to 23
    int minute = 0;  ///< 0 to 59
    int second = 0;  ///< 0 to 59
    int weekday = 4; ///< 1 = Monday ... 7 = Sunday
    bool operator==(const DateParts&) const = default;
};

/// How a local wall time that a daylight-saving change skips or repeats is resolved.
enum class WallTime {
    earlier,  ///< repeated: the first occurrence; skipped: shifted back by the gap's length
    later,    ///< repeated: the second occurrence; skipped: shifted forward by the gap's length
    nextValid,  ///< repeated: the first occurrence; skipped: the first instant after the gap
};

class Calendar {
public:
    /// Follows the system zone, re-read on every query.
    Calendar();
    /// Pinned to one zone id (e.g. "Europe/London"). An unknown id behaves as UTC.
    explicit Calendar(std::string zoneID);

    /// The zone id in force right now.
    std::string zoneID() const;
    /// The zone id it was pinned to, as given; nothing when it follows the system zone.
    const std::optional<std::string>& pinnedZone() const { return pinned_; }

    DateParts parts(Date d) const;
    int weekday(Date d) const { return parts(d).weekday; }
    /// Local midnight that starts the day holding d (the first instant of that day).
    Date startOfDay(Date d) const;
    /// The same local wall time `days` days later (or earlier), DST-aware.
    Date addingDays(Date d, int days) const;

    /// The instant of a local wall time. Out-of-range fields roll over (day 32 is the next
    /// month's first). Skipped and repeated wall times resolve as `policy` says.
    Date date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              WallTime policy = WallTime::later) const;

    /// Offset from UTC in seconds at d.
    int utcOffset(Date d) const;

    /// Formats with an ICU/Unicode date pattern in English, e.g. "yyyy-MM-dd HH:mm" or
    /// "EEE d MMM HH:mm".
    std::string format(Date d, std::string_view pattern) const;

    /// "yyyy-MM-dd HH:mm", the stamp of log lines.
    std::string stamp(Date d) const { return format(d, "yyyy-MM-dd HH:mm"); }
    /// "EEE d MMM HH:mm", e.g. "Sat 31 Jan 07:05".
    std::string shortText(Date d) const { return format(d, "EEE d MMM HH:mm"); }

private:
    std::optional<std::string> pinned_;
};

}  // namespace quindle
