// The language of level 2 written in PostScript: resources, user and
// system parameters, user objects. Run at start-up at level 2 only, once
// the fonts are set up (their encodings are resources), while systemdict
// is still writable.
#include "job/prologue_level2.h"

#include "fonts/cid_prologue.h"
#include "job/prologue.h"

namespace job {

namespace {

// Categories keep their instances in /Instances; a category may have
// /FindProc (key -> instance), /DefineProc (key instance -> instance),
// /UndefineProc (key ->), /StatusProc (key -> status size true | false)
// and /ForAllProc (-> the dictionary whose keys resourceforall walks).
// An unknown category is `undefined`, an unknown instance
// `undefinedresource`; operands stay as they were.
constexpr std::string_view kResources = R"(systemdict begin
/.reserr { errordict exch get exec } bind def
/.reskey { dup type /stringtype eq { cvn } if } bind def
/.catdict 40 dict def
/.newcat { 8 dict dup /Instances 16 dict put .catdict 3 1 roll put } bind def
[/Category /Generic /Font /Encoding /ProcSet /Form /Pattern /ColorSpace /Halftone /Filter
 /ColorRendering /CIDFont /CMap /FontSet /FontType /ImageType /HalftoneType /PatternType
 /ColorSpaceFamily /FMapType /CIDFontType] { .newcat } forall
.catdict /Category get /Instances .catdict put
.catdict /Category get /DefineProc
  { dup type /dicttype ne { /defineresource cvx /typecheck .reserr } if
    dup /Instances known not { dup /Instances 16 dict put } if
    dup 3 1 roll .catdict 3 1 roll exch .reskey exch put } bind put
.catdict /Font get begin
  /FindProc { findfont } bind def
  /DefineProc { definefont } bind def
  /UndefineProc { pop } bind def
  /StatusProc { .reskey FontDirectory exch known { 0 -1 true } { false } ifelse } bind def
  /ForAllProc { FontDirectory } bind def
end
/.addinstances { exch .catdict exch get /Instances get copy pop } bind def  % category dict
/Encoding << /StandardEncoding StandardEncoding /ISOLatin1Encoding ISOLatin1Encoding >> .addinstances
/ProcSet << /CIDInit 20 dict >> .addinstances
/FontType << 1 1 3 3 42 42 >> .addinstances
/ImageType << 1 1 >> .addinstances
/HalftoneType << 1 1 3 3 >> .addinstances
/ColorSpaceFamily << /DeviceGray 0 /DeviceRGB 0 /DeviceCMYK 0 /Indexed 0 /Separation 0 /Pattern 0 >> .addinstances
/Filter << /ASCIIHexDecode 0 /ASCIIHexEncode 0 /LZWDecode 0 /LZWEncode 0 /CCITTFaxDecode 0
           /CCITTFaxEncode 0 /ASCII85Decode 0 /ASCII85Encode 0 /RunLengthDecode 0 /RunLengthEncode 0
           /SubFileDecode 0 /NullEncode 0 /ReusableStreamDecode 0 /FlateDecode 0 /FlateEncode 0
           /DCTDecode 0 >> .addinstances
/.rescheck { % cat command -> cat  (undefined when the category is not known)
  .catdict 2 index known { pop } { /undefined .reserr } ifelse } bind def
/findresource {
  /findresource cvx .rescheck
  .catdict 1 index get dup /FindProc known { exch pop /FindProc get exec } {
    /Instances get 2 index .reskey 2 copy known
    { get 3 1 roll pop pop } { pop pop /findresource cvx /undefinedresource .reserr } ifelse
  } ifelse } bind def
/defineresource {
  /defineresource cvx .rescheck
  2 index type /nulltype eq { /defineresource cvx /typecheck .reserr } if
  .catdict exch get dup /DefineProc known { /DefineProc get exec }
  { /Instances get 3 1 roll exch .reskey exch dup 4 1 roll put } ifelse } bind def
/undefineresource {
  /undefineresource cvx .rescheck
  .catdict exch get dup /UndefineProc known { /UndefineProc get exec }
  { /Instances get exch .reskey undef } ifelse } bind def
/resourcestatus {
  /resourcestatus cvx .rescheck
  .catdict exch get dup /StatusProc known { /StatusProc get exec }
  { /Instances get exch .reskey known { 0 -1 true } { false } ifelse } ifelse } bind def
/resourceforall { % template proc scratch category
  /resourceforall cvx .rescheck
  .catdict exch get dup /ForAllProc known { /ForAllProc get exec } { /Instances get } ifelse
  [ exch { pop } forall ]
  [ 2 index /cvs load /dup load 7 index /.stringmatch load 8 index {pop} /ifelse load ] cvx
  5 2 roll pop pop pop forall } bind def
/findencoding { /Encoding findresource } bind def
/filenameforall { % template proc scratch
  1 index xcheck not { /filenameforall cvx /typecheck .reserr } if
  3 -1 roll .filenames [ 2 index /copy load 5 index /exec load ] cvx 4 2 roll pop pop forall } bind def
end
)";

// The current* operators return a fresh copy sized to the stored dictionary, so changing the
// result leaves the stored parameters alone. .setparams typechecks the given dictionary and copies
// over only the keys already present; unknown keys are dropped silently. defineuserobject accepts
// indexes 0 to 65535 and, when the index is past the end, grows UserObjects to the larger of twice
// its length and index plus 1, capped at 65536, with the old entries copied to the front: a length
// of 16 with index 40 gives max(32, 41) = 41 elements.
constexpr std::string_view kParameters = R"(systemdict begin
/.userparams << /MaxDictStack 1000 /MaxExecStack 10000 /MaxOpStack 100000 /MaxFontItem 12500
  /MinFontCompress 1000 /MaxFormItem 100000 /MaxPatternItem 20000 /MaxScreenItem 48000
  /MaxUPathItem 5000 /VMReclaim 0 /VMThreshold 100000 /JobName () /AccurateScreens false
  /HalftoneMode 0 /IdiomRecognition false /MaxLocalVM 0 /MaxSuperScreen 1016 >> def
/.systemparams << /ByteOrder false /RealFormat (IEEE) /BuildTime 0 /Revision 1
  /MaxFontCache 1000000 /CurFontCache 0 /MaxOutlineCache 65000 /CurOutlineCache 0
  /MaxUPathCache 300000 /CurUPathCache 0 /MaxFormCache 100000 /CurFormCache 0
  /MaxPatternCache 100000 /CurPatternCache 0 /MaxScreenStorage 84000 /CurScreenStorage 0
  /MaxDisplayList 2000000 /CurDisplayList 0 /MaxImageBuffer 524288 /FactoryDefaults false
  /PageCount 0 /MaxGlobalVM 0 >> def
/.setparams { % dict params command -> ; keys the interpreter has take the new value
  2 index type /dicttype ne { /typecheck .reserr } if pop
  exch { 2 index 2 index known { 2 index 3 1 roll put } { pop pop } ifelse } forall pop } bind def
/currentuserparams { .userparams dup length dict copy } bind def
/setuserparams { .userparams /setuserparams cvx .setparams } bind def
/currentsystemparams { .systemparams dup length dict copy } bind def
/setsystemparams { .systemparams /setsystemparams cvx .setparams } bind def
/defineuserobject { % index any
  1 index type /integertype ne { /defineuserobject cvx /typecheck .reserr } if
  1 index 0 lt 2 index 65535 gt or { /defineuserobject cvx /rangecheck .reserr } if
  userdict /UserObjects known not { userdict /UserObjects 16 array put } if
  userdict /UserObjects get length 2 index le {
    userdict /UserObjects get dup length 2 mul 3 index 1 add 2 copy lt { exch } if pop
    dup 65536 gt { pop 65536 } if array dup 0 4 -1 roll putinterval userdict /UserObjects 3 -1 roll put } if
  userdict /UserObjects get 3 1 roll put } bind def
/execuserobject { userdict /UserObjects get exch get exec } bind def
/undefineuserobject { userdict /UserObjects get exch null put } bind def
end
)";

}  // namespace

// The order matters: the parameter text calls .reserr, which the resource text defines, so
// resources must run first. Each text goes through runPrologueText, so a failure is reported with
// its own message and the next text still runs on a cleared operand stack and error.
void runLevel2Prologue(core::Interp& ip) {
  // Defines the resource categories in .catdict with their instance dictionaries and the resource
  // operators. A category missing from .catdict raises undefined through .rescheck. Keys pass
  // through .reskey, which turns string keys into names, so (Times) and /Times find the same
  // instance. Font resources are served from findfont, definefont and FontDirectory rather than
  // from Instances.
  runPrologueText(ip, kResources, "Error during resource initialization\n");
  runPrologueText(ip, kParameters, "Error during parameter initialization\n");
  // The CID font text comes from the fonts subsystem and runs last, under its own failure message.
  runPrologueText(ip, fonts::cidPrologueText(), "Error during CID font initialization\n");
}

}  // namespace job
