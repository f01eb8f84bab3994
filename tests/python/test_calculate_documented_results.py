"""Results real workbooks showed their authors, where they differed from
ours: each case gives the value the function's documentation (or the
stored value of a file LibreOffice computed, where it agrees) gives, and
why."""
import datetime
import re
from pathlib import Path

import pytest

from support import calculated, plain
from tabvell import Workbook

# Cells the cases read: A1:A4 numbers and a blank, B1:B3 mixed values,
# C1:C5 truth values, a text, a number and errors, D1:D3 a number, the same
# number as text and a text, F1:G1 a key beside an empty cell, G2 a formula's
# empty text, H1:I4 a database of names and ages with criteria in K1:L2,
# M1:N2 four numbers, P1:P3 a 0, a blank and a 0.
CELLS = {"A1": 0.5, "A2": 0.01, "A3": 0.001, "B1": "x", "B2": True, "B3": 2,
         "C1": True, "C2": False, "C3": "abc", "C4": 1, "D1": "5", "D2": 5, "D3": "x", "F1": 1,
         "H1": "name", "I1": "age", "H2": "Davis", "I2": 5, "H3": "Bob", "I3": 9, "H4": "Dan", "I4": 7,
         "K1": "name", "K2": "Dav", "L1": "name", "L2": "=Dav", "M1": 1, "M2": 2, "N1": 4, "N2": 8,
         "P1": 0, "P3": 0}
ERRORS = {"C5": "=NA()", "C6": "=1/0", "C7": "=NA()", "G2": '=""'}

# Day 0 of the 1900 date system (day 60, 29 February 1900, is left out).
EPOCH = datetime.date(1899, 12, 30)

# (formula, expected, reason)
CASES = [
    # Statistics over values typed directly: as arithmetic reads them.
    ("=MEDIAN(TRUE,2)", 1.5, "TRUE typed directly is 1"),
    ('=VAR("1","2")', 0.5, "numeric text typed directly is its number"),
    ("=STDEV(TRUE,FALSE,TRUE)", 0.5773502691896257, "truth values typed directly"),
    ('=LARGE("2.3",1)', 2.3, "the array argument given as one numeric text"),
    ('=MODE(1,"1",TRUE)', "#VALUE!", "MODE takes no text typed directly, a number's either (LibreOffice too)"),
    ('=AVEDEV(TRUE,"3")', 1.0, "1 and 3 around 2"),
    ('=GEOMEAN(TRUE,"4")', 2.0, "the square root of 1 * 4"),
    ('=MEDIAN("a",2)', "#VALUE!", "text that is no number typed directly"),
    ("=MEDIAN(B1:B3)", 2.0, "inside a range texts and truth values are passed over as before"),
    # Criteria.
    ('=SUMIF(A1:A3,">=1%")', 0.51, "a percentage compares as the number it is"),
    ('=COUNTIF(A1:A3,"<5%")', 2.0, "a percentage compares as the number it is"),
    ('=COUNTIF(A1:A3,"<1/1/1900")', 3.0, "a date compares as its day number, 1"),
    ('=COUNTIF(C1:C7,"<TRUE")', 1.0, "an ordering of truth values holds for FALSE only, not for texts or 0"),
    ('=COUNTIF(C1:C7,">=FALSE")', 2.0, "both truth values, and no number"),
    ("=COUNTIF(C1:C7,NA())", 2.0, "an error as the criterion counts that error"),
    ("=SUMIF(C5:C7,C6,A1:A3)", 0.01, "the row of the #DIV/0! cell"),
    ("=COUNTIF(C1:C4,TRUE)", 1.0, "TRUE matches the truth value only, not the number 1"),
    ('=COUNTIF(C1:C4,"FALSE")', 1.0, "FALSE written as text as well"),
    ("=COUNTIF(C1:C4,1)", 1.0, "1 matches the number only, not TRUE"),
    ('=COUNTIF(C1:C4,"<>TRUE")', 3.0, "every value but TRUE"),
    ("=COUNTIF(D1:D3,5)", 2.0, "a number equals the text that spells it, as the author program counts"),
    ('=SUMIF(D1:D3,"5",F1:F3)', 1.0, "the sum of the rows matched, the text's row included"),
    ('=COUNTIF(D1:D3,">4")', 1.0, "an ordering compares numbers only"),
    # A blank cell given as the criterion (E1) is the number 0, as the
    # functions' documentation reads it: it finds no blank cell (stored by
    # the authoring program; LibreOffice gives the same).
    ("=COUNTIF(A1:A4,E1)", 0.0, "stored: no blank cell matches an empty criterion (LibreOffice too)"),
    ("=COUNTIFS(A1:A4,E1)", 0.0, "nor in COUNTIFS (LibreOffice too)"),
    ("=SUMIF(A3:A4,E1,M1:M2)", 0.0, "nor in SUMIF: M2, beside the blank A4, is not added (LibreOffice too)"),
    ("=AVERAGEIF(A3:A4,E1,M1:M2)", "#DIV/0!", "stored: AVERAGEIF finds nothing to average (LibreOffice too)"),
    ("=SUMIFS(M1:M2,A3:A4,E1)", 0.0, "nor in SUMIFS (LibreOffice too)"),
    ("=COUNTIF(P1:P3,E1)", 2.0, "documented: the empty criterion is 0, which the two zeros match, not the blank "
     "between them (LibreOffice too)"),
    ('=COUNTIF(A1:A4,"")', 1.0, "the empty text counts the blank A4 (LibreOffice too)"),
    ('=COUNTIF(P1:P3,E1&"")', 1.0, "and so does the blank cell joined to the empty text (LibreOffice too)"),
    ("=COUNTIF(A1:A4,G2)", 1.0, "a formula's empty text as criterion is the empty text (LibreOffice too)"),
    # Approximate lookups: a binary search over the values, in order or
    # not, then a walk over the run found (the lists of
    # documented_results_libreoffice.xlsx hold more, with LibreOffice's
    # results).
    ("=MATCH(6,{5,3,9,1,7},1)", 2.0, "unsorted: the 3 after the 5 is out of order, the walk from the start ends "
     "before the 9"),
    ('=VLOOKUP(3,{5,"five";3,"three";9,"nine";1,"one";7,"seven"},2)', "#N/A",
     "unsorted: the search narrows to the 5, above 3"),
    ("=LOOKUP(6,{5,3,9,1,7})", 3.0, "LOOKUP searches alike"),
    ('=VLOOKUP(2,{1,"x";2,"y";2,"z";3,"w"},2)', "z", "the last of equal keys"),
    ("=MATCH(4,{9,7,5,3,1},-1)", 3.0, "descending: the smallest value not below"),
    ("=MATCH(6,{2,4,6,8,10},-1)", "#N/A",
     "rising, sought as falling: the 8 after the 6 met is out of order and the walk from the start stops at the 2"),
    ("=MATCH(5,{1,5,3},-1)", 2.0, "the 5 met, and after it only the 3 below it"),
    ("=MATCH(1,{2,4,6,8,10},-1)", 5.0, "every value is not below 1: the last"),
    ('=MATCH("b",{"a",2,"c","d"},-1)', "#N/A", "a number ends the walk for a text sought as falling"),
    ('=LOOKUP(2,1/{1,0,1,0},{"a","b","c","d"})', "c", "errors are passed over: the last 1"),
    ('=MATCH(2,{1,"a",3},1)', 1.0, "a text probed is above 2: the search narrows to the 1"),
    ('=MATCH(5,{1,"a","b",4},1)', 4.0,
     "the walk passes over the texts to the 4 (LibreOffice gives 1 for an array written in the formula, 4 for the "
     "same values in cells)"),
    ('=VLOOKUP(2,A1:B3,2,"TRUE")', "#VALUE!", "a text is no range_lookup"),
    ("=VLOOKUP(E1,A3:B4,2,FALSE)", "#N/A", "a blank key matches no empty cell (A4)"),
    ("=MATCH(E1,A3:A4,0)", "#N/A", "nor in MATCH (LibreOffice gives the same)"),
    ("=VLOOKUP(1,F1:G1,2,FALSE)", 0.0, "an empty cell found is 0"),
    ("=VLOOKUP(E1,E1,E1,3)", "#N/A", "a blank key finds nothing, approximately too, before the index is read"),
    ("=AND(VLOOKUP(1,F1:G1,2,FALSE))", False, "and FALSE to AND"),
    ("=VLOOKUP(1,1,1)", 1.0, "a single value is a table of one cell"),
    ("=INDEX(PI(),1)", 3.141592653589793, "a single value is an array of one"),
    ("=MDETERM(5)", 5.0, "a single number is a matrix of one"),
    # Number formats (LibreOffice shows the same unless said otherwise).
    ('=TEXT(45000.5208,"h:mm dd/mm")', "12:29 15/03", "m after a day is the month, though an hour came earlier"),
    ('=TEXT(45000.5208,"m ""m"" s ""s""")', "29 m 57 s", "m before seconds is minutes, literal text between"),
    ('=TEXT(45000.5208,"mm ""min"" ss")', "29 min 57", "the quoted letters stay literal"),
    ('=TEXT(3.14159,"# ??/??")', "3 14/99", "the closest fraction of two digits, not 22/7"),
    ('=TEXT(0.123,"# ???/???")', " 100/813", "the closest fraction of three digits"),
    ('=TEXT(15,"[>10]0 ""big"";0 ""small""")', "15 big", "a conditional section with text"),
    ('=TEXT(0.5,"[s] ""[yes, ""[s]""] seconds""")', "43200 [yes, 43200] seconds",
     "a second elapsed part is the whole elapsed time again (LibreOffice refuses the code)"),
    ('=TEXT(2.5,"0 ""wholes and"" ?/?")', "2 wholes and 1/2",
     "literal text between the whole number and the fraction stays (LibreOffice drops it)"),
    ('=TEXT(1.005,"0.00")', "1.01", "rounded as the decimal shown, as ROUND(1.005,2) is"),
    ('=TEXT(0.00035,"#,##0.00%")', "0.04%", "0.035 percent rounds up (LibreOffice rounds the binary value down)"),
    (r'=TEXT(1.5,"#\:#=/=#")', "1:1=/=2",
     "text between every part of a fraction stands as written (LibreOffice refuses the code)"),
    (r'=TEXT(0.5,"#\:#=/=#")', "1=/=2", r"no whole number under #, and the text after it goes with it, as |#\:#/#| "
     "shows"),
    ('=TEXT(1234.5,"#,### ?/?")', "1,234 1/2", "the whole number grouped in thousands (LibreOffice too)"),
    ('=TEXT(1234.5678,"?,???????")', "     1,235", "question marks keep their places, a separator beside them a blank"),
    ('=TEXT(0.5,"?.??")', " .5 ", "a whole part of 0 under a question mark is a blank"),
    # Documented results.
    ("=ISODD(1E+300)", False, "beyond 2^53 every number is even"),
    ("=ISEVEN(1E+300)", True, "beyond 2^53 every number is even"),
    ("=PRICE(DATE(2008,2,15),DATE(2017,11,15),0.0575,-0.065,100,2,0)", "#NUM!", "a negative yield"),
    ("=DDB(2400,300,10,11)", "#NUM!", "a period past the asset's life"),
    ("=VDB(2400,300,10,11,12)", "#NUM!", "periods past the asset's life"),
    ("=VDB(2400,300,10,0,10)", 2100.0, "the whole life still depreciates to salvage"),
    ("=ROMAN(4000)", "#VALUE!", "no numerals for numbers above 3999"),
    ("=ROMAN(-1)", "#VALUE!", "nor for negative numbers"),
    ("=MIRR({1,2,3},0.1,0.1)", "#DIV/0!", "flows without a payment"),
    ("=VLOOKUP(1,{1,2},3)", "#REF!", "a column beyond the table"),
    ("=INDEX({1,2;3,4},3,1)", "#REF!", "a row beyond the array"),
    ("=INDEX(A1:A4,5)", "#REF!", "a row beyond the reference"),
    ("=YEARFRAC(DATE(2018,1,15),DATE(2021,6,30),1)", 1262 / 365.25,
     "basis 1 over several years: the days by the average length of the years spanned"),
    ("=YEARFRAC(DATE(2019,3,1),DATE(2020,2,29),1)", 365 / 366, "within a year holding a 29 February: 366 days"),
    ("=YEARFRAC(DATE(2019,2,28),DATE(2020,2,29),0)", 1.0, "two last days of February are the same end of month"),
    ("=VAR(1)", "#DIV/0!", "a sample of one has no variance"),
    ("=STDEV.P(A4)", "#DIV/0!", "nor has a population of none"),
    ("=SKEW(1,2)", "#DIV/0!", "skewness needs three points"),
    ('=SUMX2PY2({"a"},{1})', "#DIV/0!", "no position holds two numbers"),
    ('=IMSUM("1.1+2.2i")', "1.1+2.2i", "one argument is a sum"),
    ('=IMPRODUCT("0.1+0.2i","3")', "0.3+0.6i", "15 significant digits, as a General cell shows numbers"),
    ('=COMPLEX(1,2,"I")', "#VALUE!", "only the lower-case suffixes"),
    ('=IMREAL("abc")', "#NUM!", "a text that is no complex number"),
    ('=DATEDIF(DATE(1985,6,25),DATE(2020,3,3),"MD")', 7.0, "the days from 25 February, the month before the end's"),
    ('=DATEDIF(DATE(2020,1,31),DATE(2020,3,1),"MD")', 1.0,
     "from 29 February, the last day of the month before the end's (LibreOffice gives -1, from 2 March)"),
    ("=WEEKNUM(DATE(2023,1,5),12)", 2.0, "weeks from Tuesday"),
    ("=WEEKNUM(DATE(2023,1,1),21)", 52.0, "21 is the ISO week"),
    ("=TIME(8,-30,0)", 7.5 / 24, "a negative part counts back from the others"),
    ("=TIME(0,-1,0)", "#NUM!", "a total before midnight"),
    ("=WEEKNUM(DATE(2023,1,5),3)", "#NUM!", "3 is no return type"),
    ('=DATEVALUE("18 Jan 2019")', 43483.0, "a month's name between day and year"),
    ('=DATEVALUE("2020-FEBRUARY-01")', 43862.0, "a full month name in capitals"),
    ('="January 18, 2019"+0', 43483.0, "arithmetic reads dates as DATEVALUE does (LibreOffice too)"),
    ('=DATEVALUE("1/15/20")', 43845.0, "a two-digit year is one of 1930 to 2029"),
    ('=DATEVALUE("18-Jan-45")', 16455.0, "45 is 1945"),
    ('=DATEVALUE("January 2020")', 43831.0, "a month and a year: the first of the month, not 20 January of the year 20"),
    ('=VALUE("1 1/2")', 1.5, "a whole number and a fraction as typed"),
    ('=PROPER("76BudGet")', "76Budget", "a letter after a digit starts a word"),
    ('=TRIM(CHAR(160)&" a  b "&CHAR(9))', "\u00a0 a b \t", "only spaces are trimmed: no-break spaces and tabs stay"),
    ("=NORM.S.DIST(1.5,)", 0.12951759566589174, "an empty logical argument is FALSE"),
    ("=AVERAGE(1,)", 0.5, "an empty argument counts as 0"),
    ("=COUNT(1,)", 2.0, "and is counted"),
    ("=Z.TEST({1,2,3,4},2)", 0.21928901304049994, "the dotted name of ZTEST"),
    ("=CHITEST({1;2;3},{2;2;2})", 0.6065306597126334, "one column: one degree of freedom fewer than its cells"),
    ('=CONVERT(1,"kWh","J")', 3600000.0, "a prefix on watt-hours"),
    ('=CONVERT(20,"cel","F")', 68.0, "cel is Celsius"),
    ("=DAYS(1E+10,1)", "#NUM!", "a date past the calendar"),
    ("=PERCENTRANK({1,2,3},5)", "#N/A", "a value outside the data has no rank"),
    ("=MIRR({-100},0.1,0.1)", "#DIV/0!", "a single flow spans no period"),
    ("=TREND({3;5;4;9},{1,2;2,1;3,5;4,3},{5,2})", 11.761904761904763, "two x columns"),
    # Arguments written as nothing take their defaults, as the functions'
    # documentation gives them (written by the authoring program in its
    # own examples: SORT(range,,-1)).
    ("=INDEX(SORT(M1:N2,,-1),1,2)", 8.0, "documented: sort_index defaults to 1, here by the first column descending"),
    ("=INDEX(SORT(M1:N2,,,TRUE),2,1)", 2.0, "documented: sort_order written as nothing is ascending"),
    ("=INDEX(SORTBY(H2:H4,I2:I4,),1)", "Davis", "documented: a sort order written as nothing is ascending"),
    ("=ROWS(EXPAND(M1:N2,3,,0))", 3.0, "documented: columns written as nothing keep the array's width"),
    ('=TEXTJOIN("-",,H2:H3,E1,"x")', "Davis-Bob--x",
     "documented: ignore_empty written as nothing is FALSE, so the blank E1 is an empty piece"),
] + [
    # Results the authoring program stored in real workbooks (LibreOffice's
    # departures noted).
    ('=AND("1",1)', "#VALUE!", "stored by the authoring program in its 2007-and-later format: typed text that is "
     "not TRUE or FALSE, digits included (an older save of the same file held TRUE; LibreOffice: #VALUE!)"),
    ('=AND("0",1)', "#VALUE!", "typed digits are no truth value (LibreOffice too)"),
    ('=AND(B1,D3,"1")', "#VALUE!", "stored in both saves: texts in cells are passed over, the typed digits are not "
     "(LibreOffice too)"),
    ('=OR("1e3",A1)', "#VALUE!", "typed digits in OR (LibreOffice too)"),
    ('=XOR("0")', "#VALUE!", "and in XOR (LibreOffice too)"),
    ("=AND(B1,C1)", True, "a text in a cell is passed over (LibreOffice too)"),
    ("=OR(D1,D3)", "#VALUE!", "cells of text only hold no truth value (LibreOffice too)"),
    ('=OR("TRUE",0)', True, "the text TRUE typed directly is the truth value (LibreOffice: #VALUE!)"),
    ('=AND("a",1)', "#VALUE!", "text that is neither a truth value nor a number (LibreOffice too)"),
    ('=MODE(1,"1",2,3)', "#VALUE!", "stored: MODE takes no text typed directly (LibreOffice too)"),
    ('=AVERAGEA("TRUE",1)', "#VALUE!", "stored: text typed directly that is no number (LibreOffice: 0.5)"),
    ('=MINA("-23",5)', -23.0, "stored: numeric text typed directly is its number (LibreOffice: 0)"),
    ("=AVERAGEA(B1,1)", 0.5, "documented: text in a cell counts 0 (LibreOffice too)"),
    ('=DATEVALUE("2/1")', float((datetime.date(datetime.date.today().year, 2, 1) - EPOCH).days),
     "stored: a month and a day without a year are of the current year (LibreOffice too)"),
    ('=DATEVALUE("FEB-01")', float((datetime.date(datetime.date.today().year, 2, 1) - EPOCH).days),
     "stored: the month's name and a day, in the current year (LibreOffice too)"),
    ('=DATEVALUE("1/2/2021 10:00")', 44198.0, "stored: the time after the date is left out (LibreOffice too)"),
    ('="2/1"+0', float((datetime.date(datetime.date.today().year, 2, 1) - EPOCH).days),
     "arithmetic reads dates as DATEVALUE does (LibreOffice too)"),
    ('=MATCH("b*",{"a","b","c"},1)', 2.0, "stored: no wildcard in an approximate match: b* sorts after b "
     "(LibreOffice too)"),
    ('=MATCH("b*",{"a","b","c"},0)', 2.0, "an exact match reads the wildcard (LibreOffice, with wildcards off: #N/A)"),
    ("=VLOOKUP(1,A1:A3,2)", "#REF!", "stored: a column beyond the table (LibreOffice: #VALUE!)"),
    ("=XLOOKUP(3.5,{1,2,3,4,5},{10,20,30,40,50},,-1,2)", 30.0, "search mode 2 halves over rising keys"),
    ("=XLOOKUP(3.5,{5,4,3,2,1},{10,20,30,40,50},,1,-2)", 20.0, "search mode -2 halves over falling keys"),
    ('=XLOOKUP(2,{2,9,1,3,4},{10,20,30,40,50},"none",0,2)', "none",
     "keys out of order give what the halving meets: 1, then 3, and the 2 first in the list is never probed"),
    ("=XLOOKUP(2,{2,9,1,3,4},{10,20,30,40,50},,0,1)", 10.0, "searched first to last, the 2 is found"),
    ("=NPV(-2.5,1,2)", 2 / 9, "stored: any rate but -1 discounts (LibreOffice too)"),
    ("=NPV(-1,1,2)", "#DIV/0!", "a rate of -1 divides by zero (LibreOffice: #NUM!)"),
    ("=TREND(5,{1,2,3})", 5.0, "stored: one y value and several x values predict that value (LibreOffice: "
     "#VALUE!)"),
    ("=INDEX(TREND({1;3;5;8}),4)", 7.7, "only known y's: x is 1 to 4 (LibreOffice too)"),
    ("=COLUMNS(TREND({1,3,5,8}))", 4.0, "the predictions take the shape of the y values, a row here (LibreOffice too)"),
    ("=COLUMNS(TREND({1;3;5;8},{1;2;3;4},{5,6}))", 2.0, "and of new x values with one x: a row (LibreOffice too)"),
    # Documented results (LibreOffice's departures noted).
    ("=POISSON.DIST(2.7,3,FALSE)", 0.22404180765538775,
     "documented: a fractional count is truncated (2; LibreOffice too)"),
    ("=HYPGEOM.DIST(1.5,4,8.9,20,FALSE)", 0.36326109391124994,
     "documented: all counts are truncated (LibreOffice too)"),
    ("=NEGBINOM.DIST(10.5,5.7,0.25,TRUE)", 0.31351405847817626,
     "documented: the counts are truncated (LibreOffice too)"),
    ("=CHISQ.INV.RT(1,3)", 0.0, "documented: a probability of 1 is the whole right tail, from 0 (LibreOffice too)"),
    ("=F.INV.RT(1,2,3)", 0.0, "documented: a probability of 1 is the whole right tail, from 0 (LibreOffice too)"),
    ("=LOGNORM.DIST(0,1,1,TRUE)", "#NUM!", "documented: x <= 0 (LibreOffice: 0)"),
    ("=KURT(1,2,3)", "#DIV/0!", "documented: fewer than four points (LibreOffice too)"),
    ("=CONFIDENCE.T(0.05,1,1)", "#DIV/0!", "documented: a sample of one (LibreOffice too)"),
    ("=ADDRESS(1,16385)", "#VALUE!", "documented: past the last column (LibreOffice too)"),
    ("=ADDRESS(1048577,1)", "#VALUE!", "documented: past the last row (LibreOffice too)"),
    ("=ADDRESS(1048576,16384)", "$XFD$1048576", "the last cell"),
    ("=CHAR(256)", "#VALUE!", "documented: codes 1 to 255 (LibreOffice too)"),
    ("=CHAR(0)", "#VALUE!", "documented: codes 1 to 255 (LibreOffice gives the character 0)"),
    ('=ARABIC("")', 0.0, "documented: the empty text is 0 (LibreOffice too)"),
    ("=COMPLEX(1E+20,1)", "1E+20+i", "documented: the parts as General shows them (LibreOffice: 1e+20+i)"),
    ("=IMREAL(COMPLEX(1E+20,1))", 1e20, "and read back"),
    ("=WORKDAY.INTL(0,1)", "#NUM!", "documented: a start before the first day of the calendar (LibreOffice: 2)"),
    ("=MIRR({1,2,3},0.1,0.1)", "#DIV/0!", "documented: flows without a sign change (LibreOffice: #VALUE!)"),
    ('=SUBSTITUTE("abc","b","x",)', "#VALUE!", "documented: an instance written as nothing is 0 (LibreOffice too)"),
    ('=FIND("a","abc",)', "#VALUE!", "documented: a start written as nothing is 0 (LibreOffice too)"),
    ('=SEARCH("a","abc",)', "#VALUE!", "documented: a start written as nothing is 0 (LibreOffice too)"),
    ('=DATEDIF(DATE(2024,1,31),DATE(2024,3,1),"MD")', 1.0,
     "from 29 February, the day the start's 31st stands for in February (LibreOffice: -1)"),
    # Dates before March 1900 as the 1900 date system has them (stored by
    # the authoring program; LibreOffice counts back into 1899).
    ("=YEAR(0)", 1900.0, "stored: day 0 is 1900-01-00 (LibreOffice: 1899)"),
    ("=MONTH(0)", 1.0, "stored: day 0 is 1900-01-00 (LibreOffice: 12)"),
    ("=DAY(0)", 0.0, "stored: day 0 is 1900-01-00 (LibreOffice: 30)"),
    ('=TEXT(0,"yyyy-mm-dd")', "1900-01-00", "stored: day 0 shows as 1900-01-00 (LibreOffice: 1899-12-30)"),
    ("=DAY(-1.1)", "#NUM!", "stored: no day before day 0 (LibreOffice: 29)"),
    ("=YEAR(-10)", "#NUM!", "stored: no day before day 0 (LibreOffice: 1899)"),
    ("=WEEKDAY(1)", 1.0, "stored: day 1 counts as a Sunday (LibreOffice too)"),
    ("=WEEKDAY(60)", 4.0, "stored: day 60, the 1900 system's 29 February, a Wednesday (LibreOffice too)"),
    ("=WEEKDAY(61)", 5.0, "1 March 1900, a Thursday (LibreOffice too)"),
    ("=WEEKDAY(0)", 7.0, "day 0, a Saturday (LibreOffice too)"),
    ('=DATE("a","b","c")', "#VALUE!", "stored: text that is no number (LibreOffice too)"),
    ('=DATE("2024","3","1")', 45352.0, "numeric text is its number (LibreOffice too)"),
    # No day before day 0 in any function of the 1900 date system, given or
    # reached, and its first sixty days counted as WEEKDAY counts them (as
    # the authoring program has them; LibreOffice counts back into 1899).
    ("=WEEKNUM(-1)", "#NUM!", "no day before day 0 (LibreOffice: 52)"),
    ("=DAYS(61,-1)", "#NUM!", "no day before day 0"),
    ("=DATE(1900,1,-1)", "#NUM!", "a date that comes out before day 0 (LibreOffice: 30 December 1899)"),
    ("=EDATE(0,-1)", "#NUM!", "a month before day 0 (LibreOffice: -30)"),
    ("=EOMONTH(-1,0)", "#NUM!", "no day before day 0 (LibreOffice: 1)"),
    ("=EOMONTH(31,-1)", 0.0, "a count back that ends on day 0 is a date"),
    ("=WORKDAY(2,-1)", "#NUM!", "no working day before Monday 2 January 1900 (LibreOffice: -1)"),
    ("=WORKDAY(8,-5)", 2.0, "back from Sunday 8 January 1900 to Monday 2 January"),
    ('=DATEDIF(-1,61,"d")', "#NUM!", "no day before day 0 (LibreOffice: 62)"),
    ("=YEARFRAC(-1,61)", "#NUM!", "no day before day 0 (LibreOffice: 0.1722)"),
    ("=NETWORKDAYS(-1,61)", "#NUM!", "no day before day 0"),
    ("=NETWORKDAYS(61,0)", -44.0, "from day 0 on every day counts (LibreOffice too)"),
    ("=ISOWEEKNUM(1)", 52.0, "day 1, a Sunday, ends the last week of 1899"),
    ("=WEEKNUM(8,21)", 1.0, "day 8, a Sunday, ends the first week of 1900 (LibreOffice too)"),
    ('=DATEVALUE("1900-02-29")', 60.0, "the system's own 29 February (LibreOffice refuses it)"),
    ('=DATEVALUE("12/31/1899")', "#VALUE!", "documented: typed dates begin on 1 January 1900 (LibreOffice: 1)"),
    # Number formats of the authoring program's own format test workbooks.
    (r'=TEXT(-1,"|0\:?=/=0|")', "-|1      |",
     "stored: the text between the whole number and a fraction that shows nothing goes with the fraction "
     "(LibreOffice refuses the code)"),
    (r'=TEXT(0.75,"|#-#-#\:#/#|")', "|--3/4|",
     "stored: a whole number that shows no digit takes the text after it along, its own text stays "
     "(LibreOffice too)"),
    (r'=TEXT(0,"|?\:0=/=#|")', "|0:0=/=1|",
     "stored: a fraction of 0 that shows makes the whole number 0 show (LibreOffice refuses the code)"),
    ('=TEXT(0,"s:m"" @ hour ""[hh]")', "0:0 @ hour 00", "stored: m after seconds is minutes (LibreOffice too)"),
    # Results the authoring program stored.
    ("=MIRR({-100,-50,-20},0.1,0.1)", -1.0, "stored: payments without a receipt (LibreOffice: #VALUE!)"),
    ("=MIRR({100,50,20},0.1,0.1)", "#DIV/0!", "no payment to divide by (LibreOffice: #VALUE!)"),
    ('=COUNTIF(G2,">=")', 0.0, "stored: an ordering against nothing holds for no formula's empty text (LibreOffice: "
     "1)"),
    ('=COUNTIF(A1:A4,">=")', 0.0, "nor for a blank cell or a number (LibreOffice too)"),
    ('=DGET(H1:I4,"age",K1:K2)', 5.0, "stored: the condition Dav finds Davis, which begins with it (LibreOffice: "
     "#VALUE!)"),
    ('=DSUM(H1:I4,"age",K1:K2)', 5.0, "as every database function's conditions do (LibreOffice: 0)"),
    ('=DSUM(H1:I4,"age",L1:L2)', 0.0, "=Dav finds Dav alone"),
    ("=SUM(M1:M2:N2)", 15.0, "a chain of range operators is the box around its parts, M1:N2 with N1 (LibreOffice "
     "too)"),
    # Documented results.
    ('=ARABIC("mxmvii")', 1997.0, "documented: a letter before a larger one subtracts (LibreOffice too)"),
    ('=ARABIC("LDVLIV")', 499.0, "every form ROMAN writes reads back (LibreOffice too)"),
    ("=POISSON.DIST(0,0,FALSE)", 1.0, "documented: #NUM! only for a negative x or mean (LibreOffice: #VALUE!)"),
    ("=POISSON(0,0,TRUE)", 1.0, "documented: the older name alike (LibreOffice: #VALUE!)"),
    ("=F.DIST(0,2,4,FALSE)", 1.0, "documented: the density at 0 with two degrees of freedom (LibreOffice too)"),
    ("=T.TEST({1,2,3},{1,2},2,1)", "#N/A", "documented: a paired test of different counts (LibreOffice: #VALUE!)"),
    ("=F.TEST({1,1,1},{1,2,3})", "#DIV/0!", "documented: a variance of 0 (LibreOffice: #VALUE!)"),
    ("=SLN(1000,100,0)", "#DIV/0!", "documented: a life of 0 (LibreOffice too)"),
    ("=UNICHAR(55296)", "#N/A", "documented: a partial surrogate (LibreOffice: an empty text)"),
    ("=CORREL({1,2},{3,\"x\"})", "#DIV/0!", "documented: one numeric pair (LibreOffice too)"),
    ("=SLOPE({1,2},{3,\"x\"})", "#DIV/0!", "documented: one numeric pair (LibreOffice too)"),
    ("=RSQ({1,2},{3,\"x\"})", "#DIV/0!", "documented: one numeric pair (LibreOffice too)"),
    ("=FORECAST(1,{1,2},{3,\"x\"})", "#DIV/0!", "documented: one numeric pair (LibreOffice too)"),
    ("=WORKDAY.INTL(1,-10,1)", "#NUM!", "documented: a day before the first of the date system (LibreOffice: a "
     "negative day)"),
    # Number formats of the authoring program's own format test workbooks
    # (LibreOffice shows the same).
    (r'=TEXT(0.75,"|#\:#/#|")', "|3/4|", "stored: a whole number that shows nothing takes the text after it along"),
    (r'=TEXT(1.75,"|#\:#/#|")', "|1:3/4|", "the text between the whole number and the fraction, where one shows"),
    ('=TEXT(7384/86400,"[s]"" [yes, ""ss""] seconds""")', "7384 [yes, 7384] seconds",
     "stored: ss between two quoted texts is a code, the elapsed seconds again"),
    ('=TEXT(10,"[< 10]#"" Wow""")', "10", "stored: a condition written with a blank is a condition"),
    ('=TEXT(5,"[< 10]#"" Wow""")', "5 Wow", "and holds for 5"),
    # Fractions of 0 and whole numbers of 0 (the last rule put the text
    # between them on the wrong side for a "#" whole number, and padded a
    # fraction of "#" places with blanks).
    (r'=TEXT(0,"|#\:0=/=#|")', "|0=/=1|",
     "stored: a whole number of 0 under # shows nothing beside a fraction of 0 that shows, and takes the text "
     "after it along (LibreOffice refuses the code)"),
    (r'=TEXT(0,"|#\:0=/=0|")', "|0=/=1|", "stored: the same with a 0 in the denominator"),
    (r'=TEXT(2,"|#\:#=/=#|")', "|2|",
     "stored: a fraction of 0 under # places shows nothing where blanks stood (24 cells of one file; "
     "LibreOffice refuses the code)"),
    ('=TEXT(3,"# #/#")', "3", "a fraction of 0 under # places shows nothing (LibreOffice too)"),
    ('=TEXT(1234,"#,### #/# ""in""")', "1,234 in", "the text after it stays (LibreOffice too)"),
    # Numbers of more than 15 significant digits as text: the 15 digits a
    # spreadsheet computes and zeros (rounding by multiplying by 10^d once
    # gave -99999999999999983616.000).
    ("=FIXED(-1E+20,3,TRUE)", "-100000000000000000000.000", "the value is -1E+20 (LibreOffice too)"),
    ("=FIXED(1.2345678901234567E+20,2)", "123,456,789,012,346,000,000.00", "15 digits, then zeros (LibreOffice too)"),
    ("=FIXED(1.2345678901234567E+30,-5)", "1,234,567,890,123,460,000,000,000,000,000",
     "places before the point alike (LibreOffice too)"),
    ("=FIXED(123456.1234567891,10)", "123,456.1234567890", "digits after the point alike (LibreOffice too)"),
    ("=DOLLAR(-1E+20,3)", "-$100,000,000,000,000,000,000.000", "DOLLAR alike (LibreOffice too)"),
    ('=TEXT(-1E+20,"0.000")', "-100000000000000000000.000", "TEXT alike (LibreOffice too)"),
    ('=TEXT(1.2345678901234567E+20,"#,##0.00")', "123,456,789,012,346,000,000.00", "LibreOffice too"),
    ('=TEXT(1.2345678901234567E+17,"0%")', "12345678901234600000%", "a percent scales the 15 digits (LibreOffice "
     "too)"),
    ('=TEXT(1.2345678901234567E-5,"0.00000000000000000000")', "0.00001234567890123460",
     "small numbers alike (LibreOffice too)"),
    ('=TEXT(2^53,"0")', "9007199254740990", "a whole number beyond 2^53 alike (LibreOffice too)"),
]


@pytest.fixture(scope="module")
def results():
    formulas = dict(ERRORS, **{f"Z{i + 1}": formula for i, (formula, _, _) in enumerate(CASES)})
    sheet = calculated(CELLS, formulas)
    return [plain(sheet.get_calculated_value_at(i, 25)) for i in range(len(CASES))]


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[0] for c in CASES])
def test_documented_result(results, index):
    formula, expected, reason = CASES[index]
    got = results[index]
    if isinstance(expected, float) and isinstance(got, float):
        assert got == pytest.approx(expected, rel=1e-12), reason
    else:
        assert got == expected, reason


# (name, what it refers to); (formula, expected, reason)
NAMES = [("rect1", "Sheet1!$A$1:$A$2"), ("rect2", "Sheet1!$A$3"), ("both", "rect1,rect2"),
         ("gone", "#REF!"), ("gone_cell", "#REF!$A$1"), ("gone_sheet", "Sheet1!#REF!")]
NAME_CASES = [
    ("=SUM(both)", 0.511, "a name defined as a bare union of names"),
    ("=COUNT(both)", 3.0, "every cell of the union"),
    ("=gone", "#REF!", "a name whose definition is #REF!"),
    ("=gone_cell", "#REF!", "a reference into a deleted sheet never reads another sheet's cell"),
    ("=gone_sheet", "#REF!", "a deleted area of a sheet"),
    ("=_xlfn.SINGLE({7,8})", 7.0, "the @ operator as older files store it: the top-left element"),
    ("=_xlfn.SINGLE(A1:B2)", "#VALUE!", "the @ operator: no cell of the area in the formula's row"),
]


# The 1904 date system: (formula, expected, reason).
CASES_1904 = [
    ("=YEAR(-1)", "#NUM!", "documented: no day before day 0, as in the 1900 system (once 1903)"),
    ("=DATE(1900,1,1)", "#NUM!", "documented: 1900 has no day in the 1904 system (once -1460)"),
    ("=DATE(1904,1,0)", "#NUM!", "documented: the day before day 0"),
    ("=MONTH(-0.5)", "#NUM!", "rounded down to day -1"),
    ("=EDATE(0,-1)", "#NUM!", "a date reached before day 0"),
    ('=DATEVALUE("1903-12-31")', "#VALUE!", "documented: typed dates begin on day 0, 1 January 1904"),
    ("=DATE(1904,1,1)", 0.0, "day 0 is 1 January 1904"),
    ("=DAY(0)", 1.0, "its day of the month"),
]


def test_the_1904_date_system(tmp_path):
    """TEXT shows a day number as a cell of the same workbook shows it: in a
    workbook counting days from 1904, day 0 is 1 January 1904 and the days
    after it follow, 1,462 fewer than in the 1900 system (stored by
    LibreOffice for the same formulas; the dates of a 1904 workbook written
    by the authoring program show the same). The date functions of such a
    workbook (CASES_1904) know no day before day 0, as in the 1900 system."""
    xlsxwriter = pytest.importorskip("xlsxwriter")
    path = tmp_path / "d1904.xlsx"
    book = xlsxwriter.Workbook(str(path), {"date_1904": True})
    ws = book.add_worksheet()
    ws.write_datetime("A1", datetime.datetime(1999, 12, 31), book.add_format({"num_format": "yyyy-mm-dd"}))
    ws.write_datetime("A2", datetime.datetime(2024, 2, 29, 13, 45))
    cases = {"B1": ('=TEXT(A1,"dddd, mmmm d, yyyy")', "Friday, December 31, 1999"),
             "B2": ('=TEXT(A2,"yyyy-mm-dd hh:mm")', "2024-02-29 13:45"),
             "B3": ('=TEXT(0,"yyyy-mm-dd ddd")', "1904-01-01 Fri"),
             "B4": ('=TEXT(DATE(2030,7,4),"d mmm yy")', "4 Jul 30"),
             "B5": ('=TEXT(A1,"0")', "35063")}
    cases.update({f"C{i + 1}": (formula, expected) for i, (formula, expected, _) in enumerate(CASES_1904)})
    for cell, (formula, _) in cases.items():
        ws.write_formula(cell, formula)
    book.close()
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    assert {c: plain(sheet.get_calculated_value(c)) for c in cases} == {c: v for c, (_, v) in cases.items()}


def test_names_and_implicit_intersection():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for cell, value in [("A1", 0.5), ("A2", 0.01), ("A3", 0.001)]:
        sheet.set_cell(cell, value)
    for name, refers_to in NAMES:
        wb.define_name(name, refers_to)
    for i, (formula, _, _) in enumerate(NAME_CASES):
        sheet.set_formula(f"Z{i + 10}", formula)
    wb.calculate()
    for i, (formula, expected, reason) in enumerate(NAME_CASES):
        got = plain(sheet.get_calculated_value_at(i + 9, 25))
        assert got == (pytest.approx(expected) if isinstance(expected, float) else expected), (formula, reason)


# Names whose references are relative count from the cell that uses them,
# as written from A1, wrapping around the grid (the authoring program's
# documentation of names; files store them so, "Sheet1!XFD1" for the cell
# to the left).
RELATIVE_NAMES = [("LeftCell", "Sheet1!XFD1"), ("Above", "Sheet1!A1048576"), ("TwoLeft", "Sheet1!XFC1:XFD1"),
                  ("BelowSpan", "Sheet1!XFD2:B2"), ("RowStart", "Sheet1!$A1"), ("ColLeft", "Sheet1!XFD:XFD"),
                  ("RowAbove", "Sheet1!1048576:1048576"), ("Fixed", "Sheet1!$A$1"), ("Twice", "LeftCell*2")]
# A1:A3 hold 10, 20, 30, C1 5, E6:G6 1, 2, 4; (cell, formula, expected, reason).
RELATIVE_NAME_CASES = [
    ("B1", "=LeftCell*2", 20.0, "the cell to the left, A1"),
    ("B3", "=LeftCell*2", 60.0, "A3 from B3"),
    ("C2", "=Above+1", 6.0, "C1 from C2"),
    ("C4", "=Above+1", 8.0, "C3, itself a formula using the name, worked out first"),
    ("C3", "=Above+1", 7.0, "C2 from C3"),
    ("C10", "=SUM(TwoLeft)", 0.0, "A10:B10, empty"),
    ("F5", "=SUM(BelowSpan)", 7.0, "E6:G6: the area written right to left keeps its three columns"),
    ("D2", "=RowStart", 20.0, "column A stays, the row is the formula's"),
    ("B20", "=SUM(ColLeft)", 60.0, "the whole column A"),
    ("H4", "=SUM(RowAbove)", 97.0, "the whole row 3: A3, B3 and C3"),
    ("H5", "=Fixed", 10.0, "an absolute reference stays"),
    ("H6", "=Twice", 8.0, "a name through another counts from the same cell: G6 times 2"),
    ("J8", '=INDIRECT("LeftCell")', 0.0, "INDIRECT of the name, from J8: I8"),
    ("E10", "=ROW(Above)*100+COLUMN(LeftCell)", 904.0, "E9 and D10"),
]


def test_names_with_relative_references():
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for cell, value in {"A1": 10, "A2": 20, "A3": 30, "C1": 5, "E6": 1, "F6": 2, "G6": 4}.items():
        sheet.set_cell(cell, value)
    for name, refers_to in RELATIVE_NAMES:
        wb.define_name(name, refers_to)
    for cell, formula, _, _ in RELATIVE_NAME_CASES:
        sheet.set_formula(cell, formula)
    wb.calculate()
    got = {cell: plain(sheet.get_calculated_value(cell)) for cell, _, _, _ in RELATIVE_NAME_CASES}
    assert got == {cell: expected for cell, _, expected, _ in RELATIVE_NAME_CASES}
    # A cell the name reads, changed, is read again.
    sheet.set_cell("A3", 31)
    sheet.set_cell("C1", 1)
    wb.calculate()
    assert [plain(sheet.get_calculated_value(c)) for c in ("B3", "C2", "C3", "C4")] == [62.0, 2.0, 3.0, 4.0]


@pytest.mark.parametrize("saved_as", [None, "xls", "xlsx"])
def test_relative_names_of_an_xls_file(tmp_path, saved_as):
    """Relative names as LibreOffice writes them in XLS, offsets around a
    grid of 65,536 rows and 256 columns (gen_relative_names_libreoffice.py):
    read as offsets from the cell using them in the larger grid, and
    written back so."""
    path = FIXTURES / "relative_names_libreoffice.xls"
    if saved_as:
        Workbook.open(str(path)).save(str(tmp_path / f"again.{saved_as}"))
        path = tmp_path / f"again.{saved_as}"
    wb = Workbook.open(str(path))
    names = {n.name: n.refers_to for n in wb.named_ranges}
    assert names == {"LeftCell": "Sheet1!XFD1", "Above": "Sheet1!A1048576", "ColLeft": "Sheet1!XFD:XFD",
                     "RowAbove": "Sheet1!1048576:1048576", "Fixed": "Sheet1!$A$1"}
    wb.calculate()
    sheet = wb.get_sheet(0)
    expected = {"B1": 20.0, "B2": 40.0, "B3": 60.0, "C2": 6.0, "C3": 7.0, "C4": 8.0, "B10": 60.0, "H4": 97.0,
                "H5": 10.0}
    assert {c: plain(sheet.get_calculated_value(c)) for c in expected} == expected


# The offsets of the names of relative_name_offsets_libreoffice.xls (rows
# down, columns right), by their names (gen_relative_name_offsets_libreoffice.py).
def name_offset(name):
    if name == "Box":
        return 40000, 1
    if name.startswith("Diag"):
        rows, cols = name[4:].split("_")
        return int(rows), int(cols)
    number = int(name[4:])
    return (number, 0) if name.startswith("Rows") else (0, number)


def use_of_name(formula):
    """(name, what the use gives) of a use: "row", "column", "both" or
    "value"; none for another formula."""
    for pattern, given in ((r"=ROW\((\w+)\)\*1000\+COLUMN\(\1\)", "both"), (r"=ROW\((\w+)\)", "row"),
                           (r"=COLUMN\((\w+)\)", "column"), (r"=(Rows\d+)", "value")):
        m = re.fullmatch(pattern, formula)
        if m:
            return m.group(1), given
    return None


@pytest.mark.parametrize("saved_as", [None, "xls"])
def test_relative_name_offsets_wrap_around_the_xls_grid(tmp_path, saved_as):
    """Names of an XLS file whose offsets stand at every quarter of its grid,
    used from cells all over it (gen_relative_name_offsets_libreoffice.py):
    each lands at row (r + offset) mod 65,536 and column (c + offset) mod
    256 from the using cell, as the program that wrote the file computes
    (documented behaviour of names), also once we saved the file again,
    whose names keep their tokens. LibreOffice does not wrap: its stored
    values agree where no offset passes the grid's edge, and land past the
    edge where one does."""
    xlrd = pytest.importorskip("xlrd")
    source = FIXTURES / "relative_name_offsets_libreoffice.xls"
    stored = xlrd.open_workbook(str(source))
    path = source
    if saved_as:
        path = tmp_path / "again.xls"
        Workbook.open(str(source)).save(str(path))
        again = xlrd.open_workbook(str(path))
        assert {n.name: n.raw_formula for n in again.name_obj_list} == {
            n.name: n.raw_formula for n in stored.name_obj_list}
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    stored_sheet = stored.sheet_by_index(0)
    reads = []
    for row, col, formula in sorted((c.row, c.col, c.formula) for c in sheet.formula_cells):
        use = use_of_name(formula)
        if not use:
            continue
        name, given = use
        down, right = name_offset(name)
        r, c = (row + down) % 65536, (col + right) % 256
        wrapped = row + down >= 65536 or col + right >= 256
        got = plain(sheet.get_calculated_value_at(row, col))
        unwrapped = {"row": row + down + 1, "column": col + right + 1,
                     "both": (row + down + 1) * 1000 + col + right + 1}
        if given == "value":
            expected = plain(sheet.get_calculated_value_at(r, c))
            reads.append((row, col, r, c))
        else:
            expected = {"row": r + 1, "column": c + 1, "both": (r + 1) * 1000 + c + 1}[given]
        assert got == expected, (formula, row, col)
        lo = stored_sheet.cell_value(row, col)
        if given != "value":
            assert lo == (unwrapped[given] if wrapped else expected), (formula, row, col)
    assert len(reads) == 4 and all(isinstance(plain(sheet.get_calculated_value_at(r, c)), float)
                                   for _, _, r, c in reads)
    # The cells the values are read from follow the input they add.
    before = [plain(sheet.get_calculated_value_at(row, col)) for row, col, _, _ in reads]
    sheet.set_cell("IR7", 5)
    wb.calculate()
    assert [plain(sheet.get_calculated_value_at(row, col)) for row, col, _, _ in reads] == [v + 5 for v in before]
    # A cell past the grid the file was written for has no place in it: the
    # row reads the offset as the name's text shows it (forward below the
    # last quarter, back in it), while the column, inside that grid, still
    # wraps around it.
    sheet.set_formula("IV70000", "=ROW(Rows1)*1000+COLUMN(Diag1_255)")
    sheet.set_formula("IV70001", "=ROW(Rows65535)")
    sheet.set_formula("IV70002", "=ROW(Rows40000)")
    wb.calculate()
    assert [plain(sheet.get_calculated_value_at(69999 + k, 255)) for k in range(3)] == [
        70001 * 1000 + 255, 70000.0, 110002.0]


# AGGREGATE's functions 7 to 19 are the functions' own routines: what the
# function gives, AGGREGATE gives (formula, expected, source).
AGGREGATE_CASES = [
    ("=AGGREGATE(18,4,{1,2,3},0.75)", 3.0, "as PERCENTILE.EXC: k = n/(n+1) is the last value (LibreOffice too)"),
    ("=AGGREGATE(18,4,{1,2,3},0.25)", 1.0, "and k = 1/(n+1) the first (LibreOffice too)"),
    ("=AGGREGATE(13,4,{3,1,1,3})", 3.0, "as MODE.SNGL: the first of the most frequent in list order "
     "(LibreOffice: 1)"),
    ("=AGGREGATE(13,4,{1E+300,1E+300})", 1e300, "the mode of large numbers (LibreOffice too)"),
    ("=AGGREGATE(13,4,{1,2,3})", "#N/A", "as MODE.SNGL when no value repeats (LibreOffice: #VALUE! for both)"),
    ("=AGGREGATE(14,4,{1,2,3,4},2.5)", 2.0, "as LARGE, which raises k to 3 (LibreOffice cuts it to 2 in both: 3)"),
    ("=AGGREGATE(15,4,{1,2,3,4},2.5)", 2.0, "as SMALL: k cut to 2 (LibreOffice too)"),
    ("=AGGREGATE(17,4,{1,2,3,4},2.5)", 2.5, "as QUARTILE: quart cut to 2 (LibreOffice too)"),
    ("=AGGREGATE(10,4,{1000000000000001,1000000000000002,1000000000000004})", 7 / 3,
     "as VAR.S, whose mean keeps its digits (a mean rounded to the nearest double gives 2.3359375)"),
]


@pytest.mark.parametrize("formula,expected,source", AGGREGATE_CASES, ids=[c[0] for c in AGGREGATE_CASES])
def test_aggregate_gives_what_its_functions_give(formula, expected, source):
    got = plain(calculated({}, {"A1": formula}).get_calculated_value_at(0, 0))
    if isinstance(expected, float) and isinstance(got, float):
        assert got == pytest.approx(expected, rel=1e-12), source
    else:
        assert got == expected, source


# OFFSET and INDIRECT given an array where one offset or text is expected
# stand for one reference per element, and the functions that read
# references read each (B1:B4 hold 1 to 4, C1:C4 x, y, x, x, D1:D4 10 to
# 40, row 3 hidden by hand): (formula, expected, source).
REFERENCE_ARRAY_CASES = [
    ("=SUMPRODUCT(SUBTOTAL(3,OFFSET(B1,ROW(B1:B4)-ROW(B1),0)))", 4.0,
     "each of the four cells counted (LibreOffice too)"),
    ("=SUMPRODUCT(N(OFFSET(B1,{0,1,2},0)))", 6.0, "N of B1, B2 and B3 (LibreOffice too)"),
    ('=SUMPRODUCT(SUBTOTAL(103,OFFSET(C1,ROW(C1:C4)-1,0))*(C1:C4="x"))', 2.0,
     "the visible rows holding x: C1 and C4, C3 hidden (LibreOffice too)"),
    ("=SUMPRODUCT(SUBTOTAL(109,OFFSET(B1,{0,1,2,3},0)))", 7.0, "the hidden row 3 left out (LibreOffice too)"),
    ("=SUMPRODUCT(SUBTOTAL(9,OFFSET(B1,{0,1,2,3},0,1,2)))", 10.0, "each row of B and C, the texts passed over "
     "(LibreOffice too)"),
    ("=SUMPRODUCT(SUBTOTAL(9,OFFSET(B1,0,0,{1;2;3})))", 10.0, "heights 1 to 3 from B1: 1, 3 and 6 (LibreOffice "
     "too)"),
    ("=SUMPRODUCT(_xlfn.AGGREGATE(9,5,OFFSET(B1,{0,1,2,3},0)))", 7.0,
     "option 5 leaves out the hidden row as SUBTOTAL(109) does (LibreOffice: 10)"),
    ('=SUMPRODUCT(COUNTIF(OFFSET(C1,{0,1,2,3},0),"x"))', 3.0, "each cell its own range (LibreOffice too)"),
    ('=SUMPRODUCT(COUNTIF(OFFSET(C1,{0;1;2;3},0),{"x","y"}))', 4.0,
     "a column of ranges by a row of criteria (LibreOffice too)"),
    ('=SUMPRODUCT(COUNTIFS(OFFSET(C1,{0,1,2,3},0),"x",OFFSET(B1,{0,1,2,3},0),">1"))', 2.0,
     "ranges paired element by element (LibreOffice too)"),
    ('=SUMPRODUCT(SUMIFS(OFFSET(B1,{0,1,2,3},0),OFFSET(C1,{0,1,2,3},0),"x"))', 8.0, "B1, B3 and B4 "
     "(LibreOffice too)"),
    ('=SUMPRODUCT(SUMIF(OFFSET(C1,{0,1,2,3},0),"x",OFFSET(B1,{0,1,2,3},0)))', 8.0,
     "paired as SUMIFS pairs them (LibreOffice: #VALUE!)"),
    ('=SUMPRODUCT(N(INDIRECT("B"&{1,2,3})))', 6.0, "INDIRECT of three texts (LibreOffice too)"),
    ('=SUMPRODUCT(SUBTOTAL(9,INDIRECT({"B1","B2:B3","D4"})))', 46.0,
     "a cell, a range and a cell: 1, 2 + 3 and 40 (LibreOffice: 97)"),
    ("=SUMPRODUCT(MAX(OFFSET(B1,{0,1,2},0)))", 6.0, "each range its own maximum (LibreOffice too)"),
    ("=SUMPRODUCT(N(OFFSET(B1,{0;1;2},{0,2})))", 66.0, "a grid of B1:B3 and D1:D3 (LibreOffice too)"),
    ("=SUMPRODUCT(COUNTBLANK(OFFSET(B1,{0,1,20},0)))", 1.0, "B21 is blank (LibreOffice too)"),
    ("=SUMPRODUCT(OFFSET(B1,{0,1},0)*1)", 3.0, "where values are wanted each cell is its value (LibreOffice too)"),
    ("=_xlfn.CONCAT(T(OFFSET(C1,{0,1,3},0)))", "xyx", "T of each (LibreOffice: x)"),
    ("=SUMPRODUCT(SUBTOTAL(9,OFFSET(B1,{0,-1},0)))", "#REF!",
     "an offset off the sheet is #REF! in its place (LibreOffice: #VALUE!)"),
]


def test_offset_and_indirect_over_arrays(tmp_path):
    """OFFSET and INDIRECT given arrays give one reference per element; the
    functions that read references (SUBTOTAL, AGGREGATE, N, T, the COUNTIF
    and SUMIF family, SUM and its kin) read each, as the authoring programs
    do, and a changed cell any element reads is read again."""
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    ws = book.active
    for row, (b, c, d) in enumerate(zip([1, 2, 3, 4], "xyxx", [10, 20, 30, 40]), start=1):
        ws.cell(row=row, column=2, value=b)
        ws.cell(row=row, column=3, value=c)
        ws.cell(row=row, column=4, value=d)
    ws.row_dimensions[3].hidden = True
    for row, (formula, _, _) in enumerate(REFERENCE_ARRAY_CASES, start=1):
        ws.cell(row=row, column=8, value=formula)
    path = tmp_path / "reference_arrays.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    got = [(formula, plain(sheet.get_calculated_value_at(row, 7))) for row, (formula, _, _) in
           enumerate(REFERENCE_ARRAY_CASES)]
    assert got == [(formula, expected) for formula, expected, _ in REFERENCE_ARRAY_CASES]
    # B2, read through the second element only, changed.
    sheet.set_cell("B2", 12)
    wb.calculate()
    assert plain(sheet.get_calculated_value_at(1, 7)) == 16.0


def test_database_criteria_computed_by_formulas():
    """Criteria cells holding formulas, as the functions' documentation shows
    them: under a header that names no column (or one the formula's own
    value is an error under: a column's header used as a name reads #NAME?
    in the cell) the formula is worked out for each record, its relative
    references moved to the record's row and the column headers read as the
    record's values; a formula under a column's header gives its value as
    the condition, as before."""
    cells = {"A1": "name", "B1": "age", "C1": "glasses", "A2": "ann", "B2": 5, "C2": True,
             "A3": "bob", "B3": 9, "C3": False, "A4": "cy", "B4": 12, "C4": True,
             "E1": "young", "F1": "x", "H1": "older", "I1": "age"}
    formulas = {"E2": "=age<7", "F2": "=glasses=TRUE", "H2": "=B2>AVERAGE($B$2:$B$4)", "I2": '=">"&8',
                "K1": '=DGET(A1:C4,"name",E1:E2)', "K2": '=DCOUNT(A1:C4,"age",F1:F2)',
                "K3": '=DSUM(A1:C4,"age",H1:H2)', "K4": '=DGET(A1:C4,"name",E1:F2)',
                "K5": '=DSUM(A1:C4,"age",I1:I2)', "K6": '=DSUM(A1:C4,"age",B1:B2)'}
    expected = {"E2": "#NAME?", "K1": "ann", "K2": 2.0, "K3": 21.0, "K4": "ann", "K5": 21.0, "K6": 5.0}
    sheet = calculated(cells, formulas)
    assert {a: plain(sheet.get_calculated_value(a)) for a in expected} == expected


def test_structured_references_are_references(tmp_path):
    """A structured reference given to a function that takes a reference is
    that reference: ROW([@Col]) is the formula's row in the table, not the
    row of a value."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.table import Table

    book = openpyxl.Workbook()
    ws = book.active
    ws.append(["Item", "Amount", "Qty"])
    for row in [("a", 1, 2), ("b", 3, 4), ("c", 5, 6)]:
        ws.append(row)
    ws.add_table(Table(displayName="T1", ref="A1:C4"))
    cases = {"D2": ("=ROW(T1[@Qty])", 2.0), "D3": ("=COLUMN(T1[[#This Row],[Qty]])", 3.0),
             "D4": ("=ROWS(T1[Qty])", 3.0), "E2": ("=ROW(T1[#Headers])", 1.0),
             "E3": ("=ISREF(T1[@Qty])", True), "E4": ("=SUM(OFFSET(T1[@Amount],0,0,1,2))", 11.0)}
    for cell, (formula, _) in cases.items():
        ws[cell] = formula
    path = tmp_path / "rows.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    got = {cell: plain(sheet.get_calculated_value(cell)) for cell in cases}
    assert got == {cell: expected for cell, (_, expected) in cases.items()}


def filtered_list(ws, items="ababaaba", filter_rows=None):
    """Item/Sales in A1:B9: B2:B9 hold 1, 2, 4, ... 128 beside the items,
    under the sheet's filter over A1:B`filter_rows` when given."""
    ws.append(["Item", "Sales"])
    for i, item in enumerate(items):
        ws.append([item, 2 ** i])
    if filter_rows:
        ws.auto_filter.ref = f"A1:B{filter_rows}"


def test_totals_leave_out_the_rows_a_filter_hides(tmp_path):
    """SUBTOTAL and AGGREGATE count what a filtered list shows: rows a filter
    hid are left out by every code and option, rows hidden by hand only by
    SUBTOTAL's 101 to 111 and AGGREGATE's options that ignore hidden rows.
    The filter is the judge: a row hidden within a filter that sets a
    criterion (the sheet's or a table's) is the filter's, whoever hid it; a
    row hidden within a filter of buttons alone was hidden by hand (the
    authoring program's stored SUBTOTAL(9) counts a table's row so)."""
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.worksheet.filters import AutoFilter, FilterColumn, Filters
    from openpyxl.worksheet.table import Table

    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "Filtered"
    filtered_list(ws, items="acadaaxy", filter_rows=7)
    ws.auto_filter.add_filter_column(0, ["a"])
    for row in (3, 5):  # filtered out: 2 and 8
        ws.row_dimensions[row].hidden = True
    ws.row_dimensions[9].hidden = True  # hidden by hand, below the filter: 128
    ws.append([])
    ws.append(["Item", "Sales"])  # a table A11:B14 whose row 13 is hidden by hand
    for i, v in enumerate([1000, 2000, 4000]):
        ws.append([f"t{i}", v])
    ws.add_table(Table(displayName="T1", ref="A11:B14"))
    ws.row_dimensions[13].hidden = True
    # A filter of buttons alone (one of them hidden): rows 3 and 5 (2 and 8)
    # were hidden by hand.
    buttons = book.create_sheet("Buttons")
    filtered_list(buttons, filter_rows=9)
    buttons.auto_filter.filterColumn.append(FilterColumn(colId=1, hiddenButton=True))
    for row in (3, 5):
        buttons.row_dimensions[row].hidden = True
    # A table whose filter shows the a items: the b rows (2, 8, 64) are
    # filtered out, and so is the a row 6 (16) hidden within it by hand.
    table = book.create_sheet("Table")
    filtered_list(table)
    t2 = Table(displayName="T2", ref="A1:B9")
    t2.autoFilter = AutoFilter(ref="A1:B9", filterColumn=[FilterColumn(colId=0, filters=Filters(filter=["a"]))])
    table.add_table(t2)
    for row in (3, 5, 6, 8):
        table.row_dimensions[row].hidden = True
    # The sheet's filter showing the a items, the a row 6 hidden by hand
    # within it as well.
    sheet_filter = book.create_sheet("SheetFilter")
    filtered_list(sheet_filter, filter_rows=9)
    sheet_filter.auto_filter.add_filter_column(0, ["a"])
    for row in (3, 5, 6, 8):
        sheet_filter.row_dimensions[row].hidden = True
    # (sheet, cell): (formula, expected, source)
    cases = {
        ("Filtered", "D1"): ("=SUBTOTAL(9,B2:B9)", 245.0, "255 less the filtered 2 and 8 (LibreOffice too)"),
        ("Filtered", "D2"): ("=SUBTOTAL(109,B2:B9)", 117.0, "less the 128 hidden by hand too (LibreOffice too)"),
        ("Filtered", "D3"): ("=AGGREGATE(9,4,B2:B9)", 245.0, "documented: option 4 ignores nothing but a filter"),
        ("Filtered", "D4"): ("=AGGREGATE(9,5,B2:B9)", 117.0, "documented: option 5 ignores hidden rows"),
        ("Filtered", "D5"): ("=SUBTOTAL(2,B2:B9)", 6.0, "a count alike"),
        ("Filtered", "D6"): ("=SUBTOTAL(9,T1[Sales])", 7000.0,
                             "stored: a table's row hidden by hand counts, no filter hid it"),
        ("Filtered", "D7"): ("=SUM(B2:B9)", 255.0, "other functions see every row"),
        ("Filtered", "D8"): ("=SUBTOTAL(109,T1[Sales])", 5000.0, "109 leaves it out"),
        ("Filtered", "D9"): ("=AGGREGATE(9,5,T1[Sales])", 5000.0, "and so does option 5"),
        ("Buttons", "D1"): ("=SUBTOTAL(9,B2:B9)", 255.0, "a filter of buttons alone hid nothing: rows hidden by hand "
                            "count (LibreOffice leaves them out)"),
        ("Buttons", "D2"): ("=SUBTOTAL(109,B2:B9)", 245.0, "109 leaves them out"),
        ("Buttons", "D3"): ("=AGGREGATE(9,4,B2:B9)", 255.0, "option 4 counts them"),
        ("Buttons", "D4"): ("=AGGREGATE(9,5,B2:B9)", 245.0, "option 5 leaves them out"),
        ("Table", "D1"): ("=SUBTOTAL(9,T2[Sales])", 165.0, "stored: a table's filter with a criterion leaves out "
                          "every row hidden among its data, whatever the code (LibreOffice too)"),
        ("Table", "D2"): ("=SUBTOTAL(109,B2:B9)", 165.0, "109 alike"),
        ("Table", "D3"): ("=AGGREGATE(9,6,B1:B9)", 165.0, "AGGREGATE's options alike"),
        ("Table", "D4"): ("=SUBTOTAL(3,A1:A9)", 5.0, "the header and the four a rows shown"),
        ("SheetFilter", "D1"): ("=SUBTOTAL(9,B2:B9)", 165.0, "the a row hidden by hand within the sheet's filter with "
                                "a criterion is the filter's (LibreOffice too)"),
        ("SheetFilter", "D2"): ("=AGGREGATE(9,4,B2:B9)", 165.0, "for AGGREGATE too"),
    }
    for (sheet, cell), (formula, _, _) in cases.items():
        book[sheet][cell] = formula
    path = tmp_path / "filtered.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    for (sheet, cell), (formula, expected, source) in cases.items():
        got = wb.get_sheet(wb.sheet_names.index(sheet)).get_calculated_value(cell).as_number()
        assert got == expected, (sheet, formula, source)


FIXTURES = Path(__file__).resolve().parents[1] / "fixtures" / "calc"


def libreoffice_results(name, column="AD"):
    """(formula, value LibreOffice cached) of a column of the fixture (AD of
    documented_results_libreoffice), read by an independent reader: openpyxl
    for XLSX, xlrd for XLS."""
    openpyxl = pytest.importorskip("openpyxl")
    path = FIXTURES / (name.rsplit(".", 1)[0] + ".xlsx")
    texts = [c.value for c in openpyxl.load_workbook(path).active[column]]
    if name.endswith(".xlsx"):
        values = [c.value for c in openpyxl.load_workbook(path, data_only=True).active[column]]
    else:
        xlrd = pytest.importorskip("xlrd")
        sheet = xlrd.open_workbook(str(FIXTURES / name)).sheet_by_index(0)
        index = openpyxl.utils.column_index_from_string(column) - 1

        def value(c):
            if c.ctype == xlrd.XL_CELL_ERROR:
                return xlrd.error_text_from_code[c.value]
            return bool(c.value) if c.ctype == xlrd.XL_CELL_BOOLEAN else c.value
        values = [value(c) for c in sheet.col(index)]
    return list(zip(texts, values))


@pytest.mark.parametrize("name", ["documented_results_libreoffice.xlsx", "documented_results_libreoffice.xls"])
def test_libreoffice_results(name):
    """Approximate lookups over lists out of order or mixing numbers, texts
    and blanks, question-mark number formats and documented results, as
    LibreOffice calculated and cached them (gen_documented_results_libreoffice.py)."""
    expected = libreoffice_results(name)
    wb = Workbook.open(str(FIXTURES / name))
    wb.calculate()
    sheet = wb.get_sheet(0)
    differ = []
    for row, (formula, value) in enumerate(expected):
        got = plain(sheet.get_calculated_value_at(row, 29))
        if isinstance(value, (int, float)) and isinstance(got, float):
            same = got == pytest.approx(value, rel=1e-12, abs=1e-300)
        else:
            same = got == value
        if not same:
            differ.append((formula, value, got))
    assert differ == []


def test_fraction_formats_libreoffice():
    """Fraction codes with whole numbers grouped or padded and literal text
    around the parts, as LibreOffice showed them through TEXT
    (gen_fraction_formats_libreoffice.py): column A the code, B the value,
    C the formula."""
    openpyxl = pytest.importorskip("openpyxl")
    path = FIXTURES / "fraction_formats_libreoffice.xlsx"
    rows = list(openpyxl.load_workbook(path, data_only=True).active.iter_rows(values_only=True))
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    got = [(code, value, plain(sheet.get_calculated_value_at(row, 2))) for row, (code, value, _) in enumerate(rows)]
    assert got == rows


# Formulas of a file without dynamic-array marks: (cell, formula, expected,
# reason). A1:A3 hold 1, 2, 3; I9:J9 1.2 and 2.5; J1391:J1393 three texts.
LEGACY_CASES = [
    ("J12", "=CEILING(I9:J9,1)", 3.0, "a row given for one value: the cell of the formula's column, J9"),
    ("I12", "=FLOOR(I9:J9,1)", 1.0, "I9 for a formula in column I"),
    ("K12", "=CEILING(I9:J9,1)", "#VALUE!", "no cell of the row in column K"),
    ("B2", "=NORMSDIST(A1:A3)", 0.9772498680518208, "a column: the cell of the formula's row, A2"),
    ("K1392", "=T(J1391:J1393)", "b", "the text of J1392"),
    ("L1392", '=CONCATENATE(J1391:J1393,"!")', "b!", "stored: CONCATENATE takes the cell of the formula's row"),
    ("L1394", "=CONCATENATE(J1391:J1393)", "#VALUE!", "no cell of the column in the formula's row"),
    ("B3", '=CONCATENATE(A1:A3,"-",T(J1391:J1393))', "#VALUE!", "T has no cell of J1391:J1393 in row 3"),
    ("C3", "=SUM(A1:A3)", 6.0, "a range where a function takes ranges stays whole"),
    ("D2", "=INDEX(A1:A3*2,3)", 6.0, "an array computed for INDEX is taken whole"),
    ("E2", "=VLOOKUP(3,IF({1},A1:A3),1)", 3.0, "so is a table computed for VLOOKUP"),
]


def test_legacy_single_value_arguments(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    ws = book.active
    for address, value in {"A1": 1, "A2": 2, "A3": 3, "I9": 1.2, "J9": 2.5,
                           "J1391": "a", "J1392": "b", "J1393": "c"}.items():
        ws[address] = value
    for address, formula, _, _ in LEGACY_CASES:
        ws[address] = formula
    path = tmp_path / "legacy.xlsx"
    book.save(path)
    wb = Workbook.open(str(path))
    wb.calculate()
    sheet = wb.get_sheet(0)
    for address, formula, expected, reason in LEGACY_CASES:
        got = plain(sheet.get_calculated_value(address))
        assert got == (pytest.approx(expected, rel=1e-12) if isinstance(expected, float) else expected), (formula, reason)


# Where LibreOffice's cached values depart from the documented behaviour of
# the functions, for names whose sheet was deleted: (formula, documented
# result, reason).
DELETED_SHEET_DEPARTURES = {
    "=gone_cell+1": ("#REF!", "arithmetic passes on the error of its operand (LibreOffice #VALUE!)"),
    "=IFERROR(gone_cell,-1)": (-1.0, "IFERROR replaces every error (LibreOffice #VALUE!)"),
    "=COUNT(gone_area)": (0.0, "COUNT counts numbers and never gives an error (LibreOffice #REF!)"),
}


@pytest.mark.parametrize("name", ["deleted_sheet_names_libreoffice.xlsx", "deleted_sheet_names_libreoffice.xls"])
def test_names_of_a_deleted_sheet(name):
    """Names that referred to a sheet since deleted (gen_deleted_sheet_names_libreoffice.py):
    in XLS their 3-D references go through an EXTERNSHEET entry of no sheet.
    Such a name is #REF! wherever it is used, never a cell of another sheet;
    a 3-D span that lost one of its sheets keeps the others; names of the
    sheets still there read them. The values are LibreOffice's, but where
    it departs from the functions' documentation."""
    expected = libreoffice_results(name, column="B")
    wb = Workbook.open(str(FIXTURES / name))
    wb.calculate()
    sheet = wb.get_sheet(0)
    got, want = [], []
    for row, (text, value) in enumerate(expected):
        label = sheet.get_cell_at(row, 0).as_text()
        if sheet.get_formula_at(row, 1) != label:
            continue  # a formula LibreOffice could not write in the format (IFERROR in XLS)
        got.append((label, plain(sheet.get_calculated_value_at(row, 1))))
        want.append((label, DELETED_SHEET_DEPARTURES.get(label, (value,))[0]))
    assert got == want


# Where our results depart from the ones LibreOffice stored in
# filters_criteria_names_libreoffice (formula: our result, why).
FILTER_DEPARTURES = {
    "=_xlfn.AGGREGATE(9,4,B2:B9)": (165.0, "rows a filter hid are left out whatever the option, as SUBTOTAL leaves "
                                    "them out whatever the code (LibreOffice counts them under option 4)"),
}


# Names of filters_criteria_names_libreoffice whose relative offsets pass
# half of the XLS grid, read forward from the cell using them where their
# authors wrote them: (cell, formula, expected, source).
FAR_NAME_CASES = [
    ("K1", "=Down", 7.0, "stored: Down (A40001) from K1 reads K40001, 40,000 rows down (LibreOffice too)"),
    ("K2", "=Down*2", 22.0, "from K2, K40002"),
    ("K3", "=Right", 13.0, "Right (FE1) from K3 reads FO3, 160 columns on (LibreOffice too)"),
    ("K4", "=Half", 17.0, "Half (A32769) from K4 reads K32772, half the XLS grid down (LibreOffice too)"),
    ("K5", "=ROWS(Big)", 65534.0, "Big (C3:IV65536) keeps its rows in the larger grid: M7:JE65540 from K5 "
     "(LibreOffice too)"),
    ("K6", "=COLUMNS(Big)", 254.0, "and its columns"),
]
# Where the names of the XLS file wrap around its own grid, for every use,
# as the program that wrote the file computes (LibreOffice does not wrap);
# an XLSX save of it moves them to the larger grid, where their text holds.
FAR_NAMES_IN_THE_XLS_GRID = {
    "K5": (4.0, "from K5 the corners of Big wrap around the XLS grid to M7 and J4: J4:M7 (LibreOffice: 65534)"),
    "K6": (4.0, "and its columns J to M (LibreOffice: 254)"),
}

# The formula cells of filters_criteria_names_libreoffice, by sheet.
FILTER_FIXTURE_CELLS = {"Sheet1": ["D1:D8", "I1:I10", "K1:K6"], "Table": ["D1:D4"]}


@pytest.fixture(scope="module")
def filter_fixture():
    """(sheet, row, col, formula, stored value) of every formula cell, for
    each format of the fixture, the values read by openpyxl and xlrd."""
    openpyxl = pytest.importorskip("openpyxl")
    xlrd = pytest.importorskip("xlrd")
    base = FIXTURES / "filters_criteria_names_libreoffice"
    texts = openpyxl.load_workbook(f"{base}.xlsx")
    values = openpyxl.load_workbook(f"{base}.xlsx", data_only=True)
    legacy = xlrd.open_workbook(f"{base}.xls")

    def xls_value(c):
        return xlrd.error_text_from_code[c.value] if c.ctype == xlrd.XL_CELL_ERROR else c.value
    out = {"xlsx": [], "xls": []}
    for sheet, areas in FILTER_FIXTURE_CELLS.items():
        for area in areas:
            for row in texts[sheet][area]:
                for c in row:
                    r, k = c.row - 1, c.column - 1
                    out["xlsx"].append((sheet, r, k, c.value, values[sheet].cell(row=r + 1, column=k + 1).value))
                    out["xls"].append((sheet, r, k, c.value, xls_value(legacy.sheet_by_name(sheet).cell(r, k))))
    return out


@pytest.mark.parametrize("saved_as", [None, "xls", "xlsx"])
@pytest.mark.parametrize("kind", ["xlsx", "xls"])
def test_filters_criteria_and_far_names_libreoffice(filter_fixture, kind, saved_as, tmp_path):
    """Totals over a list under the sheet's filter and under a table's filter
    with a criterion, rows hidden by hand within and below them, blank cells
    given as criteria, and names reaching 40,000 rows, 160 columns and to
    the end of the XLS grid from the cell using them, as LibreOffice
    calculated them (gen_filters_criteria_names_libreoffice.py; read by
    openpyxl and xlrd), also once we saved the file again. The XLS file
    holds no table: LibreOffice writes the table's rows hidden without a
    filter, so its Table sheet is compared in the XLSX file only."""
    path = FIXTURES / f"filters_criteria_names_libreoffice.{kind}"
    if saved_as:
        again = tmp_path / f"again.{saved_as}"
        Workbook.open(str(path)).save(str(again))
        path = again
    wb = Workbook.open(str(path))
    assert {n.name: n.refers_to for n in wb.named_ranges if not n.name.startswith("_xlnm.")} == {
        "Down": "Sheet1!A40001", "Right": "Sheet1!FE1", "Half": "Sheet1!A32769", "Big": "Sheet1!C3:IV65536"}
    wb.calculate()
    sheet1 = wb.get_sheet(0)
    xls_grid = (saved_as or kind) == "xls"  # the format last read
    wrapped = FAR_NAMES_IN_THE_XLS_GRID if xls_grid else {}
    for cell, formula, expected, source in FAR_NAME_CASES:
        row, col = int(cell[1:]) - 1, ord(cell[0]) - ord("A")
        expected, source = wrapped.get(cell, (expected, source))
        assert sheet1.get_formula_at(row, col) == formula
        assert plain(sheet1.get_calculated_value_at(row, col)) == expected, (formula, source)
    with_tables = "xls" not in (kind, saved_as)
    differ = []
    for sheet, row, col, formula, value in filter_fixture[kind]:
        if sheet == "Table" and not with_tables:
            continue
        if sheet == "Sheet1" and f"K{row + 1}" in wrapped and col == 10:
            continue  # compared above
        expected = FILTER_DEPARTURES.get(formula, (value,))[0]
        got = plain(wb.get_sheet(wb.sheet_names.index(sheet)).get_calculated_value_at(row, col))
        if got != expected:
            differ.append((sheet, formula, expected, got))
    assert differ == []
