#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "formula/catalogue/catalogue.h"
#include "formula/syntax/function_prefixes.h"

namespace tabvell::formula {
namespace {

TEST(FunctionPrefixes, CallsOfNewerFunctionsGetTheCataloguePrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"CONCAT(A1,B1)", "_xlfn.CONCAT(A1,B1)"},
      {"SUM(A1)+xlookup(1,A:A,B:B)", "SUM(A1)+_xlfn.xlookup(1,A:A,B:B)"},
      {"LET(x,1,IFS(x>0,CONCAT(x)))", "_xlfn.LET(_xlpm.x,1,_xlfn.IFS(_xlpm.x>0,_xlfn.CONCAT(_xlpm.x)))"},
      {"SORT(A1:A3)", "_xlfn._xlws.SORT(A1:A3)"},
      {"_xlws.FILTER(A1:A3,B1:B3)", "_xlfn._xlws.FILTER(A1:A3,B1:B3)"},
      {"_xlfn.SORT(A1:A3)+_xlfn.CONCAT(B1)", "_xlfn._xlws.SORT(A1:A3)+_xlfn.CONCAT(B1)"},
      {"IFS (A1,1)", "_xlfn.IFS (A1,1)"},
      {"\"CONCAT(\"&CONCAT(\"x\")", "\"CONCAT(\"&_xlfn.CONCAT(\"x\")"},
      {"=NORM.S.DIST(1,TRUE)", "=_xlfn.NORM.S.DIST(1,TRUE)"},
      // Newer functions the catalogue does not evaluate are stored so too.
      {"REGEXTEST(A1,\"[0-9]\")+groupby(A1:A9,B1:B9,SUM)", "_xlfn.REGEXTEST(A1,\"[0-9]\")+_xlfn.groupby(A1:A9,B1:B9,SUM)"},
      {"SINGLE(A1:A3)*ANCHORARRAY(B1)", "_xlfn.SINGLE(A1:A3)*_xlfn.ANCHORARRAY(B1)"},
  };
  for (const auto& [written, stored] : cases) {
    std::string out = "left over";
    EXPECT_TRUE(add_function_prefixes(written, out)) << written;
    EXPECT_EQ(out, stored) << written;
  }
}

// The names LET and LAMBDA bind, the spill operator and the implicit
// intersection have stored forms of their own.
TEST(FunctionPrefixes, BoundNamesAndArrayOperatorsTakeTheirStoredForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"LAMBDA(a,b,a*b)(2,3)", "_xlfn.LAMBDA(_xlpm.a,_xlpm.b,_xlpm.a*_xlpm.b)(2,3)"},
      // A name bound to a function is called by its bound name; the result
      // of LET, its last argument, binds nothing.
      {"LET(f,LAMBDA(v,v+1),total,f(2),total)",
       "_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.v,_xlpm.v+1),_xlpm.total,_xlpm.f(2),_xlpm.total)"},
      {"LET(x,1,Sheet2!x+x)", "_xlfn.LET(_xlpm.x,1,Sheet2!x+_xlpm.x)"},
      {"_xlfn.LET(_xlpm.x,2,x)", "_xlfn.LET(_xlpm.x,2,_xlpm.x)"},
      {"SUM(A1#)", "SUM(_xlfn.ANCHORARRAY(A1))"},
      {"'My Sheet'!B2#*2", "_xlfn.ANCHORARRAY('My Sheet'!B2)*2"},
      {"@A1:A9+1", "_xlfn.SINGLE(A1:A9)+1"},
      {"@INDEX(A:A,2)", "_xlfn.SINGLE(INDEX(A:A,2))"},
      {"@SORT(B1:B3)", "_xlfn.SINGLE(_xlfn._xlws.SORT(B1:B3))"},
  };
  for (const auto& [written, stored] : cases) {
    std::string out;
    EXPECT_TRUE(add_function_prefixes(written, out)) << written;
    EXPECT_EQ(out, stored) << written;
  }
}

TEST(FunctionPrefixes, TextWithoutSuchCallsIsLeftAlone) {
  for (const char* written : {"A1+1", "SUM(A1:A3)*IFERROR(1/0,2)", "_xlfn.CONCAT(A1)", "_XLFN._XLWS.SORT(A1:A3)",
                              "\"CONCAT(1)\"", "MYFUNC(1)", "_xlfn.REGEXTEST(A1,\"x\")", "REGEXTESTS(1)", "EUROCONVERT(1,\"DEM\",\"EUR\")", "WORKDAY.INTL(1,5)", "CONCAT", "", "\"open",
                              "IFERROR(A1,#N/A)", "\"a@b#c\"&T(\"LET(x,1)\")", "Table1[@Amount]"}) {
    std::string out = "untouched";
    EXPECT_FALSE(add_function_prefixes(written, out)) << written;
    EXPECT_EQ(out, "untouched") << written;
  }
}

// The prefix belongs to the functions the binary formats have no number for,
// except an add-in function and the four the file format named from the
// start (LibreOffice reads these only without the prefix).
TEST(FunctionPrefixes, TheCatalogueMarksTheFunctionsWithoutANumber) {
  const std::set<std::string_view> unprefixed = {"EUROCONVERT", "ISO.CEILING", "JIS", "NETWORKDAYS.INTL",
                                                 "WORKDAY.INTL"};
  for (const FunctionDescriptor& d : function_registry().functions) {
    if (d.biff_number || unprefixed.contains(d.name)) {
      EXPECT_EQ(d.prefix, "") << d.name;
    } else {
      EXPECT_EQ(d.prefix, d.name == "SORT" || d.name == "FILTER" ? "_xlfn._xlws." : "_xlfn.") << d.name;
    }
  }
}

}  // namespace
}  // namespace tabvell::formula
