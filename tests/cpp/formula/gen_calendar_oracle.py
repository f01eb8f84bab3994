#!/usr/bin/env python3
"""Oracle tables for the date functions, from Python's datetime and numpy.

calendar_dates.tsv: calendar dates with their day serials in the 1900 and
  1904 date systems (the 1900 system counting its fictitious 29 February
  1900, so dates from 1 March 1900 on are one day further), their ISO week
  and weekday from date.isocalendar(), and their week of the year with weeks
  starting on Sunday and on Monday (from strftime's %U and %W: the week that
  holds 1 January is week 1). Rows: January 1, February 28, March 1 and
  December 31 of every year from 1890 to 2110 and of every 13th year from 1
  to 9999, and every day from December 1899 to March 1904.

calendar_busdays.tsv: working-day cases checked with numpy's busday_count
  and busday_offset: random start dates, spans, weekends and holidays.
  All dates lie after 1 March 1900. NETWORKDAYS.INTL counts both ends, so it is busday_count(lo, hi + 1),
  negated when the dates are given in descending order. WORKDAY.INTL moves
  from start_date itself: numpy rolls a start that is no working day
  backward (forward for a negative count) before counting.

Run: python3 tests/cpp/formula/gen_calendar_oracle.py
"""
import datetime
import os
import random

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
D1899 = datetime.date(1899, 12, 31)
D1904 = datetime.date(1904, 1, 1)


def serial_1900(d):
    n = (d - D1899).days
    return n + 1 if d >= datetime.date(1900, 3, 1) else n


def serial_1904(d):
    return (d - D1904).days


def week_of_year(d, code):
    # %U / %W count the days before the first Sunday / Monday as week 0.
    first = datetime.date(d.year, 1, 1)
    start = 6 if code == "%U" else 0  # weekday() of Sunday / Monday
    return int(d.strftime(code)) + (0 if first.weekday() == start else 1)


def date_rows():
    years = sorted(set(range(1890, 2111)) | set(range(1, 10000, 13)))
    dates = set()
    for y in years:
        dates.update({datetime.date(y, 1, 1), datetime.date(y, 2, 28), datetime.date(y, 3, 1),
                      datetime.date(y, 12, 31)})
    d = datetime.date(1899, 12, 1)
    while d <= datetime.date(1904, 3, 1):
        dates.add(d)
        d += datetime.timedelta(days=1)
    rows = []
    for d in sorted(dates):
        iso = d.isocalendar()
        rows.append((serial_1900(d), serial_1904(d), d.year, d.month, d.day, iso[1], iso[2],
                     week_of_year(d, "%U"), week_of_year(d, "%W")))
    return rows


def busday_rows():
    rng = random.Random(20240611)
    rows = []
    epoch = datetime.date(1899, 12, 30)  # serials of dates after 1 March 1900
    for i in range(400):
        start = datetime.date(1910, 1, 1) + datetime.timedelta(days=rng.randrange(0, 65000))
        if i % 4 == 0:
            mask = "0000011"
        else:
            mask = "".join(rng.choice("0000001") if rng.random() < 0.7 else rng.choice("01") for _ in range(7))
            if mask == "1111111":
                mask = "1111110"
        weekmask = "".join("0" if c == "1" else "1" for c in mask)  # numpy marks working days
        span = rng.randrange(-3000, 3001) if i % 5 else rng.randrange(-40, 41)
        holidays = [start + datetime.timedelta(days=rng.randrange(-abs(span) - 10, abs(span) + 11))
                    for _ in range(rng.randrange(0, 12))]
        if holidays and rng.random() < 0.3:
            holidays.append(holidays[0])  # listed twice
        hol = np.array(sorted(set(holidays)), dtype="datetime64[D]")
        if i % 2 == 0:
            end = start + datetime.timedelta(days=span)
            lo, hi = min(start, end), max(start, end)
            n = int(np.busday_count(np.datetime64(lo), np.datetime64(hi + datetime.timedelta(days=1)),
                                    weekmask=weekmask, holidays=hol))
            expected = -n if end < start else n
            arg = (end - epoch).days
            kind = "NETWORKDAYS.INTL"
        else:
            days = span
            if days == 0:
                continue
            roll = "backward" if days > 0 else "forward"
            got = np.busday_offset(np.datetime64(start), days, roll=roll, weekmask=weekmask, holidays=hol)
            expected = (got.astype(datetime.date) - epoch).days
            arg = days
            kind = "WORKDAY.INTL"
        rows.append((kind, (start - epoch).days, arg, mask, ";".join(str((h - epoch).days) for h in holidays),
                     expected))
    return rows


def main():
    with open(os.path.join(HERE, "calendar_dates.tsv"), "w") as f:
        f.write("# Calendar dates from Python's datetime; written by gen_calendar_oracle.py.\n")
        f.write("# serial1900\tserial1904\tyear\tmonth\tday\tiso_week\tiso_weekday\tweek_sunday\tweek_monday\n")
        for r in date_rows():
            f.write("\t".join(str(x) for x in r) + "\n")
    with open(os.path.join(HERE, "calendar_busdays.tsv"), "w") as f:
        f.write("# Working-day cases from numpy's busday functions; written by gen_calendar_oracle.py.\n")
        f.write("# function\tstart\tend_or_days\tweekend mask (Monday..Sunday, 1 = weekend)\tholidays\texpected\n")
        for r in busday_rows():
            f.write("\t".join(str(x) for x in r) + "\n")


if __name__ == "__main__":
    main()
