#!/usr/bin/env python3
"""Golden table of CONVERT and of the numeral conversions (ROMAN, ARABIC,
BASE, DECIMAL), with expected results computed by LibreOffice.

The script writes one formula per row into a workbook with openpyxl, lets
LibreOffice recalculate it (`soffice --headless --convert-to xlsx`), reads
the cached results back and writes convert_golden.tsv beside this script:

  formula <TAB> LibreOffice's result <TAB> our result where it deliberately
  differs <TAB> the reason

Results are encoded n:<number>, s:<text>, e:<error literal>. LibreOffice
writes numbers with 15 significant digits, so readers compare numbers to a
relative 1e-13. Every formula holds literal arguments only, so that the
table runs through the formula evaluator as it stands.

Run: python3 tests/cpp/formula/gen_convert_golden.py
"""
import os
import sys

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import libreoffice_golden as lo  # noqa: E402

# The units of the table, with their category's base unit.
UNITS = {
    "g": "g u kg oz sg lbm ton grain stone",
    "m": "m cm ft in km mi mm yd Nmi ang ell Pica",
    "sec": "sec s hr mn yr day",
    "m/s": "m/s m/h kn mph admkn",
    "l": "l m3 m^3 pt qt cup gal tbs tsp ozfl",
    "m2": "m2 m^2 ac ar ha ft2 in2 km2 mi2 yd2 Morgen",
    "J": "J Wh eV BTU HPh cal flb",
    "N": "N dyn lbf pond",
    "W": "W HP PS",
    "Pa": "Pa atm psi Torr mmHg",
    "bit": "bit byte",
    "T": "T ga",
}
TEMPERATURES = ["C", "F", "K", "Rank", "Reau"]
DECIMAL_PREFIXES = "da Y Z E P T G M k h d c m u n p f a z y".split()
BINARY_PREFIXES = "Yi Zi Ei Pi Ti Gi Mi ki".split()


def q(text):
    return '"' + text.replace('"', '""') + '"'


def convert_cases():
    cases = []
    for base, names in UNITS.items():
        for name in names.split():
            cases.append(f"CONVERT(2.5,{q(name)},{q(base)})")
            cases.append(f"CONVERT(2.5,{q(base)},{q(name)})")
    for a in TEMPERATURES:
        for b in TEMPERATURES:
            cases.append(f"CONVERT(36.6,{q(a)},{q(b)})")
    for p in DECIMAL_PREFIXES:
        cases.append(f"CONVERT(3,{q(p + 'm')},\"m\")")
    for p in ["k", "M", "G", "m", "u"]:
        for unit in ["g", "sec", "s", "m/s", "m/h", "l", "J", "N", "W", "Pa", "bit", "byte", "T"]:
            cases.append(f"CONVERT(1,{q(p + unit)},{q(unit)})")
    for p in BINARY_PREFIXES:
        cases.append(f"CONVERT(1,{q(p + 'byte')},\"bit\")")
        cases.append(f"CONVERT(1,{q(p + 'bit')},\"bit\")")
    # Prefixes on the square and cube units act on the unit as a whole.
    for p in ["k", "h", "da", "d", "c", "m", "u"]:
        for unit, base in [("m2", "m2"), ("m^2", "m2"), ("m3", "l"), ("m^3", "l")]:
            cases.append(f"CONVERT(1,{q(p + unit)},{q(base)})")
    cases += [
        'CONVERT(1,"lbm","kg")', 'CONVERT(1,"kg","g")', 'CONVERT(6,"mn","hr")',
        'CONVERT(1,"day","hr")', 'CONVERT(100,"C","F")', 'CONVERT(0,"K","C")',
        'CONVERT(0,"C","Rank")', 'CONVERT(80,"Reau","C")', 'CONVERT(1,"kibyte","bit")',
        'CONVERT(1,"kbyte","bit")', 'CONVERT(1,"Kibyte","bit")', 'CONVERT(1,"dam","m")',
        'CONVERT(1,"km/h","m/s")', 'CONVERT(1,"hPa","Pa")', 'CONVERT(1,"msec","sec")',
        'CONVERT(1,"ms","sec")', 'CONVERT(1,"kpt","l")', 'CONVERT(1,"mK","K")',
        'CONVERT(1,"M","m")', 'CONVERT(1,"u","g")', 'CONVERT(1,"um","m")',
        'CONVERT(1,"C","m")', 'CONVERT(1,"J","W")', 'CONVERT(1,"m",5)',
        'CONVERT("2","m","cm")', 'CONVERT(TRUE,"ft","in")', 'CONVERT(1,"kkm","m")',
        'CONVERT(1,"kC","C")', 'CONVERT(1,"Ga","T")', 'CONVERT(1,"kga","T")',
        'CONVERT(1,"m ","m")', 'CONVERT(1,"","m")', 'CONVERT("x","m","cm")',
        'CONVERT(-40,"C","F")', 'CONVERT(1E+308,"km","mm")', 'CONVERT(,"m","cm")',
        'CONVERT(1,"cm2","m2")', 'CONVERT(1,"km2","m2")', 'CONVERT(1,"cm3","l")',
        'CONVERT(0.5,"s","ms")', 'CONVERT(1,"hr","s")',
    ]
    return cases


def numeral_cases():
    cases = []
    # 95 and 99 show the half-step pairs of the forms (VC from form 1 on, IC
    # from form 2 on), which our tables write as spreadsheets do.
    for n in [1, 4, 9, 14, 40, 45, 49, 90, 95, 99, 400, 450, 490, 495, 499, 900, 950, 990,
              995, 999, 1999, 2024, 3999]:
        for form in range(5):
            cases.append(f"ROMAN({n},{form})")
    cases += ["ROMAN(0)", "ROMAN(4000)", "ROMAN(-1)", "ROMAN(3.9)", "ROMAN(499,5)",
              "ROMAN(499,-1)", "ROMAN(10,TRUE)", "ROMAN(1999,)"]
    for text in ["MCMXC", " mcmxc ", "IIII", "VV", "MMMM", "IC", "IL", "XD", "VX", "DM",
                 "MMMCMXCIX", "", " ", "XIV", "xiv", "MIM", "LDVLIV", "A", "I I", "CM", "-X", "-mcmxc",
                 "-", "--X"]:
        cases.append(f"_xlfn.ARABIC({q(text)})")
    cases.append("_xlfn.ARABIC(10)")
    for args in ["255,16", "7,2,8", "0,2", "5.9,2", "-1,2", "10,37", "10,1", "35,36",
                 "123456789,36", "9007199254740991,2", "100,10,5", "100,10,2", "255,16,-1",
                 "1295,36,4", '-1,2,"x"']:
        cases.append(f"_xlfn.BASE({args})")
    for args in ['"FF",16', '" ff ",16', '"zap",36', '"12",2', '"",10', '"777",8', '"-1",10',
                 '"1.5",10', '"ZZZZZZZZZZ",36', '"11111111111111111111111111111111",2',
                 '"7FFFFFFFFFFFFFFF",16', '"10",1', '"10",37']:
        cases.append(f"_xlfn.DECIMAL({args})")
    return cases


# Where we deliberately answer otherwise than LibreOffice: formula -> (our
# result, reason). Filled in from the unit table and argument rules, and
# checked against every row below.
SPEC_FACTORS = {
    "g": 1, "u": 1.6605390666e-24, "kg": 1000, "oz": 28.349523125, "sg": 14593.90294,
    "lbm": 453.59237, "ton": 907184.74, "grain": 0.06479891, "stone": 6350.29318,
    "m": 1, "cm": 0.01, "ft": 0.3048, "in": 0.0254, "km": 1000, "mi": 1609.344, "mm": 0.001,
    "yd": 0.9144, "Nmi": 1852, "ang": 1e-10, "ell": 1.143, "Pica": 0.004233333333333334,
    "sec": 1, "s": 1, "hr": 3600, "mn": 60, "yr": 31557600, "day": 86400,
    "m/s": 1, "m/h": 0.0002777777777777778, "kn": 0.5144444444444445, "mph": 0.44704,
    "admkn": 0.5147733333333333,
    "l": 1, "m3": 1000, "m^3": 1000, "pt": 0.473176473, "qt": 0.946352946, "cup": 0.2365882365,
    "gal": 3.785411784, "tbs": 0.01478676478125, "tsp": 0.00492892159375,
    "ozfl": 0.0295735295625,
    "m2": 1, "m^2": 1, "ac": 4046.8564224, "ar": 100, "ha": 10000, "ft2": 0.09290304,
    "in2": 0.00064516, "km2": 1000000, "mi2": 2589988.110336, "yd2": 0.83612736,
    "Morgen": 2500,
    "J": 1, "Wh": 3600, "eV": 1.602176634e-19, "BTU": 1055.05585262, "HPh": 2684519.537696,
    "cal": 4.1868, "flb": 1.3558179483314003,
    "N": 1, "dyn": 1e-05, "lbf": 4.4482216152605, "pond": 0.00980665,
    "W": 1, "HP": 745.6998715822702, "PS": 735.49875,
    "Pa": 1, "atm": 101325, "psi": 6894.757293168, "Torr": 133.32236842105263,
    "mmHg": 133.322387415,
    "bit": 1, "byte": 8, "T": 1, "ga": 0.0001,
}


def deliberate(formula, got):
    """Our answer and the reason, for a row where it differs from LibreOffice."""
    num_range = "a number, radix or form out of range is #NUM!"
    roman_range = "a number the numerals cannot write (below 0, above 3999) is #VALUE!, as the function is documented"
    subtracts = ("a letter before a larger one subtracts, as the documentation's MXMVII (1997) reads; "
                 "LibreOffice refuses V, L and D before a larger letter")
    trimmed = "blanks around the text are ignored and letter case does not matter"
    reasons = {
        'CONVERT(1,"mK","K")': ("e:#VALUE!", "temperature scales take no prefix"),
        'CONVERT(1,"kC","C")': ("e:#VALUE!", "temperature scales take no prefix"),
        'CONVERT(1,"C","m")': ("e:#N/A", "units of different kinds give #N/A"),
        'CONVERT(1,"J","W")': ("e:#N/A", "units of different kinds give #N/A"),
        'CONVERT(1E+308,"km","mm")': ("e:#NUM!", "a result beyond the double range is #NUM!"),
        'CONVERT(,"m","cm")': ("n:0.0", "an omitted number is 0"),
        'CONVERT(1,"kga","T")': ("e:#VALUE!", "the gauss takes no prefix"),
        "ROMAN(4000)": ("e:#VALUE!", roman_range),
        "ROMAN(-1)": ("e:#VALUE!", roman_range),
        "ROMAN(499,5)": ("e:#NUM!", num_range),
        "ROMAN(499,-1)": ("e:#NUM!", num_range),
        'ARABIC(" mcmxc ")': ("n:1990.0", trimmed),
        'ARABIC("VV")': ("n:10.0", "repetition is not limited"),
        'ARABIC("MMMM")': ("e:#NUM!", "a total above 3999 is #NUM!"),
        'ARABIC("-X")': ("n:-10.0", "a leading minus makes the numeral negative; LibreOffice refuses it"),
        'ARABIC("-mcmxc")': ("n:-1990.0", "a leading minus makes the numeral negative; LibreOffice refuses it"),
        'ARABIC("VX")': ("n:5.0", subtracts),
        'ARABIC("DM")': ("n:500.0", subtracts),
        'ARABIC(" ")': ("n:0.0", "blanks around a numeral are left out, so only blanks are the empty text, 0 as "
                                 "documented (LibreOffice gives #VALUE!)"),
        "BASE(-1,2)": ("e:#NUM!", num_range),
        "BASE(10,37)": ("e:#NUM!", num_range),
        "BASE(10,1)": ("e:#NUM!", num_range),
        "BASE(255,16,-1)": ("e:#NUM!", num_range),
        'BASE(-1,2,"x")': ("e:#NUM!", "the number and radix are checked before the length is read"),
        'DECIMAL(" ff ",16)': ("n:255.0", trimmed),
        'DECIMAL("12",2)': ("e:#NUM!", "a digit not below the radix is #NUM!"),
        'DECIMAL("-1",10)': ("e:#NUM!", "a character that is no digit is #NUM!"),
        'DECIMAL("1.5",10)': ("e:#NUM!", "a character that is no digit is #NUM!"),
        'DECIMAL("",10)': ("e:#NUM!", "an empty numeral is #NUM!"),
        'DECIMAL("10",1)': ("e:#NUM!", num_range),
        'DECIMAL("10",37)': ("e:#NUM!", num_range),
    }
    if formula in reasons:
        ours = reasons[formula]
        return None if lo.same(ours[0], got) else ours
    # Rows between two units of the table whose only difference is a
    # unit's factor, or a unit LibreOffice does not know.
    if formula.startswith("CONVERT(") and (got.startswith("n:") or got == "e:#VALUE!"):
        args = [a.strip('"') for a in formula[len("CONVERT("):-1].split(",")]
        try:
            number = float(args[0])
        except ValueError:
            return None
        a, b = args[1], args[2]
        if a in SPEC_FACTORS and b in SPEC_FACTORS:
            ours = "n:" + repr(number * SPEC_FACTORS[a] / SPEC_FACTORS[b])
            if not lo.same(ours, got):
                unit = b if a in UNITS else a  # the one that is no base unit
                why = ("the unit table's factor for " if got.startswith("n:")
                       else "LibreOffice names this unit otherwise: ")
                return (ours, why + unit)
    return None


def main():
    lo.need_soffice()
    cases = convert_cases() + numeral_cases()
    wb = openpyxl.Workbook()
    ws = wb.active
    for row, formula in enumerate(cases, 1):
        ws.cell(row, 1).value = "=" + formula
    back = lo.recalculated(wb, "convert").active
    results = [lo.encode_cell(back.cell(row, 1), empty="s:") for row in range(1, len(cases) + 1)]
    with open(os.path.join(HERE, "convert_golden.tsv"), "w") as f:
        f.write("# formula\tLibreOffice\tours where deliberately different\treason\n")
        for formula, got in zip(cases, results):
            shown = formula.replace("_xlfn.", "")
            diff = deliberate(shown, got)
            f.write("\t".join([shown, got] + (list(diff) if diff else [])) + "\n")


if __name__ == "__main__":
    main()
