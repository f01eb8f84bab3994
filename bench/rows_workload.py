"""The rows the XLS and XLSB read benchmarks write: 10 columns of mixed
values, not the easiest kind to read. Per row: a number with many digits, a
label from 5,000, a date, a boolean, a whole number, a price of two decimals
(1,000 of them), a reference text met once, a date and time, a number of
one decimal place that is not exact in binary (3.3000000000000003), and a
second boolean. Five of the ten values differ on every row, so few texts
repeat within a window of rows."""

import datetime

COLS = 10
BASE_DATE = datetime.date(2020, 1, 1)
BASE_TIME = datetime.datetime(2021, 1, 1)


def value(r, c):
    if c == 0:
        return r * 0.731 + 1 / 7
    if c == 1:
        return f"item {r % 5000}"
    if c == 2:
        return BASE_DATE + datetime.timedelta(days=r % 3000)
    if c == 3:
        return r % 3 == 0
    if c == 4:
        return float(r)
    if c == 5:
        return (r % 1000) / 100
    if c == 6:
        return f"ref-{r:07d}"
    if c == 7:
        return BASE_TIME + datetime.timedelta(minutes=r)
    if c == 8:
        return r * 1.1
    return r % 2 == 1


# The text get_rows_batch gives for row 3 (the value as the cell stores it:
# dates as their serial numbers, booleans as TRUE and FALSE).
ROW_3_TEXT = ["2.335857142857143", "item 3", "43834", "TRUE", "3", "0.03", "ref-0000003", "44197.00208333333",
              "3.3000000000000003", "TRUE"]
