// The numbers of the BIFF12 records the XLSB writer emits, by their MS-XLSB
// names (BrtBeginBook is kBeginBook).
#pragma once

#include <cstdint>

namespace tabvell::xlsb::brt {

// Cells and rows.
inline constexpr std::uint16_t kRowHdr = 0, kCellBlank = 1, kCellError = 3, kCellBool = 4, kCellReal = 5;
// A cell record states its column but not its row, which is that of the last kRowHdr before it.
// kCellSt holds its text inline, while kCellIsst holds an index into the kSstItem records, so
// their order must not change once cells are written. The kFmla records differ by the type of the
// formula's stored result.
inline constexpr std::uint16_t kCellSt = 6, kCellIsst = 7, kFmlaString = 8, kFmlaNum = 9, kFmlaBool = 10;
// Types from 128 up take two header bytes, low 7 bits first: 426 is written 0xAA 0x03. kTable is a
// what-if data table; tables with named columns start with kBeginList.
inline constexpr std::uint16_t kFmlaError = 11, kArrFmla = 426, kTable = 428;

// Shared strings.
inline constexpr std::uint16_t kSstItem = 19, kBeginSst = 159, kEndSst = 160;

// Styles.
inline constexpr std::uint16_t kFont = 43, kFmt = 44, kFill = 45, kBorder = 46, kXf = 47, kStyle = 48;
// The numbers do not give the order of a part: fonts (611) stand before fills (603) in the style
// sheet.
inline constexpr std::uint16_t kBeginStyleSheet = 278, kEndStyleSheet = 279;
inline constexpr std::uint16_t kBeginDxfs = 505, kEndDxfs = 506, kDxf = 507;
inline constexpr std::uint16_t kBeginTableStyles = 508, kEndTableStyles = 509;
inline constexpr std::uint16_t kBeginFills = 603, kEndFills = 604, kBeginFonts = 611, kEndFonts = 612;
inline constexpr std::uint16_t kBeginBorders = 613, kEndBorders = 614, kBeginFmts = 615, kEndFmts = 616;
inline constexpr std::uint16_t kBeginCellXfs = 617, kEndCellXfs = 618, kBeginStyles = 619, kEndStyles = 620;
// kXf serves both this collection and the cell formats of kBeginCellXfs; only the enclosing begin
// record tells which one an entry belongs to.
inline constexpr std::uint16_t kBeginCellStyleXfs = 626, kEndCellStyleXfs = 627;

// Workbook.
inline constexpr std::uint16_t kName = 39, kFileVersion = 128, kBeginBook = 131, kEndBook = 132;
inline constexpr std::uint16_t kBeginBookViews = 135, kEndBookViews = 136, kBeginBundleShs = 143;
inline constexpr std::uint16_t kEndBundleShs = 144, kWbProp = 153, kBundleSh = 156, kCalcProp = 157;
inline constexpr std::uint16_t kBookView = 158, kBeginExternals = 353, kEndExternals = 354, kSupSelf = 357;
inline constexpr std::uint16_t kPlaceholderName = 361, kExternSheet = 362, kBookProtection = 534;
// An entry of kExternSheet picks its supporting link by position among the kSup records of the
// workbook, so adding or moving a link shifts the numbers those entries must hold.
inline constexpr std::uint16_t kSupAddin = 667, kSupBookSrc = 355, kSupSame = 358;
// Link parts.
inline constexpr std::uint16_t kSupTabs = 359, kBeginSupBook = 360, kExternTableStart = 363;
inline constexpr std::uint16_t kExternTableEnd = 364, kExternRowHdr = 366, kExternCellBlank = 367;
// As in a worksheet, a cached cell gives only its column, so the kExternRowHdr of its row has to
// come first.
inline constexpr std::uint16_t kExternCellReal = 368, kExternCellBool = 369, kExternCellError = 370;
inline constexpr std::uint16_t kExternCellString = 371, kSupNameStart = 577, kSupNameFmla = 585;
inline constexpr std::uint16_t kSupNameBits = 586, kSupNameEnd = 587, kEndSupBook = 588;
// The values a DDE item's program last sent.
inline constexpr std::uint16_t kSupNameValueStart = 578, kSupNameValueEnd = 579, kSupNameNum = 580;
// The type of each value picks its record, with kSupNameNil for an empty one.
inline constexpr std::uint16_t kSupNameErr = 581, kSupNameSt = 582, kSupNameNil = 583, kSupNameBool = 584;

// Worksheet.
inline constexpr std::uint16_t kDVal = 64, kColInfo = 60, kBeginSheet = 129, kEndSheet = 130;
inline constexpr std::uint16_t kBeginWsViews = 133, kEndWsViews = 134, kBeginWsView = 137, kEndWsView = 138;
inline constexpr std::uint16_t kBeginCsViews = 139, kEndCsViews = 140, kBeginCsView = 141, kEndCsView = 142;
inline constexpr std::uint16_t kBeginSheetData = 145, kEndSheetData = 146, kWsProp = 147, kWsDim = 148;
// Both belong to one view and go between its kBeginWsView and kEndWsView.
inline constexpr std::uint16_t kPane = 151, kSel = 152;
inline constexpr std::uint16_t kBeginAFilter = 161, kEndAFilter = 162, kBeginFilterColumn = 163;
inline constexpr std::uint16_t kEndFilterColumn = 164, kBeginFilters = 165, kEndFilters = 166, kFilter = 167;
// A filter column holds one kind of criterion: a list of values (kBeginFilters), or a colour,
// top-ten, dynamic or custom filter in its place.
inline constexpr std::uint16_t kColorFilter = 168, kTop10Filter = 170, kDynamicFilter = 171;
inline constexpr std::uint16_t kBeginCustomFilters = 172, kEndCustomFilters = 173, kCustomFilter = 174;
inline constexpr std::uint16_t kMergeCell = 176, kBeginMergeCells = 177, kEndMergeCells = 178;
inline constexpr std::uint16_t kBeginColInfos = 390, kEndColInfos = 391;
inline constexpr std::uint16_t kBeginRwBrk = 392, kEndRwBrk = 393, kBeginColBrk = 394, kEndColBrk = 395;
// Row and column breaks share this record; the kBeginRwBrk or kBeginColBrk around it decides the
// direction.
inline constexpr std::uint16_t kBrk = 396;
inline constexpr std::uint16_t kBeginCf = 461, kEndCf = 462, kBeginCfRule = 463, kEndCfRule = 464;
inline constexpr std::uint16_t kBeginIconSet = 465, kEndIconSet = 466, kBeginDatabar = 467, kEndDatabar = 468;
// kCfvo is one threshold, used alike inside icon sets, data bars and colour scales. The colours of
// the last two are kColor records.
inline constexpr std::uint16_t kBeginColorScale = 469, kEndColorScale = 470, kCfvo = 471;
inline constexpr std::uint16_t kMargins = 476, kPrintOptions = 477, kPageSetup = 478;
// A sheet view's flags: gridlines shown.
inline constexpr std::uint16_t kWsViewGridLines = 0x0004;
// A sheet's properties: its page setup fits the sheet to pages.
inline constexpr std::uint16_t kWsPropFitToPage = 0x0100;
// The flags of a page setup record, and where its error display sits.
inline constexpr std::uint16_t kPageOverThenDown = 0x0001, kPageLandscape = 0x0002, kPagePrinterUnset = 0x0004;
inline constexpr std::uint16_t kPageBlackAndWhite = 0x0008, kPageDraft = 0x0010, kPageComments = 0x0020;
inline constexpr std::uint16_t kPageUseFirstNumber = 0x0080, kPageCommentsAtEnd = 0x0100;
// The orientation is not set: the printer's applies.
inline constexpr std::uint16_t kPageNoOrientation = 0x0040;
// The nine page flags fill bits 0 to 8, so the error display starts at bit 9: a value of 2 becomes
// 0x0400 and touches no flag.
inline constexpr unsigned kPageErrorsShift = 9;
inline constexpr std::uint16_t kBeginHeaderFooter = 479, kEndHeaderFooter = 480, kWsFmtInfo = 485;
inline constexpr std::uint16_t kHLink = 494, kSheetProtection = 535, kRangeProtection = 536;
// The drawing records hold only a relationship id; the shapes themselves are in the parts it leads
// to.
inline constexpr std::uint16_t kDrawing = 550, kLegacyDrawing = 551, kLegacyDrawingHF = 552, kColor = 564;
inline constexpr std::uint16_t kBeginDVals = 573, kEndDVals = 574;
// Each kListPart names a table's own part by relationship id, and the kBeginList records are in
// that part, not in the sheet.
inline constexpr std::uint16_t kBeginListParts = 660, kListPart = 661, kEndListParts = 662;
inline constexpr std::uint16_t kBeginOleObjects = 638, kOleObject = 639, kEndOleObjects = 640;
inline constexpr std::uint16_t kBeginActiveXControls = 643, kActiveX = 644, kEndActiveXControls = 645;

// Chartsheets.
inline constexpr std::uint16_t kCsProp = 651, kCsPageSetup = 669;
// The flags of a chartsheet's page setup record (its own layout: no scale,
// fitting, page order or cell settings).
inline constexpr std::uint16_t kCsPageLandscape = 0x0001, kCsPagePrinterUnset = 0x0002;
// These bits are not interchangeable with the worksheet ones: 0x0010 is the first page number here
// but draft there, and 0x0020 is draft here but comments there.
inline constexpr std::uint16_t kCsPageBlackAndWhite = 0x0004, kCsPageUseFirstNumber = 0x0010, kCsPageDraft = 0x0020;

// Tables.
inline constexpr std::uint16_t kBeginList = 343, kEndList = 344, kBeginListCols = 345, kEndListCols = 346;
inline constexpr std::uint16_t kBeginListCol = 347, kEndListCol = 348, kTableStyleClient = 513;
// Both formulas belong to a single column and go between its kBeginListCol and kEndListCol.
inline constexpr std::uint16_t kListCalculatedFormula = 351, kListTotalsFormula = 352;

// Comments.
inline constexpr std::uint16_t kBeginComments = 628, kEndComments = 629, kBeginCommentAuthors = 630;
// A comment refers to its author by index, so the author list comes before the comments and its
// order has to match those indexes.
inline constexpr std::uint16_t kEndCommentAuthors = 631, kCommentAuthor = 632, kBeginCommentList = 633;
inline constexpr std::uint16_t kEndCommentList = 634, kBeginComment = 635, kEndComment = 636;
inline constexpr std::uint16_t kCommentText = 637;

}  // namespace tabvell::xlsb::brt
