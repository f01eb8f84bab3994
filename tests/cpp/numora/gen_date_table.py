#!/usr/bin/env python3
"""Writes date_table.txt: day serials of both date systems with the date, time
and weekday that Python's datetime arithmetic gives them.

Each row: system (1900 or 1904), the serial (shortest round-trip text), then
"yyyy-mm-dd hh:mm:ss ddd" as a spreadsheet shows it. Times are rounded to the
nearest second, a time that rounds up to midnight moving to the next day.

Spreadsheet conventions that are not Python's calendar:
- 1900 system: serial 60 is 1900-02-29, a day that never existed; serials 1-59
  count from 1899-12-31 and from 61 on from 1899-12-30. Weekdays of serials
  below 61 follow the serial count (serial 1 is a Sunday), as stored files do.
- 1904 system: serial n is n days after 1904-01-01; serials past 9999-12-31
  use the 400-year period of the Gregorian calendar (146,097 days).

Run from this folder: python3 gen_date_table.py
"""
import datetime
import random

MAX_SERIAL = 2958465
DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
PERIOD_DAYS = 146097  # 400 Gregorian years


def date_of_day(system, day):
    """(year, month, day, weekday with 0 = Sunday) of a whole day serial."""
    if system == 1900:
        if day == 60:
            return 1900, 2, 29, (day - 1) % 7
        base = datetime.date(1899, 12, 31) if day < 60 else datetime.date(1899, 12, 30)
    else:
        base = datetime.date(1904, 1, 1)
    shift_years = 0
    while True:
        try:
            d = base + datetime.timedelta(days=day)
            break
        except OverflowError:
            day -= PERIOD_DAYS
            shift_years += 400
    weekday = (d.weekday() + 1) % 7
    if system == 1900 and day < 61:
        weekday = (day - 1) % 7
    return d.year + shift_years, d.month, d.day, weekday


def expected(system, serial):
    micro = datetime.timedelta(days=serial) // datetime.timedelta(microseconds=1)
    seconds = (micro + 500000) // 1000000
    day, second_of_day = divmod(seconds, 86400)
    y, m, d, w = date_of_day(system, day)
    hh, rest = divmod(second_of_day, 3600)
    mm, ss = divmod(rest, 60)
    return f"{y:04d}-{m:02d}-{d:02d} {hh:02d}:{mm:02d}:{ss:02d} {DAYS[w]}"


def time_fraction(rng):
    """A time of day whose sub-second part keeps clear of half a second."""
    second = rng.randrange(86400)
    sub = rng.choice([rng.uniform(0.0, 0.4), rng.uniform(0.6, 0.95)])
    return (second + sub) / 86400


def serials(system, rng):
    out = set()
    out.update(float(n) for n in range(1, 131))
    for n in range(1, 131):
        out.add(n + time_fraction(rng))
    # Leap days and century years: the last days of February and March 1.
    years = list(range(1900, 10000, 100)) + [rng.randrange(1900, 10000) for _ in range(40)]
    years += [y for y in range(1900, 10000) if y % 4 == 0][::60]
    base = datetime.date(1899, 12, 30) if system == 1900 else datetime.date(1904, 1, 1)
    for y in years:
        for month, day in ((2, 28), (3, 1), (12, 31), (1, 1)):
            n = (datetime.date(y, month, day) - base).days
            if 1 <= n <= MAX_SERIAL:
                out.add(float(n))
        if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0):
            n = (datetime.date(y, 2, 29) - base).days
            if 1 <= n <= MAX_SERIAL:
                out.add(float(n))
    # Spread over the whole range, whole days and times of day.
    for _ in range(1400):
        n = rng.randrange(1, MAX_SERIAL)
        out.add(float(n) if rng.random() < 0.3 else n + time_fraction(rng))
    # Times that round up to midnight, and times just short of it.
    for _ in range(60):
        n = rng.randrange(1, MAX_SERIAL)
        out.add(n + 0.9999999)
        out.add(n + 86399.3 / 86400)
    out.update([59.9999999, 60.5, 60.9999999, float(MAX_SERIAL), MAX_SERIAL - 1 + 0.9999999,
                MAX_SERIAL - 0.5, 1.0, 1.5])
    return sorted(s for s in out if 1 <= s <= MAX_SERIAL)


def main():
    rng = random.Random(20240611)
    lines = []
    for system in (1900, 1904):
        for s in serials(system, rng):
            lines.append(f"{system} {s!r} {expected(system, s)}")
    with open("date_table.txt", "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} rows")


if __name__ == "__main__":
    main()
