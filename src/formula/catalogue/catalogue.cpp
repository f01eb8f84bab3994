// The catalogue's entries and its name and number indexes.
#include "formula/catalogue/catalogue.h"

#include "base/unicode.h"
#include "formula/eval/functions/families.h"
#include "formula/kernels/text_case.h"

namespace tabvell::formula {
namespace {

constexpr int kNoBound = -1;

enum GroupFlag : unsigned {
  kFixedForm = 1,
  kVolatile = 2,
  kReturnsReference = 4,
  kReferenceClass = 8,
};

// One line of the catalogue: entries that share every field but their name
// and BIFF number. `classes` spells the leading operand classes (R or V);
// `names` lists "NAME" or "NAME number", separated by ", ".
struct Group {
  CatalogueFamily family;
  std::uint16_t min_args;
  std::uint16_t max_args;
  int bound;
  unsigned flags;
  std::string_view classes;
  std::string_view names;
};

using F = CatalogueFamily;

// Registration order: family after family, line after line, name after name.
constexpr Group kGroups[] = {
    // Math and trigonometry
    {F::kMath, 1, 255, kNoBound, kReferenceClass, "",
     "SUM 4, AVERAGE 5, MIN 6, MAX 7, COUNT 0, PRODUCT 183"},
    {F::kMath, 0, 0, 0, kFixedForm | kVolatile, "",
     "RAND 63"},
    {F::kMath, 2, 2, 2, kVolatile, "",
     "RANDBETWEEN 464"},
    {F::kMath, 1, 1, 1, kFixedForm, "",
     "ABS 24, INT 25, SIGN 26, SQRT 20, LOG10 23, LN 22, EXP 21, SIN 15, COS 16, TAN 17, "
     "ASIN 98, ACOS 99, ATAN 18, DEGREES 343, RADIANS 342, FACT 184"},
    {F::kMath, 1, 2, 2, kFixedForm, "",
     "ROUND 27"},
    {F::kMath, 2, 2, 2, kFixedForm, "",
     "MOD 39, POWER 337, ATAN2 97"},
    {F::kMath, 1, 2, 2, 0, "",
     "TRUNC 197, LOG 109, ROMAN 354"},
    {F::kMath, 0, 0, 0, kFixedForm, "",
     "PI 19"},
    {F::kMath, 2, 3, 3, 0, "",
     "SUMIF 345"},
    {F::kMath, 3, 129, kNoBound, 0, "",
     "SUMIFS 482"},
    {F::kMath, 1, 255, kNoBound, 0, "",
     "SUMPRODUCT 228, MULTINOMIAL 474, GCD 473, LCM 475, SUMSQ 321"},
    {F::kMath, 2, 2, 2, 0, "",
     "ROUNDUP 212, ROUNDDOWN 213, COMBIN 276, QUOTIENT 417, MROUND 422, MMULT 165, "
     "SUMX2MY2 304, SUMX2PY2 305, SUMXMY2 303"},
    {F::kMath, 1, 255, 3, 0, "",
     "CEILING.MATH, FLOOR.MATH"},
    {F::kMath, 1, 1, 1, 0, "",
     "ODD 298, EVEN 279, ACOSH 233, ASINH 232, ATANH 234, COSH 230, SINH 229, TANH 231, "
     "FACTDOUBLE 415, SQRTPI 416, MDETERM 163, MINVERSE 164"},
    {F::kMath, 1, 255, 1, 0, "",
     "ACOT, ACOTH, COT, COTH, CSC, CSCH, SEC, SECH, ARABIC, MUNIT"},
    {F::kMath, 2, 255, 2, 0, "",
     "COMBINA, DECIMAL, PERCENTOF"},
    {F::kMath, 2, 255, 3, 0, "",
     "BASE"},
    {F::kMath, 1, 255, 2, 0, "",
     "CEILING.PRECISE, FLOOR.PRECISE, ISO.CEILING"},
    {F::kMath, 0, 255, 5, kVolatile, "",
     "RANDARRAY"},
    {F::kMath, 4, 4, 4, 0, "",
     "SERIESSUM 414"},
    {F::kMath, 3, 255, kNoBound, 0, "",
     "AGGREGATE"},
    {F::kMath, 2, 255, kNoBound, 0, "",
     "SUBTOTAL 344"},

    // Logical
    {F::kLogical, 2, 3, 3, kReturnsReference, "VRR",
     "IF 1"},
    {F::kLogical, 1, 255, kNoBound, 0, "",
     "AND 36, OR 37, XOR, LAMBDA"},
    {F::kLogical, 1, 1, 1, kFixedForm, "",
     "NOT 38"},
    {F::kLogical, 2, 2, 2, 0, "",
     "IFERROR 480"},
    {F::kLogical, 2, 255, 2, 0, "",
     "IFNA, BYCOL, BYROW"},
    {F::kLogical, 0, 0, 0, kFixedForm, "",
     "TRUE 34, FALSE 35"},
    {F::kLogical, 2, 255, kNoBound, 0, "",
     "IFS, MAP"},
    {F::kLogical, 3, 255, kNoBound, 0, "",
     "SWITCH, LET"},
    {F::kLogical, 3, 255, 3, 0, "",
     "REDUCE, SCAN, MAKEARRAY"},

    // Text
    {F::kText, 1, 1, 1, kFixedForm, "",
     "LEN 32, CHAR 111, CODE 121, VALUE 33"},
    {F::kText, 1, 2, 2, 0, "",
     "LEFT 115, RIGHT 116, DOLLAR 13, LEFTB 208, RIGHTB 209"},
    {F::kText, 3, 3, 3, kFixedForm, "",
     "MID 31"},
    {F::kText, 1, 1, 1, 0, "",
     "LOWER 112, UPPER 113, TRIM 118, PROPER 114, CLEAN 162, LENB 211, ASC 214, DBCS 215, "
     "BAHTTEXT 368, PHONETIC 360"},
    {F::kText, 1, 255, kNoBound, 0, "",
     "CONCAT, CONCATENATE 336"},
    {F::kText, 2, 3, 3, 0, "",
     "FIND 124, FINDB 205, SEARCH 82, SEARCHB 206"},
    {F::kText, 2, 2, 2, 0, "",
     "EXACT 117, TEXT 48"},
    {F::kText, 2, 2, 2, kFixedForm, "",
     "REPT 30"},
    {F::kText, 3, 4, 4, 0, "",
     "SUBSTITUTE 120"},
    {F::kText, 1, 1, 1, kFixedForm, "R",
     "T 130, N 131"},
    {F::kText, 3, 255, kNoBound, 0, "",
     "TEXTJOIN"},
    {F::kText, 1, 3, 3, 0, "",
     "FIXED 14"},
    {F::kText, 1, 255, 3, 0, "",
     "NUMBERVALUE"},
    {F::kText, 3, 3, 3, 0, "",
     "MIDB 210"},
    {F::kText, 4, 4, 4, 0, "",
     "REPLACE 119, REPLACEB 207"},
    {F::kText, 2, 255, 6, 0, "",
     "TEXTBEFORE, TEXTAFTER, TEXTSPLIT"},
    {F::kText, 1, 255, 1, 0, "",
     "UNICHAR, UNICODE, JIS"},

    // Information
    {F::kInformation, 1, 1, 1, kFixedForm, "",
     "ISBLANK 129, ISNUMBER 128, ISTEXT 127, ISERROR 3, ISNA 2, ISERR 126, ISLOGICAL 198, "
     "ISNONTEXT 190, ERROR.TYPE 261, TYPE 86"},
    {F::kInformation, 0, 0, 0, 0, "",
     "NA 10"},
    {F::kInformation, 1, 1, 1, 0, "",
     "ISEVEN 420, ISODD 421"},
    {F::kInformation, 1, 1, 1, kFixedForm, "R",
     "ISREF 105"},
    {F::kInformation, 1, 2, 2, 0, "",
     "CELL 125"},
    {F::kInformation, 1, 1, 1, kVolatile, "",
     "INFO 244"},
    {F::kInformation, 0, 255, 1, 0, "",
     "SHEET, SHEETS"},
    {F::kInformation, 1, 255, 1, 0, "",
     "ISFORMULA, ISOMITTED"},
    {F::kInformation, 1, 255, kNoBound, 0, "",
     "STOCKHISTORY, CALL 150, CUBEVALUE 380"},
    {F::kInformation, 1, 3, kNoBound, 0, "",
     "REGISTER.ID 267, CUBEMEMBER 381, CUBEMEMBERPROPERTY 382"},
    {F::kInformation, 1, 4, kNoBound, 0, "",
     "CUBEKPIMEMBER 477, CUBERANKEDMEMBER 383"},
    {F::kInformation, 1, 5, kNoBound, 0, "",
     "CUBESET 478"},
    {F::kInformation, 1, 1, kNoBound, 0, "",
     "CUBESETCOUNT 479"},

    // Date and time
    {F::kDateTime, 3, 3, 3, kFixedForm, "",
     "DATE 65, TIME 66"},
    {F::kDateTime, 1, 1, 1, kFixedForm, "",
     "YEAR 69, MONTH 68, DAY 67, HOUR 71, MINUTE 72, SECOND 73"},
    {F::kDateTime, 1, 2, 2, 0, "",
     "WEEKDAY 70, WEEKNUM 465"},
    {F::kDateTime, 1, 255, 1, 0, "",
     "ISOWEEKNUM"},
    {F::kDateTime, 2, 2, 2, 0, "",
     "EDATE 449, EOMONTH 450"},
    {F::kDateTime, 2, 255, 2, 0, "",
     "DAYS"},
    {F::kDateTime, 2, 3, 3, 0, "",
     "DAYS360 220, YEARFRAC 451, NETWORKDAYS 472, WORKDAY 471"},
    {F::kDateTime, 3, 3, 3, 0, "",
     "DATEDIF 351"},
    {F::kDateTime, 1, 1, 1, 0, "",
     "DATEVALUE 140, TIMEVALUE 141"},
    {F::kDateTime, 0, 0, 0, kFixedForm | kVolatile, "",
     "NOW 74, TODAY 221"},
    {F::kDateTime, 2, 255, 4, 0, "",
     "NETWORKDAYS.INTL, WORKDAY.INTL"},

    // Lookup and reference
    // INDEX(reference, row, column, area) has four arguments, so four are
    // accepted in evaluation too.
    {F::kLookup, 2, 4, 4, kReturnsReference, "R",
     "INDEX 29"},
    {F::kLookup, 2, 3, 3, 0, "",
     "MATCH 64, LOOKUP 28"},
    {F::kLookup, 3, 4, 4, 0, "VR",
     "VLOOKUP 102"},
    {F::kLookup, 1, 1, 1, 0, "",
     "ROWS 76, COLUMNS 77, TRANSPOSE 83"},
    {F::kLookup, 2, 255, kNoBound, kReturnsReference | kReferenceClass, "V",
     "CHOOSE 100"},
    {F::kLookup, 0, 1, 1, 0, "R",
     "ROW 8, COLUMN 9"},
    {F::kLookup, 1, 255, 4, 0, "",
     "SEQUENCE, SORT"},
    {F::kLookup, 3, 4, 4, 0, "",
     "HLOOKUP 101"},
    {F::kLookup, 3, 255, 6, 0, "",
     "XLOOKUP"},
    {F::kLookup, 2, 255, 4, 0, "",
     "XMATCH, EXPAND"},
    {F::kLookup, 1, 2, 2, kVolatile | kReturnsReference, "",
     "INDIRECT 148"},
    {F::kLookup, 3, 5, 5, kVolatile | kReturnsReference, "R",
     "OFFSET 78"},
    {F::kLookup, 2, 5, 5, 0, "",
     "ADDRESS 219"},
    {F::kLookup, 1, 1, 1, 0, "R",
     "AREAS 75"},
    {F::kLookup, 2, 255, kNoBound, 0, "",
     "CHOOSECOLS, CHOOSEROWS, SORTBY, RTD 379"},
    {F::kLookup, 2, 255, 3, 0, "",
     "DROP, FILTER, TAKE, WRAPCOLS, WRAPROWS"},
    {F::kLookup, 1, 255, 1, 0, "",
     "FORMULATEXT"},
    {F::kLookup, 1, 255, kNoBound, 0, "",
     "HSTACK, VSTACK"},
    {F::kLookup, 1, 255, 3, 0, "",
     "TRIMRANGE, TOCOL, TOROW, UNIQUE"},
    {F::kLookup, 1, 2, 2, 0, "",
     "HYPERLINK 359"},
    {F::kLookup, 2, 128, kNoBound, 0, "",
     "GETPIVOTDATA 358"},
    {F::kLookup, 1, 255, 5, 0, "",
     "IMAGE"},

    // Statistical
    {F::kStatistical, 1, 255, kNoBound, kReferenceClass, "",
     "COUNTA 169, STDEV 12, VAR 46"},
    {F::kStatistical, 1, 1, kNoBound, kFixedForm, "R",
     "COUNTBLANK 347"},
    {F::kStatistical, 2, 2, 2, 0, "",
     "COUNTIF 346, PERCENTILE 328, QUARTILE 327, LARGE 325, SMALL 326, TRIMMEAN 331, "
     "CORREL 307, PEARSON 312, RSQ 313, SLOPE 315, INTERCEPT 311, FREQUENCY 252, STEYX "
     "314, PERMUT 299"},
    {F::kStatistical, 2, 3, 3, 0, "",
     "AVERAGEIF 483, RANK 216, PERCENTRANK 329"},
    {F::kStatistical, 1, 255, kNoBound, 0, "",
     "STDEV.S, STDEV.P, VAR.S, VAR.P, MODE.SNGL, STDEVP 193, VARP 194, MODE 330, MEDIAN "
     "227, AVEDEV 269, AVERAGEA 361, DEVSQ 318, GEOMEAN 319, HARMEAN 320, KURT 322, SKEW "
     "323, SKEW.P, MAXA 362, MINA 363, MODE.MULT, STDEVA 366, STDEVPA 364, VARA 367, VARPA"
     " 365"},
    {F::kStatistical, 3, 255, kNoBound, 0, "",
     "MAXIFS, MINIFS"},
    {F::kStatistical, 2, 255, 3, 0, "",
     "RANK.EQ, RANK.AVG, PERCENTRANK.INC, PERCENTRANK.EXC"},
    {F::kStatistical, 2, 255, 2, 0, "",
     "PERCENTILE.INC, PERCENTILE.EXC, QUARTILE.INC, QUARTILE.EXC, NORM.S.DIST, "
     "CHISQ.DIST.RT, CHISQ.INV, CHISQ.INV.RT, CHISQ.TEST, T.DIST.2T, T.DIST.RT, T.INV, "
     "T.INV.2T, F.TEST, COVARIANCE.P, COVARIANCE.S, PERMUTATIONA"},
    {F::kStatistical, 2, 128, kNoBound, 0, "",
     "COUNTIFS 481"},
    {F::kStatistical, 3, 129, kNoBound, 0, "",
     "AVERAGEIFS 484"},
    {F::kStatistical, 4, 255, 4, 0, "",
     "NORM.DIST, BINOM.DIST, T.TEST, F.DIST, GAMMA.DIST, WEIBULL.DIST, LOGNORM.DIST"},
    {F::kStatistical, 3, 255, 3, 0, "",
     "NORM.INV, BINOM.INV, CHISQ.DIST, T.DIST, F.DIST.RT, F.INV, F.INV.RT, GAMMA.INV, "
     "EXPON.DIST, POISSON.DIST, FORECAST.LINEAR, CONFIDENCE.NORM, CONFIDENCE.T, "
     "LOGNORM.INV"},
    {F::kStatistical, 1, 255, 1, 0, "",
     "NORM.S.INV, PHI, GAMMA, GAMMALN.PRECISE, GAUSS"},
    {F::kStatistical, 3, 255, 4, 0, "",
     "BINOM.DIST.RANGE, NEGBINOM.DIST"},
    {F::kStatistical, 1, 1, 1, 0, "",
     "GAMMALN 271, FISHER 283, FISHERINV 284"},
    {F::kStatistical, 4, 255, 6, 0, "",
     "BETA.DIST"},
    {F::kStatistical, 4, 255, 5, 0, "",
     "HYPGEOM.DIST"},
    {F::kStatistical, 3, 3, 3, 0, "",
     "STANDARDIZE 297, FORECAST 309"},
    {F::kStatistical, 3, 4, 4, 0, "",
     "PROB 317"},
    {F::kStatistical, 1, 4, 4, 0, "",
     "LINEST 49, LOGEST 51, GROWTH 52, TREND 50"},
    {F::kStatistical, 3, 255, 6, 0, "",
     "FORECAST.ETS"},
    {F::kStatistical, 3, 255, 7, 0, "",
     "FORECAST.ETS.CONFINT"},
    {F::kStatistical, 2, 255, 4, 0, "",
     "FORECAST.ETS.SEASONALITY"},
    {F::kStatistical, 2, 255, 5, 0, "",
     "FORECAST.ETS.STAT"},

    // Financial
    {F::kFinancial, 3, 5, 5, 0, "",
     "PMT 59, FV 57, PV 56, NPER 58"},
    {F::kFinancial, 3, 6, 6, 0, "",
     "RATE 60"},
    {F::kFinancial, 4, 6, 6, 0, "",
     "IPMT 167, PPMT 168"},
    {F::kFinancial, 6, 6, 6, 0, "",
     "CUMIPMT 448, CUMPRINC 447"},
    {F::kFinancial, 2, 254, kNoBound, 0, "",
     "NPV 11"},
    {F::kFinancial, 1, 2, 2, 0, "",
     "IRR 62"},
    {F::kFinancial, 3, 3, 3, 0, "",
     "MIRR 61, XNPV 430, SLN 142, TBILLEQ 438, TBILLPRICE 439, TBILLYIELD 440"},
    {F::kFinancial, 4, 4, 4, 0, "",
     "SYD 143, ISPMT 350"},
    {F::kFinancial, 4, 5, 5, 0, "",
     "DB 247, DDB 144, ACCRINTM 470, DISC 435, INTRATE 433, PRICEDISC 436, RECEIVED 434, "
     "YIELDDISC 437"},
    {F::kFinancial, 2, 2, 2, 0, "",
     "EFFECT 446, NOMINAL 445, DOLLARDE 443, DOLLARFR 444, FVSCHEDULE 476"},
    {F::kFinancial, 3, 255, 3, 0, "",
     "PDURATION, RRI"},
    {F::kFinancial, 6, 8, 8, 0, "",
     "ACCRINT 469"},
    {F::kFinancial, 6, 7, 7, 0, "",
     "AMORDEGRC 466, AMORLINC 467, PRICE 441, YIELD 442"},
    {F::kFinancial, 3, 4, 4, 0, "",
     "COUPDAYBS 452, COUPDAYS 453, COUPDAYSNC 454, COUPNCD 455, COUPNUM 456, COUPPCD 457"},
    {F::kFinancial, 5, 6, 6, 0, "",
     "DURATION 458, MDURATION 459, PRICEMAT 431, YIELDMAT 432"},
    {F::kFinancial, 8, 8, 9, 0, "",
     "ODDFPRICE 462, ODDFYIELD 463"},
    {F::kFinancial, 7, 8, 8, 0, "",
     "ODDLPRICE 460, ODDLYIELD 461"},
    {F::kFinancial, 5, 7, 7, 0, "",
     "VDB 222"},
    {F::kFinancial, 2, 3, 3, 0, "",
     "XIRR 429"},
    {F::kFinancial, 3, 255, 5, 0, "",
     "EUROCONVERT"},

    // Database
    {F::kDatabase, 3, 3, 3, 0, "",
     "DAVERAGE 42, DCOUNT 40, DCOUNTA 199, DGET 235, DMAX 44, DMIN 43, DPRODUCT 189, "
     "DSTDEV 45, DSTDEVP 195, DSUM 41, DVAR 47, DVARP 196"},

    // Engineering
    {F::kEngineering, 1, 1, 1, 0, "",
     "BIN2DEC 393, HEX2DEC 385, OCT2DEC 392, ERFC 424, IMABS 399, IMAGINARY 409, "
     "IMARGUMENT 407, IMCONJUGATE 408, IMCOS 405, IMEXP 406, IMLN 401, IMLOG10 403, IMLOG2"
     " 402, IMREAL 410, IMSIN 404, IMSQRT 400"},
    {F::kEngineering, 1, 2, 2, 0, "",
     "BIN2HEX 395, BIN2OCT 394, DEC2BIN 387, DEC2HEX 388, DEC2OCT 389, HEX2BIN 384, "
     "HEX2OCT 386, OCT2BIN 390, OCT2HEX 391, DELTA 418, GESTEP 419, ERF 423"},
    {F::kEngineering, 2, 255, 2, 0, "",
     "BITAND, BITOR, BITXOR, BITLSHIFT, BITRSHIFT"},
    {F::kEngineering, 1, 255, 1, 0, "",
     "ERF.PRECISE, ERFC.PRECISE, IMCOSH, IMCOT, IMCSC, IMCSCH, IMSEC, IMSECH, IMSINH, "
     "IMTAN"},
    {F::kEngineering, 2, 3, 3, 0, "",
     "COMPLEX 411"},
    {F::kEngineering, 2, 2, 2, 0, "",
     "IMDIV 397, IMPOWER 398, IMSUB 396, BESSELI 428, BESSELJ 425, BESSELK 426, BESSELY "
     "427"},
    {F::kEngineering, 2, 255, kNoBound, 0, "",
     "IMPRODUCT 413, IMSUM 412"},
    {F::kEngineering, 3, 3, 3, 0, "",
     "CONVERT 468"},

    // Compatibility
    {F::kCompatibility, 3, 5, 5, 0, "",
     "BETADIST 270, BETAINV 272"},
    {F::kCompatibility, 4, 4, 4, 0, "",
     "BINOMDIST 273, GAMMADIST 286, HYPGEOMDIST 289, NORMDIST 293, TTEST 316, WEIBULL 302"},
    {F::kCompatibility, 2, 2, 2, 0, "",
     "CEILING 288, CHIDIST 274, CHIINV 275, CHITEST 306, COVAR 308, FLOOR 285, FTEST 310, "
     "TINV 332"},
    {F::kCompatibility, 3, 3, 3, 0, "",
     "CONFIDENCE 277, CRITBINOM 278, EXPONDIST 280, FDIST 281, FINV 282, GAMMAINV 287, "
     "LOGINV 291, LOGNORMDIST 290, NEGBINOMDIST 292, POISSON 300, TDIST 301"},
    {F::kCompatibility, 1, 1, 1, 0, "",
     "NORMSDIST 294, NORMSINV 296"},
    {F::kCompatibility, 3, 255, 3, 0, "",
     "NORM.INV"},
    {F::kCompatibility, 2, 3, 3, 0, "",
     "ZTEST 324"},

    // Web
    {F::kWeb, 1, 255, 1, 0, "",
     "ENCODEURL, WEBSERVICE"},
    {F::kWeb, 2, 255, 2, 0, "",
     "FILTERXML"},

    // Macro-sheet and unsupported
    {F::kMacro, 0, 2, kNoBound, 0, "",
     "ABSREF 79, ADD.TOOLBAR 253, CANCEL.KEY 170, CUSTOM.UNDO 239, DOCUMENTS 93, ERROR 84,"
     " EXECUTE 178, FILES 166, FOPEN 132, FPOS 139, FREAD 136, FWRITE 138, FWRITELN 137, "
     "GET.CELL 185, GET.DOCUMENT 188, GET.NAME 107, GET.PIVOT.TABLE 339, GET.TOOLBAR 258, "
     "GET.WINDOW 187, GET.WORKBOOK 268, INITIATE 175, LINKS 103, NUMBERSTRING 353, REFTEXT"
     " 146, RELREF 80, REQUEST 176, SAVE.TOOLBAR 264, SCENARIO.GET 348, SERIES 92, "
     "SET.NAME 88, SET.VALUE 108, TEXTREF 147, USDOLLAR 204, VIEW.GET 357, WINDOWS 91"},
    {F::kMacro, 0, 0, kNoBound, 0, "",
     "ACTIVE.CELL 94, BREAK 173, CALLER 89, ELSE 223, END.IF 225, GROUP 245, LAST.ERROR "
     "238, NEXT 174, SELECTION 95, STEP 85"},
    {F::kMacro, 0, 1, kNoBound, 0, "",
     "ADD.BAR 151, APP.TITLE 262, DATESTRING 352, DELETE.BAR 200, DELETE.TOOLBAR 254, "
     "DEREF 90, DIALOG.BOX 161, DIRECTORY 123, ECHO 87, ELSE.IF 224, EVALUATE 257, FCLOSE "
     "133, FREADLN 135, FSIZE 134, GET.FORMULA 106, GET.WORKSPACE 186, GOTO 53, HALT 54, "
     "HELP 181, ISTHAIDIGIT 375, OPTIONS.LISTS.GET 349, PAUSE 248, RESET.TOOLBAR 256, "
     "RESTART 180, RESULT 96, RESUME 251, RETURN 55, ROUNDBAHTDOWN 376, ROUNDBAHTUP 377, "
     "SHOW.BAR 157, TERMINATE 179, THAIDAYOFWEEK 369, THAIDIGIT 370, THAIMONTHOFYEAR 371, "
     "THAINUMSOUND 372, THAINUMSTRING 373, THAISTRINGLENGTH 374, THAIYEAR 378, UNREGISTER "
     "201, VOLATILE 237, WHILE 172, WINDOW.TITLE 263"},
    {F::kMacro, 0, 5, kNoBound, 0, "",
     "ADD.COMMAND 153, CHECK.COMMAND 155, ENABLE.COMMAND 154, FORMULA.CONVERT 241, "
     "GET.OBJECT 246, RENAME.COMMAND 156, SAVE.DIALOG 356"},
    {F::kMacro, 0, 4, kNoBound, 0, "",
     "ADD.MENU 152, DELETE.COMMAND 159, EXEC 110, FOR 171, GET.BAR 182, GET.LINK.INFO 242,"
     " GET.PIVOT.ITEM 341, MOVIE.COMMAND 334, NOTE 192, OPEN.DIALOG 355, TEXT.BOX 243"},
    {F::kMacro, 0, 3, kNoBound, 0, "",
     "ARGUMENT 81, CUSTOM.REPEAT 240, DELETE.MENU 158, ENABLE.TOOL 265, FOR.CELL 226, "
     "GET.CHART.ITEM 160, GET.DEF 145, GET.MOVIE 335, GET.NOTE 191, GET.PIVOT.FIELD 340, "
     "GET.TOOL 259, NAMES 122, NORMINV 295, POKE 177, PRESS.TOOL 266, SPELLING.CHECK 260"},
    {F::kMacro, 0, 11, kNoBound, 0, "",
     "CREATE.OBJECT 236"},
    {F::kMacro, 0, 7, kNoBound, 0, "",
     "INPUT 104"},
    {F::kMacro, 0, 9, kNoBound, 0, "",
     "PIVOT.ADD.DATA 338"},
    {F::kMacro, 0, 255, kNoBound, 0, "",
     "REGISTER 149"},
};

// The rows of the family tables by name. A name no table holds (the
// macro-sheet names, and functions no family implements yet) runs
// `unsupported_function`.
const FunctionEntry* routine_row(std::string_view name) {
  static const std::unordered_map<std::string_view, const FunctionEntry*> rows = [] {
    std::unordered_map<std::string_view, const FunctionEntry*> m;
    for (std::span<const FunctionEntry> table : function_tables()) {
      for (const FunctionEntry& e : table) m.emplace(e.name, &e);
    }
    return m;
  }();
  auto it = rows.find(name);
  return it == rows.end() ? nullptr : it->second;
}

constexpr Signature kUnsupportedKinds = sig("[z]");

constexpr OperandClass R = OperandClass::Reference;
constexpr OperandClass V = OperandClass::Value;
constexpr OperandClass kClassesR[] = {R};
constexpr OperandClass kClassesV[] = {V};
constexpr OperandClass kClassesVR[] = {V, R};
constexpr OperandClass kClassesVRR[] = {V, R, R};

std::span<const OperandClass> classes_of(std::string_view spelled) {
  if (spelled == "R") return kClassesR;
  if (spelled == "V") return kClassesV;
  if (spelled == "VR") return kClassesVR;
  if (spelled == "VRR") return kClassesVRR;
  return {};
}

std::optional<std::uint16_t> parse_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::uint16_t>(value);
}

}  // namespace

void register_function(FunctionRegistry& registry, FunctionDescriptor descriptor) {
  const std::size_t index = registry.functions.size();
  descriptor.id = static_cast<std::uint16_t>(index);
  if (descriptor.biff_number) {
    const std::size_t n = *descriptor.biff_number;
    if (registry.by_number.size() <= n) registry.by_number.resize(n + 1);
    registry.by_number[n] = index;
  }
  registry.by_name.insert_or_assign(upper_case_full(descriptor.name), index);
  registry.functions.push_back(descriptor);
}

FunctionRegistry build_function_registry() {
  FunctionRegistry registry;
  registry.functions.reserve(640);
  registry.by_name.reserve(640);
  for (const Group& group : kGroups) {
    std::string_view rest = group.names;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(", ");
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
      const std::size_t blank = item.find(' ');
      FunctionDescriptor d;
      d.name = item.substr(0, blank);
      if (blank != std::string_view::npos) d.biff_number = parse_number(item.substr(blank + 1));
      d.min_args = group.min_args;
      if (group.bound != kNoBound) d.fixed_arg_count = static_cast<std::size_t>(group.bound);
      d.max_args = group.max_args;
      d.fixed_token_form = (group.flags & kFixedForm) != 0;
      d.is_volatile = (group.flags & kVolatile) != 0;
      d.returns_reference = (group.flags & kReturnsReference) != 0;
      d.default_operand_class =
          (group.flags & kReferenceClass) != 0 ? OperandClass::Reference : OperandClass::Value;
      d.arg_classes = classes_of(group.classes);
      const FunctionEntry* row = group.family == F::kMacro ? nullptr : routine_row(d.name);
      if (row) {
        d.implementation = row->routine;
        d.kinds = row->kinds;
        d.flags = row->flags;
        d.reference = row->reference;
      } else {
        d.implementation = &unsupported_function;
        d.kinds = kUnsupportedKinds;
      }
      register_function(registry, d);
    }
  }
  return registry;
}

const FunctionRegistry& function_registry() {
  // Built on first use by whichever thread gets here first; the others wait.
  static const FunctionRegistry registry = build_function_registry();
  return registry;
}

const FunctionDescriptor* lookup_function(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  auto it = registry.by_name.find(upper_case_full(name));
  return it == registry.by_name.end() ? nullptr : &registry.functions[it->second];
}

std::string_view strip_function_prefixes(std::string_view name) {
  auto strip = [&](std::string_view prefix) {
    if (name.size() > prefix.size() && ascii_equal_ignore_case(name.substr(0, prefix.size()), prefix)) {
      name.remove_prefix(prefix.size());
    }
  };
  strip("_xlfn.");
  strip("_xlws.");
  return name;
}

const FunctionDescriptor* function_for_call(std::string_view name) {
  const FunctionRegistry& registry = function_registry();
  name = strip_function_prefixes(name);
  // The parser upper-cases names, so the exact probe nearly always answers.
  if (auto it = registry.by_name.find(name); it != registry.by_name.end()) {
    return &registry.functions[it->second];
  }
  return lookup_function(name);
}

const FunctionDescriptor* lookup_function_number(std::uint16_t number) {
  const FunctionRegistry& registry = function_registry();
  if (number >= registry.by_number.size() || !registry.by_number[number]) return nullptr;
  return &registry.functions[*registry.by_number[number]];
}

}  // namespace tabvell::formula
