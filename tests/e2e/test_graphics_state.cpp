// Graphics state, matrices and paths through the real program: matrix
// results, the current point, path construction and enumeration, the
// graphics-state stack with save and restore, and hostile numbers.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/run_qvox.h"

namespace {

using qvtest::ps;
using qvtest::PsCase;

// pm prints an array's elements on one line; pp prints the current path,
// one element per line, in user space; err runs code under stopped and
// prints the error name.
const std::string kPrelude =
    "/pm { { =print ( ) print } forall () = } def "
    "/pt { exch =print ( ) print =print } def "
    "/pp { { (m ) print pt () = } { (l ) print pt () = } "
    "      { (c ) print 6 array astore pm } { (z) = } pathforall } def "
    "/err { stopped { $error /errorname get = } { (no error) = } ifelse } def "
    "/identity { [1 0 0 1 0 0] setmatrix } def ";

// Runs each case in the half-open range from begin to end, so an empty range checks nothing. Every
// case gets its own copy of kPrelude in front, which lets the inputs use pm, pt, pp, err and
// identity.
void runCases(const PsCase* begin, const PsCase* end) {
  // EXPECT_EQ rather than ASSERT_EQ keeps going after a mismatch, and streaming the input names
  // the failing case in the report.
  for (const PsCase* c = begin; c != end; ++c) EXPECT_EQ(ps(kPrelude + c->input), c->expected) << c->input;
}

// The default matrix scales by 4.16667 with y flipped and offset -59, 3268. So 72 72 transform
// gives 4.16667 × 72 = 300, then 300 − 59 = 241 and −300 + 3268 = 2968. Concatenation puts the new
// transform first: translate 10 20, scale 2 and rotate 90 give [0 2 -2 0 10 20].
TEST(GraphicsState, MatrixOperators) {
  // Expected strings end in a space before the newline because pm prints a space after every
  // element.
  const PsCase cases[] = {
      {"matrix pm", "1.0 0.0 0.0 1.0 0.0 0.0 \n"},
      {"matrix defaultmatrix pm", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"matrix currentmatrix pm", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"6 array identmatrix pm", "1.0 0.0 0.0 1.0 0.0 0.0 \n"},
      {"10 20 matrix translate pm", "1.0 0.0 0.0 1.0 10.0 20.0 \n"},
      {"2 3 matrix scale pm", "2.0 0.0 0.0 3.0 0.0 0.0 \n"},
      {"90 matrix rotate pm", "0.0 1.0 -1.0 0.0 0.0 0.0 \n"},
      {"identity 10 20 translate 2 2 scale 90 rotate matrix currentmatrix pm", "0.0 2.0 -2.0 0.0 10.0 20.0 \n"},
      {"identity [2 0 0 2 1 1] concat matrix currentmatrix pm", "2.0 0.0 0.0 2.0 1.0 1.0 \n"},
      {"[1 0 0 1 5 5] [2 0 0 2 0 0] matrix concatmatrix pm", "2.0 0.0 0.0 2.0 10.0 10.0 \n"},
      {"[2 0 0 4 10 20] matrix invertmatrix pm", "0.5 0.0 0.0 0.25 -5.0 -5.0 \n"},
      {"5 5 scale initmatrix matrix currentmatrix pm", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"[2 0 0 4 10 20] setmatrix 1 1 transform pt () =", "12.0 24.0\n"},
      {"[2 0 0 4 10 20] setmatrix 12 24 itransform pt () =", "1.0 1.0\n"},
      {"[2 0 0 4 10 20] setmatrix 1 1 dtransform pt () =", "2.0 4.0\n"},
      {"[2 0 0 4 10 20] setmatrix 2 4 idtransform pt () =", "1.0 1.0\n"},
      {"1 1 [2 0 0 4 10 20] transform pt () =", "12.0 24.0\n"},
      {"12 24 [2 0 0 4 10 20] itransform pt () =", "1.0 1.0\n"},
      {"72 72 transform pt () =", "241.0 2968.0\n"},
  };
  // std::begin and std::end on the local array give the pointer range runCases walks.
  runCases(std::begin(cases), std::end(cases));
}

// Results that exceed the float range saturate to 3.40282e+38 instead of raising an error. This
// includes inverting the all-zero matrix. Scaling only touches the linear part, so the default
// translation -59 3268 survives.
TEST(GraphicsState, OverflowValueInsteadOfErrors) {
  // Each expected output here reports the saturated value, so a change to raise an error or
  // produce infinity would fail these cases.
  const PsCase cases[] = {
      {"1e37 1e37 scale 10 10 scale matrix currentmatrix pm", "3.40282e+38 0.0 0.0 3.40282e+38 -59.0 3268.0 \n"},
      {"[0 0 0 0 0 0] matrix invertmatrix pm",
       "3.40282e+38 3.40282e+38 3.40282e+38 3.40282e+38 3.40282e+38 3.40282e+38 \n"},
      {"[0 0 0 0 0 0] setmatrix 1 1 itransform pt () =", "3.40282e+38 3.40282e+38\n"},
      {"1e37 10 mul 0 moveto currentpoint pt () =", "3.40282e+38 3.40282e+38\n"},
      {"1e30 1e30 mul 0 moveto currentpoint pt () =", "3.40282e+38 3.40282e+38\n"},
      {"3.4028235e38 rotate matrix currentmatrix pm",
       "3.40282e+38 3.40282e+38 3.40282e+38 3.40282e+38 -59.0 3268.0 \n"},
      {"identity 0 0 moveto 1e30 1e30 lineto 3e38 0 rlineto 3e38 0 rlineto currentpoint pt () =",
       "3.40282e+38 3.40282e+38\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Matrices of the wrong length give rangecheck, and a string element gives typecheck. Read-only or
// noaccess arrays give invalidaccess. Dash arrays that are all zero or hold a negative give
// rangecheck, and twelve elements already exceed the dash limit.
TEST(GraphicsState, OperandErrors) {
  // Every input wraps its code in err, so the expected text is the error name printed from $error.
  const PsCase cases[] = {
      {"{ [1 2 3] setmatrix } err", "rangecheck\n"},
      {"{ [1 2 3 4 5 (a)] setmatrix } err", "typecheck\n"},
      {"{ [1 0 0 1 0 0] readonly identmatrix } err", "invalidaccess\n"},
      {"{ [1 0 0 1 0 0] noaccess concat } err", "invalidaccess\n"},
      {"{ 1 2 [1 0 0 1 0] transform } err", "rangecheck\n"},
      {"{ 1 translate } err", "stackunderflow\n"},
      {"{ (a) 1 translate } err", "typecheck\n"},
      {"{ 3 setlinecap } err", "rangecheck\n"},
      {"{ -1 setlinejoin } err", "rangecheck\n"},
      {"{ 0.5 setmiterlimit } err", "rangecheck\n"},
      {"{ [0 0] 0 setdash } err", "rangecheck\n"},
      {"{ [1 -1] 0 setdash } err", "rangecheck\n"},
      {"{ [1 2 3 4 5 6 7 8 9 10 11 12] 0 setdash } err", "limitcheck\n"},
      {"{ [1 (a)] 0 setdash } err", "typecheck\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Defaults are width 1, cap 0, join 0, miter limit 10 and flatness 1. A negative width is kept as
// its magnitude (-2 becomes 2). Flatness is clamped into 0.2 to 100, so 0.01 reads back 0.2 and
// 500 reads back 100. initgraphics resets the line width but leaves flatness at 5.
TEST(GraphicsState, LineParameters) {
  // currentdash pushes the array and then the offset, so the offset prints first and pm prints the
  // array.
  const PsCase cases[] = {
      {"currentlinewidth = currentlinecap = currentlinejoin = currentmiterlimit = currentflat =",
       "1.0\n0\n0\n10.0\n1.0\n"},
      {"-2 setlinewidth currentlinewidth =", "2.0\n"},
      {"2 setlinecap 1 setlinejoin 3 setmiterlimit currentlinecap = currentlinejoin = currentmiterlimit =",
       "2\n1\n3.0\n"},
      {"[3 5] 2 setdash currentdash = pm", "2.0\n3 5 \n"},
      {"currentdash = length =", "0.0\n0\n"},
      {"0.01 setflat currentflat = 500 setflat currentflat =", "0.2\n100.0\n"},
      {"5 setflat 3 setlinewidth initgraphics currentflat = currentlinewidth =", "5.0\n1.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Relative operators add to the current point: 10 20 plus 5 5 gives 15 25. rcurveto's last pair
// then moves 15 25 to 16 26. closepath returns the point to the subpath start. Every operator that
// needs a point fails with nocurrentpoint on an empty path, while a bare closepath is silent.
TEST(GraphicsState, CurrentPoint) {
  const PsCase cases[] = {
      {"100 100 moveto currentpoint pt () =", "100.0 100.0\n"},
      {"identity 10 20 moveto 5 5 rmoveto currentpoint pt () =", "15.0 25.0\n"},
      {"identity 10 20 moveto 5 5 rlineto 1 1 1 1 1 1 rcurveto currentpoint pt () =", "16.0 26.0\n"},
      {"identity 0 0 moveto 10 0 lineto 10 10 lineto closepath currentpoint pt () =", "0.0 0.0\n"},
      {"{ currentpoint } err", "nocurrentpoint\n"},
      {"0 0 moveto newpath { currentpoint } err", "nocurrentpoint\n"},
      {"{ 1 1 lineto } err", "nocurrentpoint\n"},
      {"{ 1 1 rmoveto } err", "nocurrentpoint\n"},
      {"{ 1 1 rlineto } err", "nocurrentpoint\n"},
      {"{ 1 1 2 2 3 3 curveto } err", "nocurrentpoint\n"},
      {"{ 1 1 2 2 3 3 rcurveto } err", "nocurrentpoint\n"},
      {"{ 1 1 2 2 3 arcto } err", "nocurrentpoint\n"},
      {"{ pathbbox } err", "nocurrentpoint\n"},
      {"closepath (no effect) =", "no effect\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// A second moveto replaces the first rather than adding an element. A lineto after closepath first
// inserts a moveto at the closed subpath's start. reversepath swaps curve control points, keeps
// closepath, leaves the current point at the old start, and applied twice restores the original
// subpaths.
TEST(GraphicsState, PathConstruction) {
  const PsCase cases[] = {
      {"identity 0 0 moveto 5 5 moveto pp", "m 5.0 5.0\n"},
      {"identity 0 0 moveto 10 0 lineto closepath 5 5 lineto pp", "m 0.0 0.0\nl 10.0 0.0\nz\nm 0.0 0.0\nl 5.0 5.0\n"},
      {"identity 0 0 moveto 1 2 3 4 5 6 curveto pp", "m 0.0 0.0\nc 1.0 2.0 3.0 4.0 5.0 6.0 \n"},
      {"identity 0 0 moveto 10 0 lineto 10 10 lineto reversepath pp currentpoint pt () =",
       "m 10.0 10.0\nl 10.0 0.0\nl 0.0 0.0\n0.0 0.0\n"},
      {"identity 0 0 moveto 10 0 lineto 10 10 lineto closepath reversepath pp",
       "m 10.0 10.0\nl 10.0 0.0\nl 0.0 0.0\nz\n"},
      {"identity 0 0 moveto 1 2 3 4 5 6 curveto reversepath pp", "m 5.0 6.0\nc 3.0 4.0 1.0 2.0 0.0 0.0 \n"},
      {"identity 0 0 moveto 10 0 lineto 3 3 moveto 4 4 lineto reversepath reversepath pp",
       "m 0.0 0.0\nl 10.0 0.0\nm 3.0 3.0\nl 4.0 4.0\n"},
      {"identity 0 0 moveto 1 2 3 4 5 6 curveto pathbbox 4 array astore pm", "0.0 0.0 5.0 6.0 \n"},
      {"identity 0 0 moveto 10 -5 lineto 3 7 lineto closepath pathbbox 4 array astore pm", "0.0 -5.0 10.0 7.0 \n"},
  };
  // Each case depends on identity, so pp prints the same numbers that were entered.
  runCases(std::begin(cases), std::end(cases));
}

// A full circle is four curves, while a sweep of 0.0005 degrees or a zero radius leaves only the
// moveto. For arcto from 0 0 through corner 10 0 toward 10 10 with radius 5, the tangent points
// are 5 0 and 10 5. Collinear points, or a zero radius, give both tangent points at the corner and
// a plain line. Coincident corner points give undefinedresult.
TEST(GraphicsState, Arcs) {
  const PsCase cases[] = {
      // Four Bézier pieces for a full circle, after the line to its start.
      {"identity 0 0 moveto 0 0 10 0 360 arc /n 0 def {pop pop} {pop pop} {6 {pop} repeat /n n 1 add def} {} "
       "pathforall n =",
       "4\n"},
      {"identity newpath 0 0 10 0 0.0005 arc pp", "m 10.0 0.0\n"},
      {"identity newpath 5 5 0 0 90 arc pp", "m 5.0 5.0\n"},
      {"identity newpath 0 0 10 0 90 arc currentpoint exch round =print ( ) print round =", "0.0 10.0\n"},
      {"identity newpath 0 0 10 90 0 arcn currentpoint exch round =print ( ) print round =", "10.0 0.0\n"},
      // The quarter circle's control points lie on the tangents, 0.5523 of the radius out.
      {"identity newpath 0 0 10 0 90 arc { pop pop } { pop pop } "
       "{ 6 { 1000 mul round cvi 6 1 roll } repeat 6 array astore pm } {} pathforall",
       "10000 5523 5523 10000 0 10000 \n"},
      {"identity 0 0 moveto 10 0 10 10 5 arcto 4 array astore pm pp",
       "5.0 0.0 10.0 5.0 \nm 0.0 0.0\nl 5.0 0.0\nc 7.76142 8.88178e-16 10.0 2.23858 10.0 5.0 \n"},
      {"identity 0 0 moveto 10 0 20 0 5 arcto 4 array astore pm pp", "10.0 0.0 10.0 0.0 \nm 0.0 0.0\nl 10.0 0.0\n"},
      {"identity 0 0 moveto 10 0 10 10 0 arcto 4 array astore pm", "10.0 0.0 10.0 0.0 \n"},
      {"identity 0 0 moveto { 10 0 10 0 5 arcto } err", "undefinedresult\n"},
  };
  // Rounding keeps the arc checks free of the tiny float residue that the arcto case prints as
  // 8.88178e-16.
  runCases(std::begin(cases), std::end(cases));
}

// flattenpath replaces curves with lines ending at the curve's end point, and a larger flatness
// yields fewer lines. Flattening inside gsave leaves the outer path's curve intact: no curves are
// counted inside the gsave, and one curve after grestore.
TEST(GraphicsState, FlattenPath) {
  const PsCase cases[] = {
      // Lines only, ending at the curve's end point, several of them.
      {"identity 0 0 moveto 0 100 100 100 100 0 curveto flattenpath /n 0 def "
       "{ pop pop } { pop pop /n n 1 add def } { 6 { pop } repeat (curve) = } {} pathforall "
       "n 8 ge = currentpoint pt () =",
       "true\n100.0 0.0\n"},
      // A curve shorter than a pixel is still split once.
      {"identity 0 0 moveto 0 0.1 0.1 0.1 0.1 0 curveto flattenpath pp",
       "m 0.0 0.0\nl 0.0499878 0.0749817\nl 0.1 0.0\n"},
      // A coarser flatness gives fewer segments.
      {"identity /count { 0 { pop pop } { pop pop 1 add } { } { } pathforall } def "
       "0 0 moveto 0 100 100 100 100 0 curveto gsave flattenpath count grestore "
       "50 setflat flattenpath count gt =",
       "true\n"},
      // flattenpath inside gsave flattens the inherited curve as well.
      {"identity 0 0 moveto 0 100 100 100 100 0 curveto closepath gsave flattenpath "
       "/c 0 def { pop pop } { pop pop } { 6 { pop } repeat /c c 1 add def } {} pathforall c = grestore "
       "/c 0 def { pop pop } { pop pop } { 6 { pop } repeat /c c 1 add def } {} pathforall c =",
       "0\n1\n"},
  };
  // Curve counting uses pathforall's third procedure, which pops the six operands a curve element
  // pushes.
  runCases(std::begin(cases), std::end(cases));
}

// Every path change made after gsave disappears on grestore. This covers added lines, newpath,
// reversepath and closed subpaths, at one or two nested levels. The current point, 3 3 here, is
// restored with the path.
TEST(GraphicsState, PathsSharedBetweenLevels) {
  const PsCase cases[] = {
      {"identity 0 0 moveto 10 0 lineto gsave 10 10 lineto pp grestore pp",
       "m 0.0 0.0\nl 10.0 0.0\nl 10.0 10.0\nm 0.0 0.0\nl 10.0 0.0\n"},
      {"identity 0 0 moveto 10 0 lineto gsave newpath 5 5 moveto pp grestore pp", "m 5.0 5.0\nm 0.0 0.0\nl 10.0 0.0\n"},
      {"identity 0 0 moveto 10 0 lineto gsave gsave 10 10 lineto pp grestore pp grestore pp",
       "m 0.0 0.0\nl 10.0 0.0\nl 10.0 10.0\nm 0.0 0.0\nl 10.0 0.0\nm 0.0 0.0\nl 10.0 0.0\n"},
      {"identity 3 3 moveto gsave 4 4 lineto pp grestore pp currentpoint pt () =",
       "m 3.0 3.0\nl 4.0 4.0\nm 3.0 3.0\n3.0 3.0\n"},
      {"identity 0 0 moveto 10 0 lineto closepath gsave 5 5 lineto pp grestore pp",
       "m 0.0 0.0\nl 10.0 0.0\nz\nm 0.0 0.0\nl 5.0 5.0\nm 0.0 0.0\nl 10.0 0.0\nz\n"},
      {"identity 0 0 moveto 10 0 lineto gsave reversepath pp reversepath pp grestore pp",
       "m 10.0 0.0\nl 0.0 0.0\nm 0.0 0.0\nl 10.0 0.0\nm 0.0 0.0\nl 10.0 0.0\n"},
      {"identity 0 0 moveto 10 0 lineto gsave reversepath 20 20 lineto pp grestore pp",
       "m 10.0 0.0\nl 0.0 0.0\nl 20.0 20.0\nm 0.0 0.0\nl 10.0 0.0\n"},
  };
  // Each case prints the path both inside and after the saved level, so both halves of the
  // expected text must match.
  runCases(std::begin(cases), std::end(cases));
}

// exit in a procedure ends the enumeration and leaves the stack empty, and an error inside a
// procedure becomes the error of the whole operator. newpath during enumeration does not stop the
// remaining elements. Points are reported in the current user space, so a moveto made under scale
// 2 reads back as 2 2 after identity.
TEST(GraphicsState, PathForAll) {
  // The first case's count = prints 0 only if the exit leaves no operands behind.
  const PsCase cases[] = {
      {"identity 0 0 moveto 1 1 lineto 2 2 lineto { pop pop } { pop pop exit } {} {} pathforall count = (after) =",
       "0\nafter\n"},
      {"identity 0 0 moveto 1 1 lineto { { pop pop } { pop pop 1 (a) add } {} {} pathforall } err", "typecheck\n"},
      {"identity 0 0 moveto 1 1 lineto { pop pop newpath } { pop pop (line) = } {} {} pathforall", "line\n"},
      {"[2 0 0 2 0 0] setmatrix 1 1 moveto [1 0 0 1 0 0] setmatrix pp", "m 2.0 2.0\n"},
  };
  runCases(std::begin(cases), std::end(cases));
}

// Twenty-eight gsaves fit and the next gives limitcheck, while grestore at the bottom level is
// silent. Scale 2 over the default gives 8.33333. grestore and grestoreall never go below the most
// recent save. save records the state, so "save grestore" keeps the 2 2 scale and leaves the save
// object on the stack (count 1). restore discards later path pieces and dash changes.
TEST(GraphicsState, StackOfLevels) {
  // The limitcheck message comes from err, and (ok) prints before it, which shows all twenty-eight
  // earlier gsaves succeeded.
  const PsCase cases[] = {
      {"28 { gsave } repeat (ok) = { gsave } err", "ok\nlimitcheck\n"},
      {"grestore grestore (fine) =", "fine\n"},
      {"gsave 2 2 scale gsave 3 3 scale grestore matrix currentmatrix pm grestore matrix currentmatrix pm",
       "8.33333 0.0 0.0 -8.33333 -59.0 3268.0 \n4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"gsave 2 2 scale gsave 3 3 scale grestoreall matrix currentmatrix pm",
       "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"save 2 2 scale restore matrix currentmatrix pm", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"2 2 scale save grestore matrix currentmatrix pm count =", "8.33333 0.0 0.0 -8.33333 -59.0 3268.0 \n1\n"},
      {"save 3 3 scale gsave 5 5 scale gsave grestoreall matrix currentmatrix pm",
       "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"save 3 3 scale grestore grestore matrix currentmatrix pm", "4.16667 0.0 0.0 -4.16667 -59.0 3268.0 \n"},
      {"identity 0 0 moveto 1 1 lineto save 5 5 lineto gsave 9 9 lineto restore pp", "m 0.0 0.0\nl 1.0 1.0\n"},
      {"[5 5] 1 setdash save [1] 0 setdash restore currentdash = pm", "1.0\n5 5 \n"},
      // Saves also take graphics levels: 29 gsaves leave room for one save only.
      {"27 { gsave } repeat save pop { save } err", "limitcheck\n"},
  };
  // Cases share no state between runs, so each starts from the default matrix that the
  // expectations quote.
  runCases(std::begin(cases), std::end(cases));
}

// Runaway loops of lineto or curveto end in limitcheck, and newpath then gives a working path
// again. Huge positive sweeps also run out of nodes. Huge negative sweeps, infinite radii,
// infinite coordinates through arcto and flattening infinite curves finish without error.
TEST(GraphicsState, HostileInput) {
  // The "(ok) =" after each err shows the interpreter still runs the rest of the job after the
  // hostile part.
  const PsCase cases[] = {
      // Exhausting the node pool is limitcheck, and the path stays usable.
      {"{ 0 0 moveto { 1 1 lineto } loop } err newpath 0 0 moveto 5 5 lineto (usable) =", "limitcheck\nusable\n"},
      {"{ 0 0 moveto { 1 1 2 2 3 3 curveto } loop } err newpath 0 0 moveto 0 0 10 0 360 arc (usable) =",
       "limitcheck\nusable\n"},
      // Sweeps of any size end: a huge one runs out of nodes, a huge negative one wraps.
      {"{ 0 0 10 0 1e30 arc } err (ok) =", "limitcheck\nok\n"},
      {"{ newpath 0 0 10 0 -1e30 arc } err (ok) =", "no error\nok\n"},
      {"{ newpath 0 0 1e30 0 360 arc pathbbox } err (ok) =", "no error\nok\n"},
      // A curve too large to flatten to a pixel runs out of nodes.
      {"{ newpath 0 0 moveto 1e30 1e30 1e30 -1e30 1e35 1e30 curveto flattenpath } err (ok) =", "limitcheck\nok\n"},
      {"/inf 1e30 1e30 mul def { newpath 0 0 moveto inf dup dup dup dup dup curveto flattenpath pathbbox } err",
       "no error\n"},
      {"/inf 1e30 1e30 mul def { newpath 0 0 moveto inf 0 inf 1 5 arcto } err (ok) =", "no error\nok\n"},
      {"/inf 1e30 1e30 mul def { newpath inf inf inf inf inf arc } err (ok) =", "no error\nok\n"},
  };
  // All cases run even when an earlier one fails, so one report lists every hostile input that
  // misbehaves.
  runCases(std::begin(cases), std::end(cases));
}

}  // namespace
