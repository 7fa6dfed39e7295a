// The CIDInit procedure set, the built-in CMaps, the CIDFont category and
// composefont, in PostScript.
#include "fonts/cid_prologue.h"

namespace fonts {

namespace {

// A CMap dictionary keeps its mappings as blocks in /.cmapblocks (block i
// under the integer i): [items kind font], where items are the operands
// between begin...range and end...range and kind is 0 cidrange, 1
// notdefrange, 2 bfrange, 3 codespacerange, 4 cidchar, 5 notdefchar, 6
// bfchar (see fonts/cmap.cpp). UseCMap holds the CMap it uses.
constexpr std::string_view kText = R"(systemdict begin
/.cmapblock { % items kind
  currentdict /.cmapblocks known not { /.cmapblocks 16 dict def /.cmapfont 0 def } if
  [ 3 1 roll .cmapfont ] .cmapblocks dup length 3 -1 roll put } bind def
.catdict /ProcSet get /Instances get /CIDInit 40 dict dup begin
  /begincmap { /.cmapblocks 16 dict def /.cmapfont 0 def } bind def
  /endcmap { } bind def
  /usefont { /.cmapfont exch def } bind def
  /usecmap { dup type /dicttype ne { /CMap findresource } if /UseCMap exch def } bind def
  /begincodespacerange { pop mark } bind def
  /endcodespacerange { ] 3 .cmapblock } bind def
  /begincidrange { pop mark } bind def
  /endcidrange { ] 0 .cmapblock } bind def
  /begincidchar { pop mark } bind def
  /endcidchar { ] 4 .cmapblock } bind def
  /beginnotdefrange { pop mark } bind def
  /endnotdefrange { ] 1 .cmapblock } bind def
  /beginnotdefchar { pop mark } bind def
  /endnotdefchar { ] 5 .cmapblock } bind def
  /beginbfrange { pop mark } bind def
  /endbfrange { ] 2 .cmapblock } bind def
  /beginbfchar { pop mark } bind def
  /endbfchar { ] 6 .cmapblock } bind def
  /beginusematrix { pop mark } bind def
  /endusematrix { cleartomark } bind def
  % (Binary)|(Hex) count StartData: a CIDFontType 0 font's GlyphData (hex
  % data ends with >), then the font defined; other forms are systemdict's.
  /StartData { 1 index type /stringtype eq currentdict /CIDFontType known and
    { 1 index (Hex) eq 3 1 roll .cidstartdata exch { { currentfile read not { exit } if 62 eq { exit } if } loop } if
      /GlyphData exch def CIDFontName currentdict /CIDFont defineresource pop end end }
    { systemdict /StartData get exec } ifelse } bind def
  /begincidfont { } bind def
  /endcidfont { } bind def
end put
% The compact font sets: /FontSetName count StartData reads the set as
% systemdict's does, then ends the procedure set begun before it.
.catdict /ProcSet get /Instances get /FontSetInit 4 dict dup begin
  /StartData { systemdict /StartData get exec end } bind def
end put
/CIDInit /ProcSet findresource begin
[ /Identity-H /Identity-V ] {
  12 dict begin
    begincmap
    /CMapType 1 def
    /CMapName exch def
    /CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def
    /WMode CMapName /Identity-V eq { 1 } { 0 } ifelse def
    1 begincodespacerange <0000> <ffff> endcodespacerange
    1 begincidrange <0000> <ffff> 0 endcidrange
    endcmap
    CMapName currentdict /CMap defineresource pop
  end
} forall
end
.catdict /CIDFont get /DefineProc
  { 1 index exch .definecidfont dup 3 1 roll .catdict /CIDFont get /Instances get 3 1 roll put } bind put
.catdict /Font get /UndefineProc { undefinefont } bind put
/FMapType << 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 >> .addinstances
/CIDFontType << 0 0 2 2 >> .addinstances
/FontType << 0 0 2 2 9 9 11 11 >> .addinstances
/composefont { % key cmap [fonts] -> font
  exch dup type /dicttype ne { /CMap findresource } if exch
  [ exch {
    dup type /dicttype ne
    { dup /CIDFont resourcestatus { pop pop /CIDFont findresource } { findfont } ifelse } if
  } forall ]
  12 dict begin
    /FDepVector exch def
    /CMap exch def
    /FontType 0 def
    /FMapType 9 def
    /FontMatrix [1 0 0 1 0 0] def
    /Encoding [ 0 1 FDepVector length 1 sub { } for ] def
    CMap /WMode known { /WMode CMap /WMode get def } if
    CMap /CMapName known { /CMapName CMap /CMapName get def } if
    /FontName 1 index def
  currentdict end /Font defineresource } bind def
end
)";

}  // namespace

// Returns the PostScript source that sets up the CID-keyed font resources. The view points at a
// string literal, so it stays valid for the whole run. In that text, .cmapblock appends [items
// kind font] to .cmapblocks under the next integer key, which is the number of blocks so far. Each
// end...range or end...char procedure closes the mark opened by its begin procedure, so that key
// order is the order of reading. Identity-H and Identity-V map every two-byte code from <0000> to
// <ffff> to the CID of the same value. composefont builds an FMapType 9 font whose Encoding is 0
// through n-1 over FDepVector.
std::string_view cidPrologueText() { return kText; }

}  // namespace fonts
