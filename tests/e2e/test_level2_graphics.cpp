// The graphics operators of language level 2 through the real program run
// with --language-level 2: the gray each colour becomes, images of every
// kind against the same picture as an 8-bit gray image, the page device,
// the rectangle, user path and insideness operators, and bad input that
// must end in its named error with the next job printing. At level 1 none
// of them exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/page_pixels.h"
#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::PsCase;

// Given to every level-2 run here. Runs that also need --out or --resolution spell the same pair
// out again in their own argument list.
const std::vector<std::string> kLevel2 = {"--language-level", "2"};

// Keeps only the run's standard output. The page summary on standard error is dropped, so tests
// that count pages or look for "1 page" call runQvox or runQvoxJobs directly.
std::string ps2(const std::string& input) { return qvtest::runQvox(input, kLevel2).out; }

// Prints the error name, or "no error", for a body run at level 2, so each case compares one line
// ending in a newline.
std::string caught2(const std::string& body) {
  // The body runs inside a procedure under stopped, so a failure sets $error and stops only that
  // procedure. The error name is then printed with =, for example "undefined" for "/NoSuchSpace
  // setcolorspace". This ps2 does not prepend kMkd, so callers add it when their body uses mkd.
  return ps2("{ " + body + " } stopped { $error /errorname get = } { (no error) = } ifelse");
}

// A dictionary from the pairs between a mark, without << >>.
const std::string kMkd = "/mkd { counttomark 2 idiv dup dict begin { def } repeat pop currentdict end } def ";

// The page bitmap at the end of a level-2 job.
qvtest::Page render2(const std::string& input) { return qvtest::renderPage(kMkd + input, nullptr, kLevel2); }

// Pages a run printed, from its summary on standard error.
int pagesOf(const qvtest::RunResult& r) {
  // Holds the capture of the page count from the run's standard error.
  std::smatch m;
  // Takes the first number followed by " page" or " pages"; for example "3 pages" gives 3 and "1
  // page" gives 1.
  if (std::regex_search(r.err, m, std::regex("(\\d+) pages?"))) return std::stoi(m[1]);
  // With no such text on standard error the count reads as zero, the same as a run that printed
  // nothing.
  return 0;
}

// qvtest::ps gets no kLevel2 arguments, so this loop checks the interpreter's level-1
// dictionaries.
TEST(Level2Graphics, NothingOfItAtLevel1) {
  // Each name is looked up with where. The streamed message names the operator that was
  // unexpectedly found.
  for (const char* name : {"setcolorspace", "setcmykcolor", "colorimage", "setpagedevice", "currentpagedevice",
                           "rectfill", "rectclip", "sethalftone", "ufill", "infill", "arct", "setoverprint"})
    EXPECT_EQ(qvtest::ps(std::string("/") + name + " where { pop (defined) } { (absent) } ifelse ="), "absent\n")
        << name;
  // The same lookup under kLevel2 reports the operator as defined, which ties the difference to
  // the --language-level flag.
  EXPECT_EQ(ps2("/setcolorspace where { pop (defined) } { (absent) } ifelse ="), "defined\n");
}

// The gray each colour becomes (the rule of graphics/colour_space.h).
TEST(Level2Graphics, GrayOfEachColourSpace) {
  // Every expected gray is a multiple of 1/255. For example, 0.501961 is 128/255 and 0.74902 is
  // 191/255. Indexed, Separation, DeviceN, ICCBased and Pattern spaces reach their gray through
  // their base or alternate space. The Pattern case passes an uncoloured pattern dictionary after
  // the gray component.
  const PsCase cases[] = {
      {"/DeviceGray setcolorspace 0.5 setcolor", "0.501961"},
      {"/DeviceRGB setcolorspace 1 0 0 setcolor", "0.301961"},
      {"/DeviceRGB setcolorspace 0 0 1 setcolor", "0.109804"},
      {"/DeviceCMYK setcolorspace 0 0 0 1 setcolor", "0.0"},
      {"/DeviceCMYK setcolorspace 0.5 0 0 0 setcolor", "0.85098"},
      {"0 0 0 0.25 setcmykcolor", "0.74902"},
      {"[/Indexed /DeviceRGB 1 <ff0000 00ff00>] setcolorspace 1 setcolor", "0.588235"},
      {"[/Indexed /DeviceGray 2 {0.5 mul}] setcolorspace 1 setcolor", "0.501961"},
      {"[/Separation /Spot /DeviceCMYK {0 0 0}] setcolorspace 0.5 setcolor", "0.85098"},
      {"[/Separation /All /DeviceGray {}] setcolorspace 0.25 setcolor", "0.74902"},
      {"[/DeviceN [/A /B] /DeviceGray {add 2 div 1 exch sub}] setcolorspace 0.2 0.6 setcolor", "0.6"},
      {"[/ICCBased mark /N 3 mkd] setcolorspace 0 0 1 setcolor", "0.109804"},
      {"[/ICCBased mark /N 1 /Alternate /DeviceGray mkd] setcolorspace 0.25 setcolor", "0.25098"},
      // CIE: the luminance Y, encoded as sRGB encodes a linear value.
      {"[/CIEBasedA mark /WhitePoint [0.9505 1 1.089] mkd] setcolorspace 1 setcolor", "1.0"},
      {"[/CIEBasedA mark /WhitePoint [0.9505 1 1.089] mkd] setcolorspace 0.5 setcolor", "0.737255"},
      {"[/CIEBasedA mark /WhitePoint [0.9505 1 1.089] /DecodeA {dup mul} mkd] setcolorspace 0.5 setcolor", "0.537255"},
      {"[/CIEBasedABC mark /WhitePoint [0.9505 1 1.089] /MatrixLMN [0 0.2 0 0 0.7 0 0 0.1 0] mkd] setcolorspace "
       "1 1 1 setcolor",
       "1.0"},
      {"[/CIEBasedDEF mark /WhitePoint [0.9505 1 1.089] /Table [2 2 2 [<000000ffffff000000ffffff> "
       "<000000ffffff000000ffffff>]] /MatrixLMN [0 1 0 0 0 0 0 0 0] mkd] setcolorspace 1 1 1 setcolor",
       "1.0"},
      {"[/Pattern /DeviceGray] setcolorspace mark /PatternType 1 /PaintType 2 mkd 0.25 exch setcolor", "0.25098"},
      // The Level 1 operators set the device spaces.
      {"0.5 setgray currentcolorspace 0 get", "DeviceGray"},
      {"1 0 0 setrgbcolor currentcolorspace 0 get", "DeviceRGB"},
  };
  // Each case is prefixed with kMkd so the dictionary-building cases can call mkd.
  for (const auto& c : cases) {
    // A plain substring search picks the printer. The two level-1 cases end with a colour-space
    // name on the stack, which = prints as it stands. All other cases print currentgray.
    const std::string shown = c.input.find("currentcolorspace") != std::string::npos ? " =" : " currentgray =";
    // = ends its output with a newline, so the expected text gets one appended.
    EXPECT_EQ(ps2(kMkd + c.input + shown), c.expected + "\n") << c.input;
  }
}

// Reads the current colour back in each of its forms: as components, as CMYK or RGB, and as the
// colour space array. It also reads back the overprint, stroke adjust, black generation,
// undercolour removal and transfer settings.
TEST(Level2Graphics, CurrentForms) {
  // pstack prints the top of the stack first, so currentcmykcolor after "0.2 0.4 0.6 0.1
  // setcmykcolor" shows k, y, m, c. The result is 0.101961, 0.6, 0.4, 0.2. == prints arrays and
  // procedures with no spaces between elements. The last case checks that grestore puts back the
  // colour space that was in force at gsave.
  const PsCase cases[] = {
      {"/DeviceRGB setcolorspace currentcolor pstack", "0.0\n0.0\n0.0\n"},
      {"/DeviceCMYK setcolorspace currentcolor pstack", "1.0\n0.0\n0.0\n0.0\n"},
      {"[/Separation /S /DeviceGray {}] setcolorspace currentcolor =", "1.0\n"},
      {"0.2 0.4 0.6 0.1 setcmykcolor currentcmykcolor pstack", "0.101961\n0.6\n0.4\n0.2\n"},
      {"1 0 0 setrgbcolor currentcmykcolor pstack", "0.0\n1.0\n1.0\n0.0\n"},
      {"0 0 1 0 setcmykcolor currentrgbcolor pstack", "0.0\n1.0\n1.0\n"},
      {"/DeviceRGB setcolorspace 0 1 0 setcolor currentcolorspace ==", "[/DeviceRGB]\n"},
      {"true setoverprint currentoverprint = true setstrokeadjust currentstrokeadjust =", "true\ntrue\n"},
      {"{0.5 mul} setblackgeneration currentblackgeneration == {} setundercolorremoval currentundercolorremoval ==",
       "{0.5mul}\n{}\n"},
      {"{} {} {} {1 exch sub} setcolortransfer currentcolortransfer 4 { == } repeat currenttransfer ==",
       "{1exchsub}\n{}\n{}\n{}\n{1exchsub}\n"},
      {"gsave [/Indexed /DeviceGray 1 <00ff>] setcolorspace grestore currentcolorspace ==", "[/DeviceGray]\n"},
  };
  // Each expected string already holds every line the case prints, so nothing is appended.
  for (const auto& c : cases) EXPECT_EQ(ps2(kMkd + c.input), c.expected) << c.input;
}

// Each bad colour input must end in its named error. A failed setcolorspace must leave the colour
// unchanged, and a later job in the same run must still print.
TEST(Level2Graphics, BadColourInputEndsInItsError) {
  // For example, hival 3 over DeviceRGB needs (3 + 1) × 3 = 12 lookup bytes, but <ff0000> holds
  // only 3. The Separation cases fail when the tint transform leaves too few, too many or wrongly
  // typed results.
  const PsCase cases[] = {
      {"[/Indexed /DeviceRGB 3 <ff0000>] setcolorspace", "rangecheck"},  // lookup shorter than hival
      {"[/Indexed /DeviceRGB 4096 <>] setcolorspace", "rangecheck"},
      {"[/Separation /S /DeviceGray {pop}] setcolorspace 1 setcolor", "stackunderflow"},  // leaves nothing
      {"[/Separation /S /DeviceGray {dup dup}] setcolorspace 1 setcolor", "rangecheck"},  // leaves too much
      {"[/Separation /S /DeviceGray {pop (x)}] setcolorspace", "typecheck"},
      {"[/DeviceN [] /DeviceGray {}] setcolorspace", "rangecheck"},
      {"/NoSuchSpace setcolorspace", "undefined"},
      {"[/Indexed /Pattern 1 <0000>] setcolorspace", "rangecheck"},
      {"[/ICCBased mark /N 2 mkd] setcolorspace", "rangecheck"},
      {"[/CIEBasedA mark mkd] setcolorspace", "rangecheck"},
      {"/DeviceRGB setcolorspace 1 0 setcolor", "stackunderflow"},
      {"/DeviceRGB setcolorspace 1 0 (x) setcolor", "typecheck"},
      {"[/Separation /S /DeviceGray {{} loop}] setcolorspace 0.5 setcolor", "no error"},
  };
  // Runs every case except the looping one, each inside stopped.
  for (const auto& c : cases) {
    if (c.expected == "no error") continue;  // a looping tint transform is bounded by the job limits below
    // kMkd goes inside the stopped body so mkd is defined before the case uses it.
    EXPECT_EQ(caught2(kMkd + c.input), c.expected + "\n") << c.input;
  }
  // A failed colour leaves the colour as it was; the next job prints.
  EXPECT_EQ(ps2("0.5 setgray { [/Separation /S /DeviceGray {pop}] setcolorspace } stopped pop currentgray ="),
            "0.501961\n");
  // Two jobs in one run. The first fails in setcolorspace; the second paints a red square and
  // shows its page. Output goes to a fixed directory under /tmp, with --overwrite given alongside
  // it.
  const qvtest::RunResult r =
      qvtest::runQvoxJobs({"[/Indexed /DeviceRGB 3 <ff0000>] setcolorspace",
                           "/DeviceRGB setcolorspace 1 0 0 setcolor 0 0 10 10 rectfill showpage"},
                          {}, {"--language-level", "2", "--out", "/tmp/qvtest-l2-next", "--overwrite"});
  // The failed job's report on standard output has the form "[errorname]operator]".
  EXPECT_NE(r.out.find("[rangecheck]setcolorspace]"), std::string::npos) << r.out;
  // The summary must count the second job's page, so the failure did not end the whole run.
  EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;
  // A tint transform that never returns is stopped by the job timer.
  const qvtest::RunResult loop = qvtest::runQvox(
      "statusdict begin 1 setjobtimeout end [/Separation /S /DeviceGray {{} loop}] setcolorspace", kLevel2);
  // No setcolor follows setcolorspace here, so the loop must start when the space is set. The job
  // timer's end is reported as "[timeout]" on standard output.
  EXPECT_NE(loop.out.find("[timeout]"), std::string::npos) << loop.out;
}

// The same 4 × 2 picture of gray levels, as each kind of image, paints the
// page exactly as the 8-bit gray image does.
TEST(Level2Graphics, EveryImageKindPaintsAsTheGrayImage) {
  // Maps the unit square of the image onto a 400 × 200 area at (100, 100). Each image below uses
  // the matrix [4 0 0 2 0 0], so its 4 × 2 samples fill that square.
  const std::string place = "100 100 translate 400 200 scale ";
  // The reference image has one byte per sample: the rows are 00 33 66 99 and cc ff 44 88.
  const std::string gray8 = "4 2 8 [4 0 0 2 0 0] {<00336699 ccff4488>} image";
  // The reference page that every other image kind must match pixel for pixel.
  const qvtest::Page reference = render2(place + gray8);
  // Fails at once on a blank reference, which a blank image of another kind would otherwise match.
  ASSERT_GT(reference.count(), 0);
  // Each kind encodes the same grays. 4-bit 0x3 is 3/15, the same as 0x33/255. 16-bit 0x3333 is
  // 0x33 × 257. 12-bit 0x333 / 4095 is 0.2, which is 51/255. CMYK sets only K, to 255 minus the
  // gray, so ff stands for 00. Decode [1 0] and the Separation's "1 exch sub" both invert the
  // stored 255-minus-gray bytes. The Indexed image's Decode [0 255] makes each byte an index into
  // the same gray table.
  const PsCase kinds[] = {
      {"4 bits", "4 2 4 [4 0 0 2 0 0] {<0369 cf48>} image"},
      {"RGB colorimage",
       "4 2 8 [4 0 0 2 0 0] {<000000333333666666999999 ccccccffffff444444888888>} false 3 colorimage"},
      {"RGB from three sources",
       "4 2 8 [4 0 0 2 0 0] {<00336699 ccff4488>} {<00336699 ccff4488>} "
       "{<00336699 ccff4488>} true 3 colorimage"},
      {"CMYK colorimage",
       "4 2 8 [4 0 0 2 0 0] {<000000ff000000cc0000009900000066 0000003300000000000000bb00000077>} false 4 colorimage"},
      {"gray dictionary, Decode [1 0]",
       "/DeviceGray setcolorspace mark /ImageType 1 /Width 4 /Height 2 "
       "/BitsPerComponent 8 /Decode [1 0] /ImageMatrix [4 0 0 2 0 0] "
       "/DataSource <ffcc9966 3300bb77> mkd image"},
      {"16 bits",
       "/DeviceGray setcolorspace mark /ImageType 1 /Width 4 /Height 2 /BitsPerComponent 16 "
       "/Decode [0 1] /ImageMatrix [4 0 0 2 0 0] /DataSource <0000333366669999 ccccffff44448888> mkd image"},
      {"12 bits",
       "/DeviceGray setcolorspace mark /ImageType 1 /Width 4 /Height 2 /BitsPerComponent 12 "
       "/Decode [0 1] /ImageMatrix [4 0 0 2 0 0] /DataSource <000333666999 cccfff444888> mkd image"},
      {"Indexed",
       "[/Indexed /DeviceGray 7 <00336699ccff4488>] setcolorspace mark /ImageType 1 /Width 4 /Height 2 "
       "/BitsPerComponent 8 /Decode [0 255] /ImageMatrix [4 0 0 2 0 0] /DataSource <00010203 04050607> mkd image"},
      {"Separation",
       "[/Separation /Ink /DeviceGray {1 exch sub}] setcolorspace mark /ImageType 1 /Width 4 /Height 2 "
       "/BitsPerComponent 8 /Decode [0 1] /ImageMatrix [4 0 0 2 0 0] /DataSource <ffcc9966 3300bb77> "
       "mkd image"},
      {"RGB dictionary, several sources",
       "/DeviceRGB setcolorspace mark /ImageType 1 /Width 4 /Height 2 "
       "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [4 0 0 2 0 0] "
       "/MultipleDataSources true /DataSource [<00336699 ccff4488> "
       "<00336699 ccff4488> <00336699 ccff4488>] /Interpolate true mkd image"},
  };
  // Renders each image kind at the same placement as the reference.
  for (const auto& k : kinds) {
    const qvtest::Page page = render2(place + k.expected);
    // Size must match before the byte-for-byte vector comparison means anything.
    ASSERT_EQ(page.pixels.size(), reference.pixels.size()) << k.input;
    // On a mismatch, the message shows the black-pixel counts of both pages.
    EXPECT_TRUE(page.pixels == reference.pixels)
        << k.input << ": " << page.count() << " black, not " << reference.count();
  }
  // imagemask with a dictionary: Decode [1 0] paints the 1 bits.
  const qvtest::Page mask = render2(place +
                                    "mark /ImageType 1 /Width 4 /Height 2 /Decode [1 0] "
                                    "/ImageMatrix [4 0 0 2 0 0] /DataSource <a0 50> mkd imagemask");
  // The level-1 form with polarity true. a0 and 50 give the rows 1010 and 0101 (4 bits of each
  // byte are used), a checkerboard of painted samples.
  const qvtest::Page maskL1 = render2(place + "4 2 true [4 0 0 2 0 0] {<a050>} imagemask");
  // A nonzero count keeps two blank pages from passing as equal.
  EXPECT_GT(mask.count(), 0);
  EXPECT_TRUE(mask.pixels == maskL1.pixels);
}

// Each image with a malformed dictionary or operand must end in its named error.
TEST(Level2Graphics, BadImageInputEndsInItsError) {
  // A 2 × 1 dictionary body without BitsPerComponent or Decode. Each case adds or omits these: a
  // missing BitsPerComponent, 7 bits, or a four-number Decode for one gray component all end in
  // rangecheck.
  const std::string dict = "/ImageType 1 /Width 2 /Height 1 /ImageMatrix [2 0 0 1 0 0] /DataSource <ff00> ";
  // The colorimage cases use 2 components, 7 bits, a 5 where the multiple-sources boolean belongs,
  // and a data procedure that returns an integer, not a string.
  const PsCase cases[] = {
      {"mark " + dict + "/BitsPerComponent 7 /Decode [0 1] mkd image", "rangecheck"},
      {"mark " + dict + "/BitsPerComponent 8 /Decode [0 1 0 1] mkd image", "rangecheck"},
      {"mark " + dict + "/Decode [0 1] mkd image", "rangecheck"},
      {"mark /ImageType 2 mkd image", "rangecheck"},
      {"mark " + dict + "/BitsPerComponent 2 /Decode [1 0] mkd imagemask", "rangecheck"},
      {"2 1 8 [2 0 0 1 0 0] {<ff>} false 2 colorimage", "rangecheck"},
      {"2 1 7 [2 0 0 1 0 0] {<ff>} false 3 colorimage", "rangecheck"},
      {"2 1 8 [2 0 0 1 0 0] {<ff>} 5 false 3 colorimage", "typecheck"},
      {"2 1 8 [2 0 0 1 0 0] {<ffffff>} {(x) 0 get} {<ff>} true 3 colorimage", "typecheck"},
  };
  // kMkd is placed inside the stopped body, ahead of each case.
  for (const auto& c : cases) EXPECT_EQ(caught2(kMkd + c.input), c.expected + "\n") << c.input;
}

// Sets page-device keys with setpagedevice and reads them back from currentpagedevice.
TEST(Level2Graphics, PageDeviceKeys) {
  // == prints [612 792] as "[612792]". A request of 600 × 800 becomes 595 × 842, and 5000 × 5000
  // gives a size set by the policy value (1 or 3). The default NumCopies is null. BeginPage
  // receives 0 at setpagedevice, then 1 and 2 at the two showpages. EndPage prints the page count,
  // then the reason: 1 after copypage, 0 after showpage. A setpagedevice inside gsave is undone by
  // grestore.
  const PsCase cases[] = {
      {"currentpagedevice /PageSize get ==", "[612792]\n"},
      {"a4 currentpagedevice /PageSize get ==", "[595842]\n"},
      {"mark /PageSize [595 842] mkd setpagedevice currentpagedevice /PageSize get ==", "[595842]\n"},
      {"mark /PageSize [792 612] mkd setpagedevice currentpagedevice /PageSize get ==", "[792612]\n"},
      // The nearest size that holds the request.
      {"mark /PageSize [600 800] mkd setpagedevice currentpagedevice /PageSize get ==", "[595842]\n"},
      // No size holds it: the policy decides.
      {"mark /PageSize [5000 5000] /Policies mark /PageSize 1 mkd mkd setpagedevice "
       "currentpagedevice /PageSize get ==",
       "[612792]\n"},
      {"mark /PageSize [5000 5000] /Policies mark /PageSize 3 mkd mkd setpagedevice "
       "currentpagedevice /PageSize get ==",
       "[11911684]\n"},
      {"currentpagedevice /HWResolution get ==", "[300.0300.0]\n"},
      {"mark /NumCopies 3 /Duplex true /Tumble true /ManualFeed true /Orientation 1 /Margins [1 2] "
       "/ImagingBBox [0 0 100 100] mkd setpagedevice currentpagedevice dup /NumCopies get = dup /Duplex get = "
       "dup /Tumble get = dup /ManualFeed get = dup /Orientation get = dup /Margins get == /ImagingBBox get ==",
       "3\ntrue\ntrue\ntrue\n1\n[12]\n[00100100]\n"},
      {"currentpagedevice dup /NumCopies get == /Policies get /PageSize get =", "-null-\n0\n"},
      {"mark /Install {(install) =} /BeginPage {(begin ) print =} mkd setpagedevice showpage showpage",
       "install\nbegin 0\nbegin 1\nbegin 2\n"},
      {"mark /EndPage {(end ) print exch 3 string cvs print ( ) print = true} mkd setpagedevice copypage showpage",
       "end 0 1\nend 0 0\n"},
      {"gsave mark /NumCopies 2 mkd setpagedevice grestore currentpagedevice /NumCopies get ==", "-null-\n"},
  };
  // Each expected string holds all of the lines its case prints.
  for (const auto& c : cases) EXPECT_EQ(ps2(kMkd + c.input), c.expected) << c.input;
  // The resolution of the command line stays whatever a job asks for.
  EXPECT_EQ(qvtest::runQvox(kMkd + "mark /HWResolution [300 300] mkd setpagedevice "
                                   "currentpagedevice /HWResolution get ==",
                            {"--language-level", "2", "--resolution", "600"})
                .out,
            "[600.0600.0]\n");
}

// The page count in the run summary must follow EndPage's answer, NumCopies, #copies and copypage.
TEST(Level2Graphics, EndPageAndCopiesDecideThePagesPrinted) {
  // Each case pairs a job with the page count its summary must report.
  struct Case {
    std::string job;
    int pages;
  } cases[] = {
      {"0 0 10 10 rectfill showpage", 1},
      {"mark /EndPage {pop pop false} mkd setpagedevice 0 0 10 10 rectfill showpage", 0},
      {"mark /EndPage {0 eq exch 2 mod 1 eq and} mkd setpagedevice showpage showpage showpage", 1},
      {"mark /NumCopies 3 mkd setpagedevice 0 0 10 10 rectfill showpage", 3},
      {"/#copies 2 def 0 0 10 10 rectfill showpage", 2},
      {"mark /NumCopies 1 mkd setpagedevice /#copies 4 def showpage", 1},
      {"0 0 10 10 rectfill copypage showpage", 2},
  };
  // In the third case EndPage gets the count and the reason; "0 eq exch 2 mod 1 eq and" answers
  // true only for a showpage with an odd count. Of counts 0, 1 and 2, only count 1 prints, so 1
  // page. An explicit NumCopies 1 wins over "#copies 4".
  for (const auto& c : cases) {
    // mkdtemp replaces the six X's in place, so the array must be writable.
    char dir[] = "/tmp/qvtest-pages-XXXXXX";
    // Each case writes into a new directory of its own. A null return from mkdtemp means no
    // directory was made, and the case stops.
    ASSERT_TRUE(mkdtemp(dir));
    // runQvox is called directly because pagesOf reads standard error, which ps2 drops.
    const qvtest::RunResult r = qvtest::runQvox(kMkd + c.job, {"--language-level", "2", "--out", dir});
    // Standard error is shown on failure, so the summary that was parsed can be seen.
    EXPECT_EQ(pagesOf(r), c.pages) << c.job << "\n" << r.err;
  }
}

// Each bad page-device value must end in its named error.
TEST(Level2Graphics, BadPageDeviceInputEndsInItsError) {
  // Sizes that no medium holds end in configurationerror: 0 × 0, 1e30, or policy 0. A negative or
  // one-number size ends in rangecheck. An EndPage that returns an integer ends in typecheck; one
  // that returns nothing ends in stackunderflow.
  const PsCase cases[] = {
      {"mark /PageSize [0 0] mkd setpagedevice", "configurationerror"},
      {"mark /PageSize [1e30 1e30] mkd setpagedevice", "configurationerror"},
      {"mark /PageSize [-612 792] mkd setpagedevice", "rangecheck"},
      {"mark /PageSize [5000 5000] /Policies mark /PageSize 0 mkd mkd setpagedevice", "configurationerror"},
      {"mark /PageSize [612] mkd setpagedevice", "rangecheck"},
      {"mark /PageSize (x) mkd setpagedevice", "typecheck"},
      {"mark /NumCopies -1 mkd setpagedevice", "rangecheck"},
      {"mark /HWResolution [0 0] mkd setpagedevice", "rangecheck"},
      {"mark /EndPage 5 mkd setpagedevice", "typecheck"},
      {"mark /EndPage {pop pop 1} mkd setpagedevice showpage", "typecheck"},
      {"mark /EndPage {pop pop} mkd setpagedevice showpage", "stackunderflow"},
  };
  // The errors from EndPage come only at showpage, inside the stopped body.
  for (const auto& c : cases) EXPECT_EQ(caught2(kMkd + c.input), c.expected + "\n") << c.input;
  // An EndPage that loops ends with the job timer; the next job prints.
  const qvtest::RunResult r = qvtest::runQvoxJobs(
      {kMkd + "statusdict begin 1 setjobtimeout end mark /EndPage {{} loop} mkd setpagedevice showpage",
       "0 0 10 10 rectfill showpage"},
      {}, {"--language-level", "2", "--out", "/tmp/qvtest-l2-endpage", "--overwrite"});
  // The looping EndPage runs at the first job's showpage and ends with the one-second job timeout.
  EXPECT_NE(r.out.find("[timeout]"), std::string::npos) << r.out;
  // Only the second job's page is counted, so the looping job printed nothing.
  EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;
}

// Each level-2 shorthand must paint exactly the pixels of the same path built with level-1
// operators.
TEST(Level2Graphics, RectanglesAndUserPathsPaintAsTheirPaths) {
  // The hand-built rectangle runs from (100, 100) to (300, 150), which is what "100 100 200 50"
  // describes.
  const std::string byHand = "newpath 100 100 moveto 200 0 rlineto 0 50 rlineto -200 0 rlineto closepath ";
  // Pairs the level-2 source with its level-1 equivalent.
  const struct {
    std::string level2, byHand;
  } cases[] = {
      {"100 100 200 50 rectfill", byHand + "fill"},
      {"[100 100 200 50] rectfill", byHand + "fill"},
      {"4 setlinewidth 100 100 200 50 rectstroke", "4 setlinewidth " + byHand + "stroke"},
      {"4 setlinewidth 100 100 200 50 [2 0 0 1 0 0] rectstroke",
       "4 setlinewidth " + byHand + "gsave [2 0 0 1 0 0] concat stroke grestore"},
      {"100 100 200 50 rectclip 0 0 612 792 rectfill", byHand + "fill"},
      {"{100 100 300 150 setbbox 100 100 moveto 300 100 lineto 300 150 lineto 100 150 lineto closepath} ufill",
       byHand + "fill"},
      {"newpath 100 100 moveto 300 100 300 300 40 arct 300 300 lineto stroke",
       "newpath 100 100 moveto 300 100 300 300 40 arcto pop pop pop pop 300 300 lineto stroke"},
  };
  // The rectstroke case with a matrix compares against concat inside gsave: the path is built
  // first, then only the pen is transformed. The rectclip case paints only the clipped rectangle.
  for (const auto& c : cases) {
    // Both sources are rendered separately at level 2, so they share the same page setup.
    const qvtest::Page a = render2(c.level2), b = render2(c.byHand);
    // A nonzero count keeps two blank pages from passing as equal.
    EXPECT_GT(a.count(), 0) << c.level2;
    // On a mismatch, the message shows the black-pixel counts of both pages.
    EXPECT_TRUE(a.pixels == b.pixels) << c.level2 << ": " << a.count() << " black, not " << b.count();
  }
  // rectfill leaves the current path alone.
  EXPECT_EQ(ps2("newpath 5 5 moveto 0 0 10 10 rectfill currentpoint round = round ="), "5.0\n5.0\n");
}

// Tests whether a point lies inside the fill or stroke of a path or user path.
TEST(Level2Graphics, InsidenessTests) {
  // The triangle lies below the diagonal y = x. So (90, 10) is inside and (10, 90) is outside.
  // (50, 50) lies on the closing edge, so instroke is true there, while (30, 10) is inside but
  // away from every edge.
  const std::string triangle = "newpath 0 0 moveto 100 0 lineto 100 100 lineto closepath ";
  // The square user path runs from 0 to 10 on both axes. (0, 5) lies on its left edge, where
  // inustroke is true, and its centre (5, 5) is not on the stroke.
  const std::string square = "{0 0 10 10 setbbox 0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath} ";
  // In the second-to-last case, a second user path from 8 to 12 acts as the aperture and overlaps
  // the square. In the last case, upath false returns 11 elements: setbbox takes 4 numbers and a
  // name, moveto takes 3, lineto takes 3. So index 10 is lineto.
  const PsCase cases[] = {
      {triangle + "90 10 infill", "true"},
      {triangle + "10 90 infill", "false"},
      {triangle + "90 10 ineofill", "true"},
      {triangle + "50 50 instroke", "true"},
      {triangle + "30 10 instroke", "false"},
      {"5 5 " + square + "inufill", "true"},
      {"15 5 " + square + "inufill", "false"},
      {"5 5 " + square + "inueofill", "true"},
      {"0 5 " + square + "inustroke", "true"},
      {"5 5 " + square + "inustroke", "false"},
      {square + "{8 8 12 12 setbbox 8 8 moveto 12 8 lineto 12 12 lineto closepath} exch inufill", "true"},
      {"newpath 5 5 moveto 6 6 lineto false upath dup length = 10 get", "11\nlineto"},
  };
  // The appended " =" prints the last result; the upath case also prints its length itself.
  for (const auto& c : cases) EXPECT_EQ(ps2(c.input + " ="), c.expected + "\n") << c.input;
}

// Sets halftones and reads them back through currenthalftone and currentscreen.
TEST(Level2Graphics, Halftones) {
  // currentscreen leaves the frequency, the angle and the procedure. So "pop exch = =" prints the
  // frequency, then the angle. A type-5 halftone's Default type-1 halftone supplies
  // currentscreen's frequency, 75. With no sethalftone, the halftone is type 1 at frequency 60.
  const PsCase cases[] = {
      {"mark /HalftoneType 1 /Frequency 50 /Angle 0 /SpotFunction {pop} mkd sethalftone "
       "currentscreen pop exch = =",
       "50.0\n0.0\n"},
      {"mark /HalftoneType 5 /Default mark /HalftoneType 1 /Frequency 75 /Angle 45 /SpotFunction {pop} mkd mkd "
       "sethalftone currenthalftone /HalftoneType get = currentscreen pop pop =",
       "5\n75.0\n"},
      {"mark /HalftoneType 3 /Width 2 /Height 2 /Thresholds <00406080> mkd sethalftone "
       "currenthalftone /HalftoneType get =",
       "3\n"},
      {"currenthalftone dup /HalftoneType get = /Frequency get =", "1\n60.0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps2(kMkd + c.input), c.expected) << c.input;
  // An unknown halftone type ends in rangecheck.
  EXPECT_EQ(caught2(kMkd + "mark /HalftoneType 9 mkd sethalftone"), "rangecheck\n");
  // A type-1 halftone with no Angle and no SpotFunction ends in typecheck, not undefined.
  EXPECT_EQ(caught2(kMkd + "mark /HalftoneType 1 /Frequency 50 mkd sethalftone"), "typecheck\n");
}

}  // namespace

namespace {

// An axial shading from black to white across a 240-point box: the ink of
// each tenth follows the gray of its middle (within the halftone's levels);
// the box's outside stays white. A radial one is darkest at its centre.
TEST(Level2Graphics, ShadingsPaintTheirGrays) {
  // The identity matrix makes user units equal device pixels, so the pixel counts below use the
  // shading's coordinates. The ramp runs from black at x = 0 to white at x = 240 and is clipped to
  // 240 × 100.
  const std::string axial =
      "[1 0 0 1 0 0] setmatrix mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 240 0] "
      "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd mkd "
      "0 0 240 100 rectclip shfill";
  // Renders the axial shading once; the checks below count black pixels in parts of it.
  const qvtest::Page page = render2(axial);
  // Checks the ink in each of the ten 24-pixel-wide slices of the ramp.
  for (int tenth = 0; tenth < 10; ++tenth) {
    // Each tenth is counted over rows 0 to 96, which is 2304 pixels.
    const int x0 = tenth * 24, black = page.count(x0, 0, x0 + 24, 96);
    // The middle of tenth t is at (t + 0.5)/10 of the ramp, so its expected black share is 0.95
    // for tenth 0 and 0.05 for tenth 9.
    const double expected = 1.0 - (tenth + 0.5) / 10.0;
    EXPECT_NEAR(double(black) / (24 * 96), expected, 0.07) << "tenth " << tenth;
  }
  // Nothing is painted to the right of the clip box.
  EXPECT_EQ(page.count(241, 0, 400, 200), 0);
  // Nothing is painted below row 100.
  EXPECT_EQ(page.count(0, 101, 240, 200), 0);
  // Without Extend nothing is painted beyond the ends; with it, the end
  // colours go on.
  const std::string extended =
      "[1 0 0 1 0 0] setmatrix mark /ShadingType 2 /ColorSpace /DeviceGray "
      "/Coords [100 0 200 0] /Extend [true false] /Function mark /FunctionType 2 "
      "/Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd mkd 0 0 300 50 rectclip shfill";
  // Renders the shading that extends only at its start.
  const qvtest::Page ext = render2(extended);
  // Extend true at the start carries black to the left of x = 100, so every one of the 96 × 48
  // pixels is black.
  EXPECT_EQ(ext.count(0, 0, 96, 48), 96 * 48);
  // Extend false at the end leaves everything past x = 200 unpainted.
  EXPECT_EQ(ext.count(204, 0, 300, 50), 0);
  // One single-output function is repeated three times with dup dup, one per RGB component. The
  // circles grow from radius 0 to 100 around (200, 200).
  const qvtest::Page radial = render2(
      "[1 0 0 1 0 0] setmatrix mark /ShadingType 3 /ColorSpace /DeviceRGB /Coords [200 200 0 200 200 100] "
      "/Function [mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd dup dup] mkd shfill");
  // Of the 400 pixels around the centre, more than 350 must be black.
  EXPECT_GT(radial.count(190, 190, 210, 210), 350);
  // Near radius 80 to 100 the ramp is close to white, so fewer than 100 of these 400 pixels are
  // black.
  EXPECT_LT(radial.count(280, 190, 300, 210), 100);
  // x = 310 is already 110 from the centre, beyond the outer radius of 100.
  EXPECT_EQ(radial.count(310, 0, 500, 500), 0);
  // Stitched and sampled functions.
  const qvtest::Page stitched = render2(
      "[1 0 0 1 0 0] setmatrix mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function "
      "mark /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [mark /FunctionType 0 "
      "/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /DataSource <0000> mkd mark /FunctionType 2 "
      "/Domain [0 1] /C0 [1] /C1 [1] /N 1 mkd] mkd mkd 0 0 200 50 rectclip shfill");
  // Bounds [0.5] splits the ramp at x = 100. The left half uses a sampled function whose two
  // samples are both 00, which is black.
  EXPECT_EQ(stitched.count(0, 0, 96, 48), 96 * 48);
  // The right half uses a function fixed at 1, which is white, so no ink appears there.
  EXPECT_EQ(stitched.count(104, 0, 200, 48), 0);
}

// Each malformed shading dictionary must end in rangecheck.
TEST(Level2Graphics, BadShadingInputEndsInItsError) {
  // A valid one-output gray function, reused by the cases so that each breaks only one other key.
  const std::string fn = "/Function mark /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 mkd ";
  // The cases give three Coords instead of four, an unknown ShadingType, a missing Function, a
  // negative radius, and a stitching function with no subfunctions.
  const PsCase cases[] = {
      // The function gives one value for an RGB space.
      {"mark /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] " + fn + "mkd shfill", "rangecheck"},
      {"mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1] " + fn + "mkd shfill", "rangecheck"},
      {"mark /ShadingType 9 /ColorSpace /DeviceGray mkd shfill", "rangecheck"},
      {"mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] mkd shfill", "rangecheck"},
      {"mark /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 -1 0 0 1] " + fn + "mkd shfill", "rangecheck"},
      {"mark /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function mark /FunctionType 3 "
       "/Domain [0 1] /Functions [] /Bounds [] /Encode [] mkd mkd shfill",
       "rangecheck"},
  };
  // kMkd is placed inside the stopped body, ahead of each case.
  for (const auto& c : cases) EXPECT_EQ(caught2(kMkd + c.input), c.expected + "\n") << c.input;
}

}  // namespace

namespace {

// Graphics-state objects save and restore state, and forms paint through their matrix and clip.
TEST(Level2Graphics, GraphicsStateObjectsAndForms) {
  // In the second case, currentgstate copies the current line width, 2, into the object made
  // earlier. A later setgstate therefore gives 2.0, not the 3 set just before it. In the third
  // case, setgstate undoes the 72 72 translate, so the origin is printed as mapped by the starting
  // matrix.
  const PsCase cases[] = {
      {"5 setlinewidth 0.5 setgray gstate 1 setlinewidth 0 setgray setgstate currentlinewidth = currentgray =",
       "5.0\n0.501961\n"},
      {"gstate 2 setlinewidth currentgstate 3 setlinewidth setgstate currentlinewidth =", "2.0\n"},
      {"gstate 72 72 translate setgstate 0 0 transform exch round = round =", "-59.0\n3268.0\n"},
      {"newpath 10 10 moveto gstate 20 20 moveto setgstate currentpoint round = round =", "10.0\n10.0\n"},
  };
  // These cases do not use mkd, so ps2 gets the input alone.
  for (const auto& c : cases) EXPECT_EQ(ps2(c.input), c.expected) << c.input;
  // An integer is not a graphics-state object, so setgstate ends in typecheck.
  EXPECT_EQ(caught2("1 setgstate"), "typecheck\n");
  // A plain dictionary is not a graphics-state object either, so setgstate also ends in typecheck.
  EXPECT_EQ(caught2("1 dict setgstate"), "typecheck\n");
  // A form paints its PaintProc through its matrix, clipped to its BBox,
  // and leaves the graphics state as it found it, even when it fails.
  const std::string form =
      "/f mark /FormType 1 /BBox [0 0 100 50] /Matrix [2 0 0 2 0 0] "
      "/PaintProc { pop 0 0 300 300 rectfill } mkd def ";
  // Matrix [2 0 0 2 0 0] scales the BBox [0 0 100 50] to 200 × 100 at (100, 100). The clip cuts
  // the 300 × 300 rectfill down to that area, and painting the form twice adds nothing more.
  const qvtest::Page a = render2(form + "100 100 translate f execform f execform");
  // The reference: the same 200 × 100 area at (100, 100), filled by hand.
  const qvtest::Page b = render2("100 100 200 100 rectfill");
  // A nonzero count keeps two blank pages from passing as equal.
  EXPECT_GT(a.count(), 0);
  EXPECT_TRUE(a.pixels == b.pixels) << a.count() << " black, not " << b.count();
  // The PaintProc is replaced with put: it sets the line width to 3, then divides by zero. After
  // stopped, the line width must be back at 1.0.
  EXPECT_EQ(ps2(kMkd + form +
                "f /PaintProc {pop 3 setlinewidth 1 0 div} put { f execform } stopped pop "
                "currentlinewidth ="),
            "1.0\n");
  // A FormType other than 1 ends in rangecheck.
  EXPECT_EQ(caught2(kMkd + "mark /FormType 2 /BBox [0 0 1 1] /Matrix [1 0 0 1 0 0] /PaintProc {pop} mkd execform"),
            "rangecheck\n");
  // A FormType 1 dictionary with no other keys ends in undefined.
  EXPECT_EQ(caught2(kMkd + "mark /FormType 1 mkd execform"), "undefined\n");
}

}  // namespace
