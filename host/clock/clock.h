// SPDX-License-Identifier: GPL-3.0-or-later
// Calendar clock in whole seconds and the pauses built on it.
#pragma once

#include <cstdint>
#include <string>

namespace host::clock {

/// Seconds since 1970-01-01 00:00:00 UTC now, from the system clock.
int64_t CalendarSeconds();
/// The same clock in nanoseconds.
int64_t CalendarNanoseconds();

/// Milliseconds of a clock that never goes back, from an arbitrary start:
/// for measuring intervals.
int64_t MonotonicMilliseconds();

/// A calendar time in the local zone of the host.
struct LocalTime {
  int year = 1970;  ///< Full year: 2026.
  int month = 1;    ///< 1 to 12.
  int day = 1;      ///< 1 to 31.
  int hour = 0;
  int minute = 0;
  int second = 0;  ///< 0 to 60 (a leap second).
};

/// The local calendar time of `seconds` since the epoch; the epoch's when
/// the host cannot convert it.
LocalTime ToLocalTime(int64_t seconds);

/// `seconds` in local time as strftime's `format` spells it ("%Y-%m-%d").
std::string FormatLocalTime(int64_t seconds, const char* format);

/// The calendar clock the installer reads. Real in the programs, fake in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since 1970-01-01 00:00:00 UTC, as a signed 32-bit count.
  virtual int32_t Seconds() = 0;
  /// Returns once Seconds() >= target (signed comparison); at once if it
  /// already is.
  virtual void WaitUntil(int32_t target) = 0;
};

/// The system clock. With no_pause set, WaitUntil returns at once (unattended
/// runs).
class SystemClock : public Clock {
 public:
  explicit SystemClock(bool no_pause = false) : no_pause_(no_pause) {}
  int32_t Seconds() override;
  void WaitUntil(int32_t target) override;

 private:
  bool no_pause_;
};

/// A clock that only moves when told to; WaitUntil jumps straight to the
/// target.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int32_t now = 1000000000) : now_(now) {}
  int32_t Seconds() override { return now_; }
  void WaitUntil(int32_t target) override {
    waited_ += target > now_ ? target - now_ : 0;
    if (target > now_) now_ = target;
  }
  void Advance(int32_t seconds) { now_ += seconds; }
  int32_t waited() const {
    return waited_;
  }  ///< Total seconds skipped by WaitUntil.

 private:
  int32_t now_;
  int32_t waited_ = 0;
};

}  // namespace host::clock
