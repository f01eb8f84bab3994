#!/usr/bin/env python3
"""Golden table of statistical worksheet-function cases (descriptive
statistics, percentiles, ranks, frequency, A-variants, paired samples and
regression), with the expected results computed by LibreOffice.

The script writes a fixture workbook with openpyxl (input cells on Sheet1,
one formula per case in column Z, array formulas spanning their result),
lets LibreOffice recalculate it (`soffice --headless --convert-to xlsx`),
reads the results back and writes two tables beside this script:

  stats_fixture.tsv  the input cells (cell, value), for an evaluator test;
  stats_golden.tsv   family, cell, formula, LibreOffice's result, the
                     arguments as the function receives them, our result
                     where it deliberately differs, and the reason.

The arguments column lets the C++ test call the kernels before the
functions are wired: each top-level argument of the formula is given as the
value the function receives (a range as an array of its cells' values, a
one-cell reference as that cell's value), separated by '|'.

Encodings: n:<number>, s:<text>, b:TRUE|FALSE, e:<error literal>, _ for an
empty value or an omitted argument, {x,y;z,w} for an array of those (rows
separated by ';'). In a text, the characters % , ; | { } tab and line feed
are written as %25 %2C %3B %7C %7B %7D %09 %0A (criteria such as "1,000").

Families are sections of CASES; a new family (criteria, conditional
aggregation) adds a section and, where it needs them, fixture cells.

Run: python3 tests/cpp/formula/gen_stats_golden.py
"""
import os
import re
import sys

import openpyxl
from openpyxl.utils import column_index_from_string, get_column_letter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402
RESULT_COLUMN = 26  # Z

# --- fixture inputs ---------------------------------------------------------
# (cell, value); strings starting with '#' are error values, None an empty
# cell written nowhere (listed for the reader of the table).
YEARS = list(range(2000, 2021))
YEAR_Y = [101.3, 99.8, 104.2, 103.9, 108.8, 107.1, 111.6, 110.2, 115.0, 113.4, 118.9,
          117.2, 121.7, 121.0, 124.3, 126.8, 125.5, 130.9, 129.4, 134.1, 133.0]
TINY_X = [1.3e-7 * i + 2e-9 * ((i * 7) % 5) for i in range(1, 13)]
TINY_Y = [2.5 + 4.1e6 * x + 0.01 * ((i * 3) % 4) for i, x in enumerate(TINY_X)]

INPUTS = []


def column(letter, first_row, values):
    for i, v in enumerate(values):
        if v is not None:
            INPUTS.append(("%s%d" % (letter, first_row + i), v))


column("A", 1, [2, 4, 4, 4, 5, 5, 7, 9])
column("B", 1, [1, "x", True, None, 3, "5"])
column("C", 1, [1, "#DIV/0!", 3, "#N/A"])
column("D", 1, list(range(1, 11)))
column("E", 1, [2, 1, 4, 3, 6, 5, 8, 7, 10, 9])
column("F", 1, [3.1, 4.9, 7.2, 8.8, 11.1, 13.0, 14.8, 17.2, 19.1, 20.8])
column("G", 1, ["a", "b", "c", None, "d"])
column("H", 1, [1, 2, 2, 3])
column("I", 1, [1, 4, 16, "#N/A", "abc"])
column("J", 1, list(range(1, 102)))
# K1:K3 stay empty.
column("L", 1, YEARS)
column("M", 1, [y * y for y in YEARS])
column("N", 1, [y ** 3 for y in YEARS])
column("O", 1, YEAR_Y)
column("P", 1, TINY_X)
column("Q", 1, TINY_Y)
column("R", 1, [1, 2, 3, 4, 5])
column("S", 1, [6, 12, 24, 48, 96])
column("T", 1, [3, 3, 2, 2, 1, 5, 5])
column("U", 1, [1, 2, 3, "#REF!", 5])
column("V", 1, [10, "7", None, True])
column("W", 1, [1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4, 1e9 + 6])
column("X", 1, [-3, 0.5, 2, 2, 8.25, -1, 4])
# Criteria and conditional aggregation (columns past the results in Z..AC).
column("AE", 1, [1, 10, 1.5, "1", "abc", "ABC", True, False, None, "#N/A", "*ba", "~a", "a", "b", "5",
                 "ba", "*", "a*b", "xba", "\u00c4PFEL"])
column("AF", 1, [5, 5.00000000005, 5.0001, -2, 0, 3, 7, 12, 100, 1000])
column("AG", 1, ["east", "West", "east", "north", "EAST", "west", "south", "east", "north", "west"])
column("AH", 1, [10, 20, 30, 40, "#DIV/0!", 60, 70, 80, "n/a", 100])
column("AI", 1, list(range(1, 11)))
column("AJ", 1, [1, None, "x", None, 0])

# --- cases ---------------------------------------------------------------------
# A formula, or (formula, rows, cols) for an array result.
CASES = {
    "means": r"""
GEOMEAN(1,4,16)
GEOMEAN(2,0)
GEOMEAN(A1:A8)
GEOMEAN(I1:I3)
GEOMEAN(I1:I5)
GEOMEAN(G1:G5)
GEOMEAN(-1,4)
GEOMEAN({1E+300,1E+300})
HARMEAN(1,2)
HARMEAN(A1:A8)
HARMEAN(1,-1)
HARMEAN(I1:I5)
HARMEAN(G1:G5)
TRIMMEAN(D1:D10,0.2)
TRIMMEAN(D1:D10,0.1)
TRIMMEAN(D1:D10,0)
TRIMMEAN(D1:D10,0.5)
TRIMMEAN(D1:D10,0.99)
TRIMMEAN(D1:D10,1)
TRIMMEAN(D1:D10,-0.1)
TRIMMEAN(D1:D10,"0.2")
TRIMMEAN(D1:D10,"0,2")
TRIMMEAN(D1:D10,TRUE)
TRIMMEAN(A1:A8,0.25)
TRIMMEAN(C1:C4,0.2)
TRIMMEAN(G1:G5,0.2)
TRIMMEAN(X1:X7,0.3)
AVEDEV(1,2,3,4)
AVEDEV(A1:A8)
AVEDEV(B1:B6)
AVEDEV(C1:C4)
AVEDEV(G1:G5)
AVEDEV(W1:W5)
DEVSQ(1,2,3,4)
DEVSQ(A1:A8)
DEVSQ(G1:G5)
DEVSQ(C1:C4)
DEVSQ(W1:W5)
DEVSQ(5)
""",
    "variance": r"""
VAR.S(1,2,3,4)
VAR.P(1,2,3,4)
STDEV.P(A1:A8)
STDEV.S(A1:A8)
STDEV.S(5)
VAR.P(5)
VAR.S(B1:B6)
VAR.S(1,2,C2)
VAR.S(C1:C4)
VAR.S(G1:G5)
VAR.P(G1:G5)
VAR(A1:A8)
VARP(A1:A8)
STDEV(A1:A8)
STDEVP(A1:A8)
VAR.S(W1:W5)
STDEV.S(W1:W5)
VAR.S(X1:X7)
VAR.S(1,2,"3",TRUE)
STDEV.P(1E+200,-1E+200)
""",
    "shape": r"""
KURT(1,2,3)
KURT(5,5,5,5)
KURT(1,2,3,4)
KURT(A1:A8)
KURT(X1:X7)
KURT(C1:C4)
SKEW(1,2,3)
SKEW(1,2,10)
SKEW(A1:A8)
SKEW(1,1,1)
SKEW(1,2)
SKEW(X1:X7)
SKEW(I1:I5)
SKEW.P(1,2)
SKEW.P(1,1,1)
SKEW.P(A1:A8)
SKEW.P(X1:X7)
SKEW.P(W1:W5)
SKEW(W1:W5)
KURT(W1:W5)
""",
    "percentiles": r"""
PERCENTILE.INC(D1:D4,0.5)
PERCENTILE.INC(D1:D4,0)
PERCENTILE.INC(D1:D4,1)
PERCENTILE.INC(D1:D4,1.01)
PERCENTILE.INC(D1:D4,-0.01)
PERCENTILE.INC(A1:A8,0.3)
PERCENTILE.INC(X1:X7,0.9)
PERCENTILE.INC(X1:X7,1/3)
PERCENTILE.INC(5,0.7)
PERCENTILE.INC(G1:G5,0.5)
PERCENTILE.INC(C1:C4,0.5)
PERCENTILE.INC(G1:G5,"x")
PERCENTILE.INC(D1:D4,"0.25")
PERCENTILE.INC(D1:D4,"x")
PERCENTILE.INC(B1:B6,0.5)
PERCENTILE.EXC(D1:D4,0.25)
PERCENTILE.EXC(D1:D4,0.2)
PERCENTILE.EXC(D1:D4,0.8)
PERCENTILE.EXC(D1:D4,0.79)
PERCENTILE.EXC(A1:A8,0.5)
PERCENTILE.EXC(X1:X7,0.2)
PERCENTILE.EXC(X1:X7,0.85)
PERCENTILE.EXC(5,0.5)
PERCENTILE(D1:D10,0.35)
QUARTILE.INC(D1:D4,1)
QUARTILE.INC(D1:D4,4.9)
QUARTILE.INC(D1:D4,-0.5)
QUARTILE.INC(C1:C4,5)
QUARTILE.INC(C1:C4,2)
QUARTILE.INC(A1:A8,3)
QUARTILE.INC(X1:X7,0)
QUARTILE.INC(X1:X7,2)
QUARTILE.EXC(D1:D4,0)
QUARTILE.EXC(D1:D4,4)
QUARTILE.EXC(D1:D10,1)
QUARTILE.EXC(D1:D10,3)
QUARTILE.EXC(X1:X7,2)
QUARTILE(A1:A8,1)
PERCENTRANK.INC(D1:D4,2.5)
PERCENTRANK.INC(D1:D4,0)
PERCENTRANK.INC(D1:D4,5)
PERCENTRANK.INC(D1:D4,2,1)
PERCENTRANK.INC(H1:H4,2)
PERCENTRANK.INC(D1:D4,3,0.5)
PERCENTRANK.INC(D1:D4,4,0.5)
PERCENTRANK.INC(D1:D4,2,0)
PERCENTRANK.INC(J1:J101,30,2)
PERCENTRANK.INC(J1:J101,58,2)
PERCENTRANK.INC(J1:J101,30.5)
PERCENTRANK.INC(X1:X7,1)
PERCENTRANK.INC(X1:X7,2,5)
PERCENTRANK.INC(5,5)
PERCENTRANK.INC(C1:C4,2)
PERCENTRANK.INC(D1:D4,"x")
PERCENTRANK.EXC(D1:D4,2)
PERCENTRANK.EXC(D1:D4,0)
PERCENTRANK.EXC(D1:D4,5)
PERCENTRANK.EXC(D1:D4,2.5)
PERCENTRANK.EXC(H1:H4,2)
PERCENTRANK.EXC(X1:X7,3,4)
PERCENTRANK.EXC(5,5)
PERCENTRANK(A1:A8,6)
""",
    "order": r"""
MEDIAN(1,2,3,4)
MEDIAN(3,1,2)
MEDIAN(G1:G5)
MEDIAN(1,C4)
MEDIAN(A1:A8)
MEDIAN(X1:X7)
MEDIAN(B1:B6)
MEDIAN(W1:W5)
MODE.SNGL(1,2,3)
MODE.SNGL(1,2,2,3,3)
MODE.SNGL(3,3,2,2)
MODE.SNGL(T1:T7)
MODE.SNGL(A1:A8)
MODE.SNGL(C1:C4)
MODE.SNGL(G1:G5)
MODE(H1:H4)
MODE(D1:D4)
(MODE.MULT(1,2,2,3,3),2,1)
(MODE.MULT(T1:T7),3,1)
(MODE.MULT({1,1,2}),1,1)
MODE.MULT(1,2,3)
MODE.MULT(C1:C4)
(MODE.MULT(A1:A8),1,1)
LARGE(D1:D3,1.2)
LARGE(D1:D3,4)
LARGE(D1:D3,1)
LARGE(A1:A8,3)
LARGE(D1:D3,0)
LARGE(C1:C4,1)
LARGE(G1:G5,1)
LARGE(X1:X7,2)
SMALL(D1:D3,1.8)
SMALL(D1:D3,0.5)
SMALL(A1:A8,3)
SMALL(X1:X7,7)
SMALL(X1:X7,8)
SMALL(B1:B6,2)
RANK.EQ(2,H1:H4)
RANK.EQ(2,H1:H4,1)
RANK.AVG(2,H1:H4)
RANK.AVG(2,H1:H4,1)
RANK.EQ(4,A1:A8)
RANK.AVG(4,A1:A8)
RANK.AVG(4,A1:A8,1)
RANK.EQ(9,A1:A8,0)
RANK.EQ(2.5,D1:D3)
RANK.AVG(2.5,D1:D3)
RANK.EQ(2,D1:D3,"abc")
RANK.EQ(2,D1:D3,TRUE)
RANK.EQ(2,C1:C4)
RANK.EQ(3,G1:G5)
RANK(5,A1:A8)
RANK(-1,X1:X7,1)
RANK.AVG(2,X1:X7)
""",
    "frequency": r"""
(FREQUENCY(D1:D5,{2;4}),3,1)
(FREQUENCY(D1:D5,{4;2}),3,1)
(FREQUENCY(D1:D5,G1:G5),1,1)
(FREQUENCY(G1:G5,{2;4}),3,1)
(FREQUENCY(2,2),2,1)
(FREQUENCY(A1:A8,{4;5;5}),4,1)
(FREQUENCY(X1:X7,{0;2}),3,1)
(FREQUENCY(B1:B6,{1;2}),3,1)
(FREQUENCY(C1:C4,{2}),2,1)
PROB(D1:D3,{0.2;0.3;0.5},2,3)
PROB(D1:D3,{0.2;0.3;0.5},2)
PROB(D1:D3,{0.2;0.3;0.5},3,2)
PROB(D1:D3,{0.2;0.3;0.4},2,3)
PROB(D1:D3,{0.2;0.3;0.50000001},2,3)
PROB(D1:D3,{0.2;0.3},2,3)
PROB(D1:D3,{0.2;-0.3;1.1},1,3)
PROB(D1:D3,{0.2;0.3;0.5},0,10)
PROB(D1:D3,{0.2;0.3;0.5},"2","3")
PROB(D1:D3,{0.2;0.3;0.5},"x")
PROB(D1:D3,{0.2;0.3;0.5},1.5,2.5)
PROB(D1:D4,{0.2;0.3;0.5;0},2,3)
STANDARDIZE(42,40,1.5)
STANDARDIZE(1,0,0)
STANDARDIZE(1,0,-1)
STANDARDIZE("a",0,1)
STANDARDIZE("3",1,2)
STANDARDIZE(TRUE,0,1)
STANDARDIZE(C2,0,1)
STANDARDIZE(1E+308,-1E+308,0.5)
""",
    "a_variants": r"""
AVERAGEA(1,"x",TRUE)
AVERAGEA(V1:V4)
AVERAGEA(K1:K3)
AVERAGEA(B1:B6)
AVERAGEA(C1:C4)
MAXA(-1,"x")
MINA(TRUE,5)
MAXA(C1:C4)
MAXA(K1:K3)
MINA(K1:K3)
MAXA(B1:B6)
MINA(B1:B6)
MINA(X1:X7)
VARA(5)
VARPA("a")
STDEVPA(K1:K3)
STDEVA(1,TRUE,"x")
STDEVA(B1:B6)
STDEVPA(B1:B6)
VARA(B1:B6)
VARPA(B1:B6)
VARA(C1:C4)
VARA(V1:V4)
STDEVA(W1:W5)
""",
    "paired": r"""
CORREL(D1:D10,F1:F10)
CORREL(D1:D3,{1,2,4})
CORREL(D1:D3,D1:D4)
CORREL(D1:D3,{1;"x";"y"})
CORREL(D1:D4,{5;5;5;5})
CORREL(L1:L21,O1:O21)
CORREL(P1:P12,Q1:Q12)
CORREL(B1:B6,D1:D6)
CORREL(C1:C4,D1:D4)
CORREL(D1:D4,U1:U4)
PEARSON(D1:D10,E1:E10)
RSQ(F1:F10,D1:D10)
RSQ(D1:D4,{2;4;6;8})
RSQ(D1:D4,{5;5;5;5})
SLOPE(F1:F10,D1:D10)
SLOPE(O1:O21,L1:L21)
SLOPE(Q1:Q12,P1:P12)
SLOPE(D1:D5,W1:W5)
SLOPE(D1:D4,{3;3;3;3})
SLOPE({1;"x"},{2;3})
SLOPE(F1:F3,{1;2})
SLOPE(U1:U5,D1:D5)
INTERCEPT(F1:F10,D1:D10)
INTERCEPT(O1:O21,L1:L21)
INTERCEPT(Q1:Q12,P1:P12)
INTERCEPT(D1:D5,W1:W5)
INTERCEPT(D1:D4,{3;3;3;3})
STEYX(F1:F10,D1:D10)
STEYX(O1:O21,L1:L21)
STEYX(D1:D2,F1:F2)
STEYX(D1:D4,{2;4;6;8})
STEYX(Q1:Q12,P1:P12)
COVARIANCE.P(D1:D10,F1:F10)
COVARIANCE.S(D1:D10,F1:F10)
COVARIANCE.P(W1:W5,D1:D5)
COVARIANCE.S(D1:D3,{1;"x";"y"})
COVARIANCE.P(D1:D3,{1;"x";"y"})
COVARIANCE.P(D1:D4,{5;5;5;5})
COVARIANCE.S(D1:D3,D1:D4)
FORECAST.LINEAR(11,F1:F10,D1:D10)
FORECAST.LINEAR(2021,O1:O21,L1:L21)
FORECAST.LINEAR("2.5",F1:F10,D1:D10)
FORECAST.LINEAR(" 2.5",F1:F10,D1:D10)
FORECAST.LINEAR(K1,F1:F10,D1:D10)
FORECAST.LINEAR(TRUE,F1:F10,D1:D10)
FORECAST.LINEAR(C2,F1:F10,D1:D10)
FORECAST.LINEAR(1,D1:D4,{3;3;3;3})
FORECAST(2E-6,Q1:Q12,P1:P12)
COVAR(3,5)
COVAR(D1:D10,F1:F10)
COVAR({1,2},{1,"x"})
COVAR({1,2;3,4},{1,2,3;4,5,6})
""",
    "criteria": r"""
COUNTIF(AE1:AE20,"1*")
COUNTIF(AE1:AE20,"*a")
COUNTIF(AE1:AE20,"~*")
COUNTIF(AE1:AE20,"~a")
COUNTIF(AE1:AE20,"a~*b")
COUNTIF(AE1:AE20,"?")
COUNTIF(AE1:AE20,"*")
COUNTIF(AE1:AE20,"")
COUNTIF(AE1:AE20,"   ")
COUNTIF(AE1:AE20,"=")
COUNTIF(AE1:AE20,"<>")
COUNTIF(AE1:AE20,1)
COUNTIF(AE1:AE20,TRUE)
COUNTIF(AE1:AE20,FALSE)
COUNTIF(AE1:AE20,"TRUE")
COUNTIF(AE1:AE20,"5")
COUNTIF(AE1:AE20,">0")
COUNTIF(AE1:AE20,"<=1")
COUNTIF(AE1:AE20,"#N/A")
COUNTIF(AE1:AE20,"äpfel")
COUNTIF(AE1:AE20,"<>a")
COUNTIF(AE1:AE20,"<b")
COUNTIF(AE1:AE20,">=")
COUNTIF(AE1:AE20,"<")
COUNTIF(AE1:AE20,AE10)
COUNTIF(AF1:AF10,5)
COUNTIF(AF1:AF10,"=5")
COUNTIF(AF1:AF10,">=5")
COUNTIF(AF1:AF10," >= 5 ")
COUNTIF(AF1:AF10,"> =5")
COUNTIF(AF1:AF10,"<>5")
COUNTIF(AF1:AF10,"1e3")
COUNTIF(AF1:AF10,"1,000")
COUNTIF(AF1:AF10,"<0.5")
COUNTIF(AG1:AG10,"<>5")
COUNTIF(AH1:AH10,"<>40")
COUNTIF(AG1:AG10,"e?st")
COUNTIF(AG1:AG10,"W*")
COUNTIF(AG1:AG10,"<n")
COUNTIF(AG1:AG10,">=s")
COUNTIF(AI1:AI10,AI3)
COUNTIF(AE9,"")
COUNTIF(AE1,">0")
""",
    "conditional": r"""
SUMIF(AF1:AF10,">5")
SUMIF(AF1:AF10,">5000")
AVERAGEIF(AF1:AF10,"<0")
AVERAGEIF(AF1:AF10,">5000")
SUMIF(AG1:AG10,"east",AH1:AH10)
SUMIF(AG1:AG10,"west",AH1:AH10)
SUMIF(AG1:AG10,"west",AH1)
SUMIF(AG1:AG10,"west",AH1:AH2)
SUMIF(AG1:AG10,"north",AH1:AH10)
SUMIF(AG1:AG10,"<n",AI1:AI10)
SUMIF(AI1:AI10,">5")
SUMIF(AI1:AI10,">5",AH1:AH10)
SUMIF(AE1:AE20,"<=1")
AVERAGEIF(AG1:AG10,"w*",AH1:AH10)
AVERAGEIF(AG1:AG10,"north",AH1:AH10)
AVERAGEIF(AI1:AI10,"<4")
COUNTIFS(AG1:AG10,"west",AI1:AI10,">5")
COUNTIFS(AG1:AG10,"east",AI1:AI10,"<=3")
COUNTIFS(AI1:AI10,">2",AI1:AI10,"<8")
COUNTIFS(AG1:AG10,"west",AI1:AI9,">5")
COUNTIFS(AG1:AG10,"*",AH1:AH10,"<>",AI1:AI10,">0")
SUMIFS(AH1:AH10,AG1:AG10,"west",AI1:AI10,">1")
SUMIFS(AH1:AH10,AG1:AG10,"east")
SUMIFS(AH1:AH10,AG1:AG10,"east",AI1:AI10,"<>5")
SUMIFS(AI1:AI10,AI1:AI10,">2",AI1:AI10,"<8")
SUMIFS(AH1:AH10,AG1:AG10,#N/A)
SUMIFS(AH1:AH10,AG1:AG9,#N/A)
SUMIFS(AI1:AI10,AG1:AG10,"west",AH1:AH10,">=60")
AVERAGEIFS(AH1:AH10,AG1:AG10,"west")
AVERAGEIFS(AH1:AH10,AG1:AG10,"nowhere")
AVERAGEIFS(AI1:AI10,AG1:AG10,"<>east",AI1:AI10,"<9")
MAXIFS(AH1:AH10,AG1:AG10,"west")
MINIFS(AH1:AH10,AG1:AG10,"west")
MAXIFS(AH1:AH10,AG1:AG10,"nowhere")
MAXIFS(AG1:AG10,AI1:AI10,">0")
MINIFS(AF1:AF10,AF1:AF10,"<>0")
MAXIFS(AH1:AH10,AG1:AG10,"east")
SUMPRODUCT(COUNTIF(AG1:AG10,{"east","west"}))
(COUNTIF(AG1:AG10,{"east";"west";"south"}),3,1)
(SUMIF(AI1:AI10,{">5","<3"}),1,2)
COUNTA(AJ1:AJ5)
COUNTA(AE1:AE20)
COUNTA(AH1:AH10,K1:K3,1)
COUNTA(1,"x",TRUE)
COUNTBLANK(AJ1:AJ5)
COUNTBLANK(AE1:AE20)
COUNTBLANK(K1:K3)
COUNTBLANK(AJ2)
""",
    "regression": r"""
(LINEST({2;4;6;8}),1,2)
(LINEST({2;4;6;8},D1:D4,TRUE,TRUE),5,2)
(LINEST(F1:F10,D1:D10),1,2)
(LINEST(F1:F10,D1:D10,TRUE,TRUE),5,2)
(LINEST(F1:F10,D1:D10,FALSE,TRUE),5,2)
(LINEST(F1:F10,D1:D10,FALSE,FALSE),1,2)
(LINEST(F1:F10,D1:E10,TRUE,TRUE),5,3)
(LINEST(F1:F10,D1:E10,TRUE,FALSE),1,3)
(LINEST(O1:O21,L1:L21,TRUE,TRUE),5,2)
(LINEST(O1:O21,L1:M21,TRUE,TRUE),5,3)
(LINEST(O1:O21,L1:N21,TRUE,TRUE),5,4)
(LINEST(O1:O21,L1:N21,TRUE,FALSE),1,4)
(LINEST(Q1:Q12,P1:P12,TRUE,TRUE),5,2)
(LINEST(D1:D5,W1:W5,TRUE,TRUE),5,2)
(LINEST(F1:F10,{1,2,3,4,5,6,7,8,9,10}),1,2)
(LINEST(F1:F6,{1,2,3;4,5,6}),1,2)
(LINEST(F1:F4,{1,2,3;4,5,6}),1,2)
(LINEST(F1:F4,D1:E4,TRUE,TRUE),5,3)
(LINEST(F1:F3,{1,2,3;2,4,6;3,6,9.5}),1,4)
(LINEST(F1:F4,{1;2;3;4},"yes"),1,2)
(LINEST(F1:F4,{1;2;3;4},"true"),1,2)
(LINEST(F1:F4,{1;2;3;4},2,1),5,2)
(LINEST(F1:F4,{1;2;3;4},C4),1,2)
(LINEST(F1:F5,,TRUE,TRUE),5,2)
(LINEST(F1:F4,{1;2;#N/A;4}),1,2)
(LINEST(C1:C4,D1:D4),1,2)
(LINEST(B1:B6,D1:D6),1,2)
(LINEST(F1:F4,{1,2;2,4;3,6;4,8},TRUE,TRUE),5,3)
(LINEST(F1:F4,{1;1;1;1},TRUE,TRUE),5,2)
(LINEST(F1:F4,{0;0;0;0},FALSE,TRUE),5,2)
(LINEST(F1:F2,D1:D2,TRUE,TRUE),5,2)
(LINEST(F1:F2,D1:E2),1,3)
(LINEST({5;5;5},D1:D3,TRUE,TRUE),5,2)
(LOGEST({6;12;24;48}),1,2)
(LOGEST(S1:S5,R1:R5,TRUE,TRUE),5,2)
(LOGEST(F1:F10,D1:D10,FALSE,TRUE),5,2)
(LOGEST({6;0;24;48}),1,2)
(LOGEST({6;-12;24;48},{1;2;3}),1,2)
(LOGEST(F1:F10,D1:E10),1,3)
(TREND(F1:F10,D1:D10,{11,12,13}),3,1)
(TREND(F1:F10,D1:D10),10,1)
(TREND(F1:F10),10,1)
(TREND(F1:F10,D1:D10,{11;12},FALSE),2,1)
(TREND(F1:F10,D1:E10,{11,12;12,11}),2,1)
(TREND(O1:O21,L1:L21,{2021;2025}),2,1)
(TREND(O1:O21,L1:M21,{2021,4084441}),1,1)
(TREND(O1:O21,L1:N21,{2021,4084441,8254655261}),1,1)
(TREND(F1:F10,,{11;12}),2,1)
(TREND(F1:F4,{1;2;3;4},{5},"x"),1,1)
(TREND(F1:F4,{1;2;3},{5}),1,1)
(TREND(F1:F4,{1;2;3;4},{5,6;7,8}),4,1)
(GROWTH(S1:S5,R1:R5,{6;7}),2,1)
(GROWTH(S1:S5),5,1)
(GROWTH(S1:S5,R1:R5,{6},FALSE),1,1)
(GROWTH({6;-12;24},{1,2}),1,1)
(GROWTH(F1:F10,D1:D10,{11;12;13}),3,1)
""",
}

# Deliberate differences from LibreOffice: the reasons, then each formula
# with its reason and our result.
REASONS = {
    'domain': "a value outside the function's domain gives #NUM!; LibreOffice reports #VALUE!",
    'few': 'too few numbers give #NUM!; LibreOffice reports #DIV/0!',
    'geo0': 'GEOMEAN needs every number above 0 (#NUM!); LibreOffice takes the 0',
    'bool': 'a boolean cell inside a range is skipped; LibreOffice stores TRUE in a cell as the number 1 and counts it',
    'direct': 'numeric text and booleans given directly count as arithmetic reads them (those inside a range are skipped); LibreOffice rejects the text',
    'accuracy': 'LibreOffice loses digits to data far from zero; ours agrees with exact arithmetic (mpmath)',
    'flat': 'all numbers equal leave no spread to divide by: #DIV/0!; LibreOffice reports #VALUE!',
    'pr_out': 'PERCENTRANK.INC ranks x outside the data 0 or 1; LibreOffice reports #VALUE!',
    'pr_sig': 'a significance below 1 keeps no digit; LibreOffice reports #VALUE!',
    'pr_cut': 'the rank is cut to its digits, never rounded up (0.3889 gives 0.388); LibreOffice rounds',
    'pr_few': 'a percent rank needs at least two numbers (#NUM!); LibreOffice ranks a single number 1',
    'mode_na': 'no repeated value means no mode: #N/A, as Excel gives; LibreOffice reports #VALUE!',
    'mode_empty': 'no number gives #NUM!; LibreOffice reports #VALUE!',
    'mode_order': 'MODE.MULT lists the modes ascending; LibreOffice lists them in order of first appearance',
    'large_k': 'LARGE takes k rounded up; LibreOffice cuts k down',
    'rank_na': 'a number that the list does not hold has no rank: #N/A, as Excel gives; LibreOffice ranks it where it would stand',
    'freq_text': 'a data or bins range without numbers still gives counts; LibreOffice reports #VALUE!',
    'pair_shape': 'the two arguments are paired by position whatever their shapes; LibreOffice requires equal shapes',
    'pair_count': 'arguments holding different numbers of values give #N/A, as Excel gives; LibreOffice reports #VALUE!',
    'pair_few': 'too few pairs give #DIV/0! (COVARIANCE.S; STEYX below three pairs)',
    'linest_fill': "unused cells of rows 3 to 5 hold 0, the constant's standard error without a constant is 0, and a statistic that does not exist (F of a perfect fit) is #NUM!; LibreOffice shows #N/A",
    'xshape': 'x values in one row (or n cells) for n y values are n observations of one regressor; LibreOffice refuses the shape',
    'too_few_obs': 'fewer observations than coefficients give #NUM!; LibreOffice reports #VALUE!',
    'flag': 'a flag must be a number, a boolean or the text TRUE or FALSE, and an error value given as a flag is the result; LibreOffice ignores both',
    'xerr': 'an error value inside the x values gives #VALUE!',
    'collinear': 'a column the others already explain (collinear, constant beside the intercept, all zero) is dropped with coefficient and standard error 0, as Excel drops it; LibreOffice reports #VALUE!',
    'df0': 'with as many observations as coefficients the standard errors and F do not exist (#NUM!); LibreOffice shows 0',
    'log_nonpos': 'a y value <= 0 has no logarithm: #NUM!, as Excel gives; LibreOffice reports #VALUE!',
    'trend_row': "the predictions take the shape of new_x's (LibreOffice too, shown down one column here)",
    'trend_block': "the predictions take the shape of new_x's, 2 by 2 (LibreOffice too: read down one column, its "
                   "first column and #N/A)",
    'typed_text': "text typed directly that is no number is #VALUE!, as documented and stored by the authoring "
                  "program (LibreOffice counts it 0)",
    'crit_trim': 'a criterion is trimmed of white space: blanks alone are a blank criterion and " >= 5 " compares with 5; LibreOffice keeps the blanks',
    'crit_true': 'the text "TRUE" is a pattern matching the boolean TRUE and that text; LibreOffice reads it as the number 1',
    'crit_text_number': 'a numeric criterion matches numbers and booleans, never text spelling the number; LibreOffice matches the text "5" too',
    'crit_order': 'texts compare by their UTF-8 bytes; LibreOffice compares by collation ("~a" and "\u00e4pfel" sort before "b" there)',
    'crit_error': 'an error value given as the one criterion is blank and selects the empty cells; LibreOffice returns the error',
    'crit_tolerance': 'numbers equal a criterion within 1e-10 (5.00000000005 equals 5); LibreOffice compares to 15 digits',
    'crit_thousands': 'a criterion "1,000" is a pattern, not a number (no thousands separators); LibreOffice reads 1000',
    'range_first': "each criteria range is checked against the target's shape before its criterion is looked at",
    'crit_wild_text': 'wildcards match texts only, as spreadsheets match them; LibreOffice also matches numbers, '
                      'truth values and errors through their text',
}
# formula -> (reason key, our result)
DIFFERENCES = [
    ('GEOMEAN(2,0)', 'geo0',
     'e:#NUM!'),
    ('GEOMEAN(-1,4)', 'domain',
     'e:#NUM!'),
    ('HARMEAN(1,-1)', 'domain',
     'e:#NUM!'),
    ('TRIMMEAN(D1:D10,1)', 'domain',
     'e:#NUM!'),
    ('TRIMMEAN(D1:D10,-0.1)', 'domain',
     'e:#NUM!'),
    ('TRIMMEAN(D1:D10,TRUE)', 'domain',
     'e:#NUM!'),
    ('TRIMMEAN(G1:G5,0.2)', 'domain',
     'e:#NUM!'),
    ('AVEDEV(B1:B6)', 'bool',
     'n:1'),
    ('AVEDEV(W1:W5)', 'accuracy',
     'n:1.44'),
    ('DEVSQ(G1:G5)', 'few',
     'e:#NUM!'),
    ('STDEV.S(5)', 'few',
     'e:#NUM!'),
    ('VAR.S(B1:B6)', 'bool',
     'n:2'),
    ('VAR.S(G1:G5)', 'few',
     'e:#NUM!'),
    ('VAR.P(G1:G5)', 'few',
     'e:#NUM!'),
    ('VAR.S(1,2,"3",TRUE)', 'direct',
     'n:0.9166666666666666'),
    ('SKEW(1,1,1)', 'flat',
     'e:#DIV/0!'),
    ('SKEW(1,2)', 'few',
     'e:#NUM!'),
    ('SKEW.P(1,2)', 'few',
     'e:#NUM!'),
    ('SKEW.P(1,1,1)', 'flat',
     'e:#DIV/0!'),
    ('SKEW.P(W1:W5)', 'accuracy',
     'n:0.3958703373438167'),
    ('SKEW(W1:W5)', 'accuracy',
     'n:0.5901286563843654'),
    ('KURT(W1:W5)', 'accuracy',
     'n:-0.021913805697587385'),
    ('PERCENTILE.INC(D1:D4,1.01)', 'domain',
     'e:#NUM!'),
    ('PERCENTILE.INC(D1:D4,-0.01)', 'domain',
     'e:#NUM!'),
    ('PERCENTILE.INC(G1:G5,0.5)', 'domain',
     'e:#NUM!'),
    ('PERCENTILE.INC(G1:G5,"x")', 'domain',
     'e:#NUM!'),
    ('PERCENTILE.INC(B1:B6,0.5)', 'bool',
     'n:2'),
    ('QUARTILE.INC(D1:D4,-0.5)', 'domain',
     'e:#NUM!'),
    ('QUARTILE.INC(C1:C4,5)', 'domain',
     'e:#NUM!'),
    ('QUARTILE.EXC(D1:D4,0)', 'domain',
     'e:#NUM!'),
    ('QUARTILE.EXC(D1:D4,4)', 'domain',
     'e:#NUM!'),
    ('PERCENTRANK.INC(D1:D4,0)', 'pr_out',
     'n:0'),
    ('PERCENTRANK.INC(D1:D4,5)', 'pr_out',
     'n:1'),
    ('PERCENTRANK.INC(D1:D4,3,0.5)', 'pr_sig',
     'n:0'),
    ('PERCENTRANK.INC(D1:D4,4,0.5)', 'pr_sig',
     'n:1'),
    ('PERCENTRANK.INC(D1:D4,2,0)', 'domain',
     'e:#NUM!'),
    ('PERCENTRANK.INC(X1:X7,1)', 'pr_cut',
     'n:0.388'),
    ('PERCENTRANK.INC(5,5)', 'pr_few',
     'e:#NUM!'),
    ('PERCENTRANK.EXC(D1:D4,0)', 'domain',
     'e:#NUM!'),
    ('PERCENTRANK.EXC(D1:D4,5)', 'domain',
     'e:#NUM!'),
    ('PERCENTRANK.EXC(5,5)', 'pr_few',
     'e:#NUM!'),
    ('PERCENTRANK(A1:A8,6)', 'pr_cut',
     'n:0.785'),
    ('MEDIAN(G1:G5)', 'domain',
     'e:#NUM!'),
    ('MEDIAN(B1:B6)', 'bool',
     'n:2'),
    ('MODE.SNGL(1,2,3)', 'mode_na',
     'e:#N/A'),
    ('MODE.SNGL(G1:G5)', 'mode_empty',
     'e:#NUM!'),
    ('MODE(D1:D4)', 'mode_na',
     'e:#N/A'),
    ('MODE.MULT(T1:T7)', 'mode_order',
     '{n:2;n:3;n:5}'),
    ('MODE.MULT(1,2,3)', 'mode_na',
     'e:#N/A'),
    ('LARGE(D1:D3,1.2)', 'large_k',
     'n:2'),
    ('LARGE(D1:D3,4)', 'domain',
     'e:#NUM!'),
    ('LARGE(D1:D3,0)', 'domain',
     'e:#NUM!'),
    ('LARGE(G1:G5,1)', 'domain',
     'e:#NUM!'),
    ('SMALL(D1:D3,0.5)', 'domain',
     'e:#NUM!'),
    ('SMALL(X1:X7,8)', 'domain',
     'e:#NUM!'),
    ('SMALL(B1:B6,2)', 'bool',
     'n:3'),
    ('RANK.EQ(2.5,D1:D3)', 'rank_na',
     'e:#N/A'),
    ('RANK.AVG(2.5,D1:D3)', 'rank_na',
     'e:#N/A'),
    ('RANK.EQ(3,G1:G5)', 'domain',
     'e:#NUM!'),
    ('FREQUENCY(D1:D5,G1:G5)', 'freq_text',
     '{n:5}'),
    ('FREQUENCY(G1:G5,{2;4})', 'freq_text',
     '{n:0;n:0;n:0}'),
    ('FREQUENCY(B1:B6,{1;2})', 'bool',
     '{n:1;n:0;n:1}'),
    ('PROB(D1:D3,{0.2;0.3;0.4},2,3)', 'domain',
     'e:#NUM!'),
    ('PROB(D1:D3,{0.2;-0.3;1.1},1,3)', 'domain',
     'e:#NUM!'),
    ('STANDARDIZE(1,0,0)', 'domain',
     'e:#NUM!'),
    ('STANDARDIZE(1,0,-1)', 'domain',
     'e:#NUM!'),
    ('VARA(5)', 'few',
     'e:#NUM!'),
    ('STDEVPA(K1:K3)', 'few',
     'e:#NUM!'),
    ('CORREL(D1:D3,{1,2,4})', 'pair_shape',
     'n:0.9819805060619655'),
    ('CORREL(D1:D3,D1:D4)', 'pair_count',
     'e:#N/A'),
    ('CORREL(B1:B6,D1:D6)', 'bool',
     'n:0.9999999999999998'),
    ('SLOPE(F1:F3,{1;2})', 'pair_count',
     'e:#N/A'),
    ('STEYX(D1:D2,F1:F2)', 'pair_few',
     'e:#DIV/0!'),
    ('STEYX(Q1:Q12,P1:P12)', 'accuracy',
     'n:0.012221469609486146'),
    ('COVARIANCE.S(D1:D3,{1;"x";"y"})', 'pair_few',
     'e:#DIV/0!'),
    ('COVARIANCE.S(D1:D3,D1:D4)', 'pair_count',
     'e:#N/A'),
    ('LINEST({2;4;6;8},D1:D4,TRUE,TRUE)', 'linest_fill',
     '{n:2,n:0;n:0,n:0;n:1,n:0;e:#NUM!,n:2;n:20,n:0}'),
    ('LINEST(F1:F10,D1:D10,FALSE,TRUE)', 'linest_fill',
     '{n:2.1410389610389613,n:0;n:0.027295530904960785,n:0;n:0.9985393651747247,n:0.5355769905837188;n:6152.704379672206,n:9;n:1764.8584155844158,n:2.5815844155844148}'),
    ('LINEST(F1:F10,D1:E10,TRUE,TRUE)', 'linest_fill',
     '{n:0.05750000000000013,n:1.9375,n:1.0274999999999996;n:0.05455174476717352,n:0.05455174476717352,n:0.11746199993432499;n:0.9993830930857561,n:0.16987390281365386,n:0;n:5669.96534653468,n:7,n:0;n:327.238,n:0.20199999999999904,n:0}'),
    ('LINEST(O1:O21,L1:M21,TRUE,TRUE)', 'linest_fill',
     '{n:0.0007162174210228869,n:-1.1708823442003171,n:-423.0903711849846;n:0.010778175919441038,n:43.328306251383125,n:43544.67033701273;n:0.9795523030493808,n:1.6143054736501266,n:0;n:431.14736827012047,n:18,n:0;n:2247.1247020317596,n:46.90767892062166,n:0}'),
    ('LINEST(O1:O21,L1:N21,TRUE,TRUE)', 'linest_fill',
     '{n:-0.0007282974674279036,n:4.392349946011281,n:-8828.306754837262,n:5913693.728754868;n:0.002097117831409382,n:12.645625352581396,n:25417.598088566974,n:17029638.329620246;n:0.9796963477148638,n:1.6552454197578763,n:0,n:0;n:273.42926085840674,n:17,n:0,n:0;n:2247.455145158681,n:46.577235793700275,n:0,n:0}'),
    ('LINEST(F1:F10,{1,2,3,4,5,6,7,8,9,10})', 'xshape',
     '{n:1.9915151515151517,n:1.046666666666666}'),
    ('LINEST(F1:F6,{1,2,3;4,5,6})', 'xshape',
     '{n:1.9914285714285715,n:1.0466666666666664}'),
    ('LINEST(F1:F4,D1:E4,TRUE,TRUE)', 'linest_fill',
     '{n:0.14999999999999986,n:1.85,n:1.0000000000000004;n:0.055901699437494665,n:0.05590169943749467,n:0.13462912017836243;n:0.9994708994708995,n:0.09999999999999987,n:0;n:944.5000000000025,n:1,n:0;n:18.89,n:0.009999999999999974,n:0}'),
    ('LINEST(F1:F3,{1,2,3;2,4,6;3,6,9.5})', 'too_few_obs',
     'e:#NUM!'),
    ('LINEST(F1:F4,{1;2;3;4},"yes")', 'flag',
     'e:#VALUE!'),
    ('LINEST(F1:F4,{1;2;3;4},C4)', 'flag',
     'e:#N/A'),
    ('LINEST(F1:F4,{1;2;#N/A;4})', 'xerr',
     'e:#VALUE!'),
    ('LINEST(F1:F4,{1,2;2,4;3,6;4,8},TRUE,TRUE)', 'collinear',
     '{n:0,n:1.9400000000000002,n:1.15;n:0,n:0.09055385138137408,n:0.24799193535274466;n:0.9956613756613757,n:0.20248456731316566,n:0;n:458.9756097560985,n:2,n:0;n:18.818,n:0.08199999999999984,n:0}'),
    ('LINEST(F1:F4,{1;1;1;1},TRUE,TRUE)', 'collinear',
     '{n:0,n:6;n:0,n:1.2549900398011133;n:0,n:2.5099800796022267;e:#NUM!,n:3;n:0,n:18.900000000000002}'),
    ('LINEST(F1:F4,{0;0;0;0},FALSE,TRUE)', 'collinear',
     '{n:0,n:0;n:0,n:0;n:0,n:6.381614215854794;e:#NUM!,n:4;n:0,n:162.9}'),
    ('LINEST(F1:F2,D1:D2,TRUE,TRUE)', 'df0',
     '{n:1.8,n:1.3000000000000003;e:#NUM!,e:#NUM!;n:1,e:#NUM!;e:#NUM!,n:0;n:1.6200000000000006,n:0}'),
    ('LINEST(F1:F2,D1:E2)', 'too_few_obs',
     'e:#NUM!'),
    ('LINEST({5;5;5},D1:D3,TRUE,TRUE)', 'linest_fill',
     '{n:0,n:5;n:0,n:0;n:1,n:0;e:#NUM!,n:1;n:0,n:0}'),
    ('LOGEST(S1:S5,R1:R5,TRUE,TRUE)', 'linest_fill',
     '{n:2,n:3.0000000000000004;n:0,n:0;n:1,n:0;e:#NUM!,n:3;n:4.804530139182014,n:0}'),
    ('LOGEST(F1:F10,D1:D10,FALSE,TRUE)', 'linest_fill',
     '{n:1.4568782090244214,n:1;n:0.03203210760932398,n:0;n:0.9387766925698431,n:0.6285153366384109;n:138.00283891501837,n:9;n:54.51547237871658,n:3.5552837555072547}'),
    ('LOGEST({6;0;24;48})', 'log_nonpos',
     'e:#NUM!'),
    ('LOGEST({6;-12;24;48},{1;2;3})', 'log_nonpos',
     'e:#NUM!'),
    ('TREND(F1:F10,D1:D10,{11,12,13})', 'trend_row',
     '{n:22.953333333333333,n:24.944848484848485,n:26.936363636363637}'),
    ('TREND(F1:F4,{1;2;3;4},{5,6;7,8})', 'trend_block',
     '{n:10.850000000000001,n:12.790000000000001;n:14.73,n:16.67}'),
    ('AVERAGEA(1,"x",TRUE)', 'typed_text', 'e:#VALUE!'),
    ('MAXA(-1,"x")', 'typed_text', 'e:#VALUE!'),
    ('VARPA("a")', 'typed_text', 'e:#VALUE!'),
    ('STDEVA(1,TRUE,"x")', 'typed_text', 'e:#VALUE!'),
    ('GROWTH({6;-12;24},{1,2})', 'log_nonpos',
     'e:#NUM!'),
]
DIFFERENCES += [
    ('COUNTIF(AE1:AE20,"   ")', 'crit_trim', 'n:1'),
    ('COUNTIF(AF1:AF10," >= 5 ")', 'crit_trim', 'n:7'),
    ('COUNTIF(AE1:AE20,"TRUE")', 'crit_true', 'n:1'),
    ('COUNTIF(AE1:AE20,"5")', 'crit_text_number', 'n:0'),
    ('COUNTIF(AE1:AE20,"<b")', 'crit_order', 'n:8'),
    ('COUNTIF(AE1:AE20,AE10)', 'crit_error', 'n:1'),
    ('COUNTIF(AF1:AF10,5)', 'crit_tolerance', 'n:2'),
    ('COUNTIF(AF1:AF10,"=5")', 'crit_tolerance', 'n:2'),
    ('COUNTIF(AF1:AF10,"<>5")', 'crit_tolerance', 'n:8'),
    ('COUNTIF(AF1:AF10,"1,000")', 'crit_thousands', 'n:0'),
    ('SUMIF(AE1:AE20,"<=1")', 'bool', 'n:1'),
    ('SUMIFS(AH1:AH10,AG1:AG9,#N/A)', 'range_first', 'e:#VALUE!'),
    ('COUNTIF(AE1:AE20,"1*")', 'crit_wild_text', 'n:1'),
    ('COUNTIF(AE1:AE20,"*a")', 'crit_wild_text', 'n:5'),
    ('COUNTIF(AE1:AE20,"?")', 'crit_wild_text', 'n:5'),
    ('COUNTIF(AE1:AE20,"*")', 'crit_wild_text', 'n:13'),
]
OVERRIDES = {f: (ours, REASONS[key]) for f, key, ours in DIFFERENCES}

XLFN = ["PERCENTILE.INC", "PERCENTILE.EXC", "QUARTILE.INC", "QUARTILE.EXC", "PERCENTRANK.INC",
        "PERCENTRANK.EXC", "MODE.SNGL", "MODE.MULT", "RANK.EQ", "RANK.AVG", "VAR.S", "VAR.P",
        "STDEV.S", "STDEV.P", "SKEW.P", "COVARIANCE.P", "COVARIANCE.S", "FORECAST.LINEAR", "MAXIFS",
        "MINIFS"]


def stored(formula):
    return "=" + lo.with_xlfn(formula, XLFN)


# --- argument encoding ------------------------------------------------------------

FIXTURE = {}


ESCAPES = {ch: "%%%02X" % ord(ch) for ch in "%,;|{}\t\n"}


def escaped(text):
    return "".join(ESCAPES.get(ch, ch) for ch in text)


def code_of(value):
    """The code of a fixture or literal value."""
    return lo.encode(value, text=escaped)


CELL_RE = re.compile(r"^([A-Z]{1,2})([0-9]+)$")
RANGE_RE = re.compile(r"^([A-Z]{1,2})([0-9]+):([A-Z]{1,2})([0-9]+)$")


def scalar_code(text):
    t = text.strip()
    if t == "":
        return "_"
    if t.startswith('"'):
        return code_of(t[1:-1])
    if t.upper() in ("TRUE", "FALSE"):
        return "b:" + t.upper()
    if t.upper() in lo.ERRORS:
        return "e:" + t.upper()
    m = CELL_RE.match(t)
    if m:
        return code_of(FIXTURE.get(t))
    return "n:" + repr(lo.arithmetic(t))


def argument_code(text):
    t = text.strip()
    m = RANGE_RE.match(t)
    if m:
        c1, r1 = column_index_from_string(m.group(1)), int(m.group(2))
        c2, r2 = column_index_from_string(m.group(3)), int(m.group(4))
        return lo.array_code([code_of(FIXTURE.get("%s%d" % (get_column_letter(c), r))) for c in range(c1, c2 + 1)]
                             for r in range(r1, r2 + 1))
    if t.startswith("{"):
        rows = lo.split_top(t[1:-1], ";")
        return lo.array_code([scalar_code(x) for x in lo.split_top(r)] for r in rows)
    return scalar_code(t)


def arguments_of(formula):
    try:
        return encoded_arguments(formula)
    except (SyntaxError, ValueError, KeyError):
        # A nested call or an operator: no argument list for the kernels
        # (these cases are run through the evaluator only).
        return ""


def encoded_arguments(formula):
    name, args = lo.split_call(formula)
    if len(args) == 1 and not args[0].strip():
        return ""
    return "|".join(argument_code(a) for a in args)


def result_code(cell):
    return lo.encode_cell(cell, text=escaped)


def main():
    lo.need_soffice()
    for cell, value in INPUTS:
        FIXTURE[cell] = value
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    for cell, value in INPUTS:
        lo.put_value(ws[cell], value)
    placed = []
    row = 1
    for family, block in CASES.items():
        for line in block.strip().splitlines():
            if not line.strip():
                continue
            formula, rows, cols = lo.parse_case(line)
            anchor = "%s%d" % (get_column_letter(RESULT_COLUMN), row)
            shape = None if rows == 1 and cols == 1 else (rows, cols)
            lo.put_formula(ws, anchor, stored(formula), shape)
            placed.append((family, anchor, formula, shape))
            row += rows
    back = lo.recalculated(wb, "stats")["Sheet1"]

    with open(os.path.join(HERE, "stats_fixture.tsv"), "w") as f:
        f.write("# Input cells of stats_golden.tsv (Sheet1), written by gen_stats_golden.py.\n")
        f.write("# cell\tvalue\n")
        for cell, value in INPUTS:
            f.write("%s\t%s\n" % (cell, code_of(value)))

    with open(os.path.join(HERE, "stats_golden.tsv"), "w") as f:
        f.write("# Statistical worksheet-function cases evaluated in Sheet1 at the given cell,\n")
        f.write("# with LibreOffice's results; written by gen_stats_golden.py.\n")
        f.write("# family\tcell\tformula\tlibreoffice\targuments\tours (deliberate difference)\treason\n")
        for family, anchor, formula, shape in placed:
            if shape:
                got = lo.array_code(lo.encode_block(back, anchor, shape, text=escaped))
            else:
                got = result_code(back[anchor])
            ours, reason = OVERRIDES.get(formula, ("", ""))
            f.write("\t".join([family, anchor, formula, got, arguments_of(formula), ours, reason]) + "\n")
    formulas = {p[2] for p in placed}
    for formula in OVERRIDES:
        if formula not in formulas:
            print("override for a formula that is no case:", formula)
    print("%d cases" % len(placed))


if __name__ == "__main__":
    main()
