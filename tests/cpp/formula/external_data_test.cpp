// ENCODEURL, FILTERXML, HYPERLINK, WEBSERVICE, RTD and IMAGE: texts,
// paths into XML documents, the callables a calculation passes in, and the
// images handed to the calculation's sink.
#include <gtest/gtest.h>

#include <mutex>

#include "core/calculation_image.h"
#include "eval_support.h"

namespace tabvell::formula {
namespace {

using namespace testing;

// The expected text is what show() renders for the result: strings in double quotes, numbers bare,
// errors by name, so "5" with quotes and 5 without are different outcomes.
struct Case {
  std::string formula;
  std::string expected;
};

// Parses and evaluates each formula against one shared context, which is empty by default.
// ASSERT_TRUE returns from this helper only: a formula that fails to parse skips the remaining
// cases of its list, but the calling test goes on.
void check(std::initializer_list<Case> cases, const EvalContext& ctx = {}) {
  for (const Case& c : cases) {
    auto tree = parse_formula(c.formula);
    ASSERT_TRUE(tree) << c.formula;
    EXPECT_EQ(show(evaluate(*tree, ctx)), c.expected) << c.formula;
  }
}

TEST(ExternalData, EncodeUrlAndHyperlink) {
  // Escapes work on UTF-8 bytes, so the two bytes C3 A9 of one letter become %C3%A9, while the
  // tilde stays as it is. Numbers are turned into text first, and an error argument comes back
  // unchanged.
  check({
      {"=ENCODEURL(\"a b/\xC3\xA9~\")", "\"a%20b%2F%C3%A9~\""},
      {"=ENCODEURL(12.5)", "\"12.5\""},
      {"=ENCODEURL(\"AZaz09-_.\")", "\"AZaz09-_.\""},
      {"=ENCODEURL(#N/A)", "#N/A"},
      {"=HYPERLINK(\"target\",\"Click\")", "\"Click\""},
      {"=HYPERLINK(5)", "\"5\""},
      {"=HYPERLINK(\"x\",#N/A)", "#N/A"},
  });
}

TEST(ExternalData, FilterXml) {
  // The document is pasted into a formula string literal without doubling quotes, so documents and
  // paths must not contain a double quote; attributes below use single quotes for that reason.
  auto xml = [](const std::string& doc, const std::string& path) {
    return "=FILTERXML(\"" + doc + "\",\"" + path + "\")";
  };
  const std::string two = "<r><a>1</a><a>2</a></r>";
  // The first match in document order is the result, and [n] counts from 1. A single slash looks
  // at direct children only: with an a inside s before a sibling a, /r/a gives 2 while //a[1]
  // gives 1. Text that reads as a number becomes one, even with spaces around it; other text keeps
  // its leading space.
  check({
      {xml(two, "/r/a"), "1"},
      {xml(two, "/r/a[2]"), "2"},
      {xml(two, "/r/a[+2]"), "2"},
      {xml(two, "//a"), "1"},
      {xml(two, "//a[2]"), "2"},
      {xml(two, "/r/b"), "#VALUE!"},
      {xml(two, "/x/a"), "#VALUE!"},
      {xml(two, "/r/a[3]"), "#VALUE!"},
      {xml(two, "/r/a[0]"), "#VALUE!"},
      {xml(two, "/r/"), "#VALUE!"},
      {xml(two, "r/a"), "#VALUE!"},
      {xml(two, "/r//"), "#VALUE!"},
      {xml(two, "/r/*"), "#VALUE!"},
      {xml(two, "/r/a[1]x"), "#VALUE!"},
      {xml("<r><a x='7'/></r>", "/r/a/@x"), "7"},
      {xml("<r><a x='7'/></r>", "/r/@x/a"), "#VALUE!"},
      {xml("<r><a x='7'/></r>", "/r/a/@y"), "#VALUE!"},
      {xml("<r><a x='&lt;b&gt;'/></r>", "/r/a/@x"), "\"<b>\""},
      {xml("<r><a> hi <b>there</b></a></r>", "/r/a"), "\" hi there\""},
      {xml("<r><a> 12 </a></r>", "/r/a"), "12"},
      {xml("<r><a><![CDATA[x<y]]></a></r>", "/r/a"), "\"x<y\""},
      {xml("<?xml version='1.0'?><!-- c --><r><p:a>5</p:a></r>", "/r/p:a"), "5"},
      {xml("<r><s><a>1</a></s><a>2</a></r>", "/r/a"), "2"},
      {xml("<r><s><a>1</a></s><a>2</a></r>", "//a[1]"), "1"},
      {xml("<r>", "/r"), "#VALUE!"},
      {xml("<r/><s/>", "/r"), "#VALUE!"},
      {xml("text", "/r"), "#VALUE!"},
      {xml("<r>x</r>y", "/r"), "#VALUE!"},
      {xml("<r></s>", "/r"), "#VALUE!"},
      {xml("<r>&bogus;</r>", "/r"), "#VALUE!"},
      {xml("<R>1</R>", "/r"), "#VALUE!"},
  });
  // Elements nested deeper than a document in a cell needs are refused, at
  // no cost in stack.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  check({{xml(deep, "//a"), "#VALUE!"}});
  std::string nested;
  // 500 levels must still be accepted. Every element's text is 9, so the answer is the same
  // whichever one matches first. Four nested steps can be picked from 500 levels in about 2.6
  // billion ways, so a search that tried each chain separately would not finish in reasonable
  // time.
  for (int i = 0; i < 500; ++i) nested += "<a>";
  nested += "9";
  for (int i = 0; i < 500; ++i) nested += "</a>";
  check({{xml(nested, "//a//a//a//a"), "9"}});
}

// A sink that keeps what IMAGE hands it.
class Images : public ImageSink {
 public:
  void store_image(std::size_t sheet, std::uint32_t row, std::uint16_t col, core::CalculationImage image) override {
    // Serializes appends should cells be evaluated on several threads; the test itself reads the
    // list only after evaluation has returned.
    std::lock_guard lock(mutex);
    stored.push_back({sheet, row, col, std::move(image)});
  }
  struct Stored {
    std::size_t sheet;
    std::uint32_t row;
    std::uint16_t col;
    core::CalculationImage image;
  };
  std::mutex mutex;
  std::vector<Stored> stored;
};

TEST(ExternalData, ImageRecordsWhatItDescribes) {
  Images images;
  EvalContext ctx;
  // The context holds only a pointer, so the sink must outlive every evaluation that uses it.
  ctx.image_sink = &images;
  ctx.sheet = 2;
  ctx.row = 4;
  ctx.col = 1;
  check({{"=IMAGE(\"pic.png\")", "\"pic.png\""}}, ctx);
  ASSERT_EQ(images.stored.size(), 1u);
  // This reference points into the vector and may dangle once another image is appended, so it is
  // used only before the next check.
  const auto& first = images.stored[0];
  EXPECT_EQ(first.sheet, 2u);
  EXPECT_EQ(first.row, 4u);
  EXPECT_EQ(first.col, 1u);
  EXPECT_EQ(first.image.source, "pic.png");
  EXPECT_EQ(first.image.alt_text, "");
  EXPECT_EQ(first.image.sizing, core::ImageSizing::FitCell);
  EXPECT_FALSE(first.image.height);
  EXPECT_FALSE(first.image.width);
  // Sizing 3 takes explicit sizes, height before width. The alternative text, when not empty, is
  // the cell's value instead of the source.
  check({{"=IMAGE(\"pic.png\",\"Logo\",3,10,20)", "\"Logo\""}}, ctx);
  ASSERT_EQ(images.stored.size(), 2u);
  EXPECT_EQ(images.stored[1].image.sizing, core::ImageSizing::Custom);
  EXPECT_EQ(images.stored[1].image.height, 10.0);
  EXPECT_EQ(images.stored[1].image.width, 20.0);
  // Bad sizes record nothing.
  check({{"=IMAGE(\"pic.png\",\"Logo\",1.5)", "#VALUE!"},
         {"=IMAGE(\"pic.png\",\"Logo\",4)", "#VALUE!"},
         {"=IMAGE(\"pic.png\",,,\"tall\")", "#VALUE!"},
         {"=IMAGE({\"a\",\"b\"})", "#VALUE!"},
         {"=IMAGE(#N/A)", "#N/A"}},
        ctx);
  EXPECT_EQ(images.stored.size(), 2u);
  // Without a sink the text is still shown.
  check({{"=IMAGE(\"pic.png\",\"\",\"2\")", "\"pic.png\""}});
}

TEST(ExternalData, WebServiceAndRtdCallTheCallables) {
  // Without callables there is nothing to ask.
  check({{"=WEBSERVICE(\"http://x\")", "#N/A"}, {"=RTD(\"prog\",\"\",\"a\")", "#N/A"}});
  std::vector<std::string> calls;
  WebServiceFn web = [&](std::string_view url) -> std::optional<std::string> {
    calls.push_back(std::string(url));
    if (url == "none") return std::nullopt;
    return "got " + std::string(url);
  };
  RtdFn rtd = [&](std::string_view prog, std::string_view server,
                  std::span<const std::string> topics) -> std::optional<std::string> {
    std::string s = std::string(prog) + "|" + std::string(server);
    for (const auto& t : topics) s += "|" + t;
    calls.push_back(s);
    // The call is recorded before this refusal, so a request without topics still shows up in the
    // list as "prog|srv" although its result is #N/A.
    if (topics.empty()) return std::nullopt;
    return s;
  };
  EvalContext ctx;
  // Both callables are passed by address and must stay alive while the context is in use.
  ctx.web_service_fn = &web;
  ctx.rtd_fn = &rtd;
  check({
      {"=WEBSERVICE(\"http://x\")", "\"got http://x\""},
      {"=WEBSERVICE(\"none\")", "#N/A"},
      {"=WEBSERVICE(#DIV/0!)", "#DIV/0!"},
      {"=RTD(\"prog\",\"srv\",\"a\",1,TRUE)", "\"prog|srv|a|1|TRUE\""},
      {"=RTD(\"prog\",\"srv\")", "#N/A"},
      {"=RTD(\"prog\",#N/A,\"a\")", "#N/A"},
  },
        ctx);
  // An error argument decides before the callable is called.
  EXPECT_EQ(calls, (std::vector<std::string>{"http://x", "none", "prog|srv|a|1|TRUE", "prog|srv"}));
}

}  // namespace
}  // namespace tabvell::formula
