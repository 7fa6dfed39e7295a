// Function-based shadings and meshes as a gray raster.
//
// A function-based shading's gray is sampled on a 128 × 128 grid over its
// Domain (so the function and the colour space run 16,384 times at most)
// and read back at each device pixel by bilinear interpolation.
//
// Meshes are Gouraud triangles: each vertex carries its gray (or, with a
// Function, its parameter t, turned into gray through a table of 4096
// steps), interpolated linearly across the triangle at each device pixel
// centre. Patches (Coons patches as tensor patches with the interior
// points their boundary gives) are cut into a grid of triangles fine
// enough that no piece spans more than about four device pixels. Later
// triangles and patches paint over earlier ones.
#include "graphics/shading_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "graphics/image_source.h"
#include "graphics/numeric.h"
#include "graphics/shading_function.h"

namespace graphics::shading {

namespace {

// Mesh data read at most, and pixel visits of all triangles together.
constexpr uint64_t kMaxDataBytes = uint64_t(1) << 26;
// Summed over bounding-box pixels rather than painted pixels, so even large triangles that are
// mostly empty count fully toward the limit.
constexpr uint64_t kMaxPixelVisits = uint64_t(1) << 31;
// Side of the sample grid of a function-based shading.
constexpr int kGrid = 128;
// Upper bound on the subdivisions of a patch along each parameter; patches wider than 48 × 4 = 192
// device pixels get pieces larger than four pixels.
constexpr int kMaxPatchSteps = 48;

struct Vertex {
  double x = 0, y = 0;  // device pixels
  double value = 0;     // gray 0..255, or t with a Function
};

// The numbers of a mesh, from an array or from bits of a string or file.
class MeshReader {
 public:
  // values is the number of colour numbers each vertex carries: 1 when the shading has a Function,
  // otherwise the colour space's component count.
  MeshReader(Interp& ip, const Object& d, int values) : ip_(ip), values_(values), dict_(d) {
    source_ = get(ip, d, "DataSource");
  }

  // Must run before any other reader call. An array DataSource is used as plain numbers, with no
  // bit widths or Decode; a string is copied whole; a file is read in 4096-byte chunks, and more
  // than 2^26 bytes raises limitcheck.
  bool start() {
    if (source_.isArrayLike()) return numbers(ip_, source_, &array_);
    const Object bc = get(ip_, dict_, "BitsPerCoordinate"), bp = get(ip_, dict_, "BitsPerComponent");
    const Object bf = get(ip_, dict_, "BitsPerFlag");
    if (bc.type() != core::kIntType || bp.type() != core::kIntType) return ip_.raise(Error::typecheck), false;
    // BitsPerFlag is optional and defaults to 8.
    coordBits_ = bc.integer(), compBits_ = bp.integer(), flagBits_ = bf.type() == core::kIntType ? bf.integer() : 8;
    const auto oneOf = [](int v, std::initializer_list<int> allowed) {
      return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
    };
    if (!oneOf(coordBits_, {1, 2, 4, 8, 12, 16, 24, 32}) || !oneOf(compBits_, {1, 2, 4, 8, 12, 16}) ||
        !oneOf(flagBits_, {2, 4, 8}))
      return ip_.raise(Error::rangecheck), false;
    // Decode needs a pair for x, a pair for y and one pair per colour value, which is 4 + 2 ×
    // values numbers at least.
    if (!numbers(ip_, get(ip_, dict_, "Decode"), &decode_, uint32_t(4 + 2 * values_))) return false;
    if (source_.type() == core::kStringType) {
      if (!ip_.mem.valid(source_.value, source_.length)) return ip_.raise(Error::rangecheck), false;
      const uint8_t* b = ip_.mem.bytes(source_.value, source_.length);
      bytes_.assign(b, b + source_.length);
      return true;
    }
    if (source_.type() != core::kFileType) return ip_.raise(Error::typecheck), false;
    SampleReader reader(ip_, source_, 8);
    uint8_t buffer[4096];
    for (uint32_t n; (n = reader.nextBytes(buffer, sizeof buffer)) > 0;) {
      bytes_.insert(bytes_.end(), buffer, buffer + n);
      if (bytes_.size() > kMaxDataBytes) return ip_.raise(Error::limitcheck), false;
    }
    return !reader.failed();
  }

  // A bit stream has more only while a whole byte remains unread, so trailing padding bits never
  // start a new record; an empty source has nothing more.
  bool more() const {
    if (!bytes_.empty() || !array_.empty()) return array_.empty() ? bit_ + 8 <= bytes_.size() * 8 : at_ < array_.size();
    return false;
  }
  bool flag(int* f) {
    double v;
    if (!take(flagBits_, &v)) return false;
    *f = int(v);
    return true;
  }
  // Coordinates are decoded through Decode pairs 0 and 1 and then mapped by m into device space.
  bool point(const Matrix& m, double* x, double* y) {
    double u, v;
    if (!take(coordBits_, &u, 0) || !take(coordBits_, &v, 1)) return false;
    const Point p = transformPoint(m, u, v);
    *x = p.x, *y = p.y;
    return true;
  }
  // Reads values_ numbers into c, decoding the k-th through Decode pair 2 + k; c must have room
  // for values_ entries.
  bool colour(double* c) {
    for (int k = 0; k < values_; ++k)
      if (!take(compBits_, c + k, 2 + k)) return false;
    return true;
  }
  // Rounds the bit position up to the next byte boundary, for instance from 13 to 16; it has no
  // effect on an array source.
  void align() { bit_ = (bit_ + 7) / 8 * 8; }

 private:
  // The next number; decoded through pair `decodeIndex` of Decode.
  bool take(int bits, double* v, int decodeIndex = -1) {
    if (!array_.empty()) {
      if (at_ >= array_.size()) return false;
      *v = array_[at_++];
      return true;
    }
    if (bit_ + uint64_t(bits) > bytes_.size() * 8) return false;
    uint64_t raw = 0;
    for (int b = 0; b < bits; ++b, ++bit_) raw = raw << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    if (decodeIndex < 0) return *v = double(raw), true;
    const double lo = decode_[size_t(2 * decodeIndex)], hi = decode_[size_t(2 * decodeIndex + 1)];
    *v = lo + double(raw) * (hi - lo) / (std::ldexp(1.0, bits) - 1.0);
    return true;
  }

  Interp& ip_;
  int values_;
  Object dict_, source_ = core::makeNull();
  std::vector<double> array_, decode_;
  std::vector<uint8_t> bytes_;
  // at_ indexes array_ and bit_ is the next unread bit of bytes_; only one of the two is used for
  // a given source.
  size_t at_ = 0;
  uint64_t bit_ = 0;
  int coordBits_ = 8, compBits_ = 8, flagBits_ = 8;
};

// Shared by every triangle of one shading: the optional Function with its gray table and parameter
// range, and the running count of pixel visits checked against kMaxPixelVisits.
struct Painter {
  Painter(Interp& interp, const ColourSpace& cs, GrayRaster& raster) : ip(interp), space(cs), r(raster) {}
  Interp& ip;
  const ColourSpace& space;
  GrayRaster& r;
  Object function = core::makeNull();
  std::vector<uint8_t> table;  // gray of each parameter step, with a Function
  double t0 = 0, t1 = 1;
  uint64_t visits = 0;

  // Gray (0..255) of colour values, or t as it is.
  bool valueOf(const double* c, double* v) {
    // With a Function the vertex carries its parameter t, which is only turned into gray later by
    // grayOf through the table.
    if (function.type() != core::kNullType) return *v = c[0], true;
    float comps[kMaxColourComponents] = {};
    for (int k = 0; k < space.components; ++k) comps[k] = float(c[k]);
    float gray = 0;
    int result = 0;
    if (!colourToGray(ip, space, comps, &gray, &result)) return false;
    *v = double(gray) * 255.0;
    return true;
  }

  // Evaluates the Function at kSteps evenly spaced parameters from t0 to t1 inclusive, converting
  // each result to gray through the colour space; when the Function is not a dictionary, or is an
  // array whose first member is not one, the range stays [0 1].
  bool makeTable() {
    if (function.type() == core::kNullType) return true;
    // The parameter's range: the Domain of the function (of its first
    // member when it is an array).
    const Object f = function.isArrayLike() && function.length > 0 ? element(ip, function, 0) : function;
    std::vector<double> domain{0, 1};
    if (f.type() == core::kDictType && !numbers(ip, get(ip, f, "Domain"), &domain, 2)) return false;
    t0 = domain[0], t1 = domain[1];
    table.resize(kSteps);
    Function fn{ip};
    std::vector<double> out;
    float comps[kMaxColourComponents] = {};
    for (int i = 0; i < kSteps; ++i) {
      if (!fn.eval(function, t0 + (t1 - t0) * double(i) / double(kSteps - 1), &out)) return false;
      if (int(out.size()) != space.components) return ip.raise(Error::rangecheck), false;
      for (size_t k = 0; k < out.size(); ++k) comps[k] = float(out[k]);
      float gray = 0;
      int result = 0;
      if (!colourToGray(ip, space, comps, &gray, &result)) return false;
      table[size_t(i)] = uint8_t(std::lround(gray * 255.0f));
    }
    return true;
  }

  // Without a table v is already gray and is rounded. With one, t is mapped to the nearest step:
  // t0 = 0, t1 = 1 and v = 0.5 give 0.5 × 4095 + 0.5 = 2048, so table[2048], and values outside
  // the range take the end steps.
  uint8_t grayOf(double v) const {
    if (table.empty()) return uint8_t(std::clamp(int(v + 0.5), 0, 255));
    const double s = t1 != t0 ? (v - t0) / (t1 - t0) : 0.0;
    return table[size_t(std::clamp(int(s * (kSteps - 1) + 0.5), 0, kSteps - 1))];
  }

  // Zero-area or non-finite triangles are skipped without error. The box of pixels whose centres
  // may lie inside is clamped to ±1e9 before the integer conversion and then to the raster.
  bool triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!std::isfinite(area) || std::fabs(area) < 1e-12) return true;
    const double lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
    const double ly = std::min({a.y, b.y, c.y}), hy = std::max({a.y, b.y, c.y});
    const int32_t px0 = std::max<int32_t>(r.x0, int32_t(std::max(-1e9, std::floor(lx - 0.5))));
    const int32_t px1 = std::min<int32_t>(r.x0 + r.width - 1, int32_t(std::min(1e9, std::ceil(hx - 0.5))));
    const int32_t py0 = std::max<int32_t>(r.y0, int32_t(std::max(-1e9, std::floor(ly - 0.5))));
    const int32_t py1 = std::min<int32_t>(r.y0 + r.height - 1, int32_t(std::min(1e9, std::ceil(hy - 0.5))));
    if (px1 < px0 || py1 < py0) return true;
    visits += uint64_t(px1 - px0 + 1) * uint64_t(py1 - py0 + 1);
    if (visits > kMaxPixelVisits) return ip.raise(Error::limitcheck), false;
    r.cover(px0 - r.x0, py0 - r.y0);
    r.cover(px1 - r.x0, py1 - r.y0);
    // The value is a plane over the triangle: v = A x + B y + C.
    const double A = ((b.value - a.value) * (c.y - a.y) - (c.value - a.value) * (b.y - a.y)) / area;
    const double B = ((c.value - a.value) * (b.x - a.x) - (b.value - a.value) * (c.x - a.x)) / area;
    const double C = a.value - A * a.x - B * a.y;
    const Vertex* const corners[3] = {&a, &b, &c};
    for (int32_t y = py0; y <= py1; ++y) {
      const double cy = y + 0.5;
      // Where the row's centre line crosses the edges.
      double left = 1e300, right = -1e300;
      for (int e = 0; e < 3; ++e) {
        const Vertex& p = *corners[e];
        const Vertex& q = *corners[(e + 1) % 3];
        if ((p.y <= cy && q.y >= cy) || (q.y <= cy && p.y >= cy)) {
          const double x = p.y == q.y ? std::min(p.x, q.x) : p.x + (cy - p.y) * (q.x - p.x) / (q.y - p.y);
          const double x2 = p.y == q.y ? std::max(p.x, q.x) : x;
          left = std::min(left, x), right = std::max(right, x2);
        }
      }
      if (left > right) continue;
      // Pixels whose centres lie within, edges included.
      const int32_t from = std::max<int32_t>(px0, int32_t(std::ceil(left - 0.5 - 1e-9)));
      const int32_t to = std::min<int32_t>(px1, int32_t(std::floor(right - 0.5 + 1e-9)));
      if (from > to) continue;
      uint8_t* gray = r.grayRow(y - r.y0);
      uint8_t* cov = r.coveredRow(y - r.y0);
      // Along the row the value steps by A per pixel instead of being recomputed from the plane.
      double v = A * (from + 0.5) + B * cy + C;
      for (int32_t x = from; x <= to; ++x, v += A) {
        gray[x - r.x0] = grayOf(v);
        cov[x - r.x0] = 1;
      }
    }
    return true;
  }
};

// Cubic Bernstein basis, with i from 0 to 3; any i above 2 is treated as 3.
double bernstein(int i, double t) {
  const double s = 1 - t;
  switch (i) {
    case 0: return s * s * s;
    case 1: return 3 * t * s * s;
    case 2: return 3 * t * t * s;
    default: return t * t * t;
  }
}

// A tensor patch: p[i][j], i along u, j along v; corner values at
// (u, v) = (0, 0), (0, 1), (1, 1), (1, 0).
struct Patch {
  std::array<std::array<Point, 4>, 4> p{};
  std::array<double, 4> c{};
};

// Fills the four interior points of a Coons patch from its twelve boundary points; each set of
// weights sums to 9, so dividing by 9 gives an affine combination that moves with the boundary
// under any affine map.
void coonsInterior(Patch& q) {
  auto& p = q.p;
  auto mix = [](std::initializer_list<std::pair<double, Point>> terms) {
    double x = 0, y = 0;
    for (const auto& [w, pt] : terms) x += w * pt.x, y += w * pt.y;
    return Point{float(x / 9), float(y / 9)};
  };
  p[1][1] = mix({{-4, p[0][0]},
                 {6, p[0][1]},
                 {6, p[1][0]},
                 {-2, p[0][3]},
                 {-2, p[3][0]},
                 {3, p[3][1]},
                 {3, p[1][3]},
                 {-1, p[3][3]}});
  p[1][2] = mix({{-4, p[0][3]},
                 {6, p[0][2]},
                 {6, p[1][3]},
                 {-2, p[0][0]},
                 {-2, p[3][3]},
                 {3, p[3][2]},
                 {3, p[1][0]},
                 {-1, p[3][0]}});
  p[2][2] = mix({{-4, p[3][3]},
                 {6, p[3][2]},
                 {6, p[2][3]},
                 {-2, p[3][0]},
                 {-2, p[0][3]},
                 {3, p[2][0]},
                 {3, p[0][2]},
                 {-1, p[0][0]}});
  p[2][1] = mix({{-4, p[3][0]},
                 {6, p[3][1]},
                 {6, p[2][0]},
                 {-2, p[3][3]},
                 {-2, p[0][0]},
                 {3, p[0][1]},
                 {3, p[2][3]},
                 {-1, p[0][3]}});
}

// Pieces are sized from the control points' bounding box: a 100-pixel-wide box gives n = 25, a 26
// × 26 grid and 1250 triangles. A box spanning 1e7 or more, or a non-finite one, raises
// limitcheck.
bool paintPatch(Painter& painter, const Patch& q) {
  double lx = 1e300, hx = -1e300, ly = 1e300, hy = -1e300;
  for (const auto& row : q.p)
    for (const Point& pt : row)
      lx = std::min<double>(lx, pt.x), hx = std::max<double>(hx, pt.x), ly = std::min<double>(ly, pt.y),
      hy = std::max<double>(hy, pt.y);
  if (!(hx - lx < 1e7 && hy - ly < 1e7)) return painter.ip.raise(Error::limitcheck), false;
  const int n = std::clamp(int(std::ceil(std::max(hx - lx, hy - ly) / 4.0)), 1, kMaxPatchSteps);
  std::vector<Vertex> grid(size_t(n + 1) * size_t(n + 1));
  for (int iu = 0; iu <= n; ++iu)
    for (int iv = 0; iv <= n; ++iv) {
      // Positions follow the tensor Bézier surface, while the value is bilinear in the corner
      // values, with c[0] at (0, 0), c[1] at (0, 1), c[2] at (1, 1) and c[3] at (1, 0).
      const double u = double(iu) / n, v = double(iv) / n;
      double x = 0, y = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          const double w = bernstein(i, u) * bernstein(j, v);
          x += w * q.p[size_t(i)][size_t(j)].x, y += w * q.p[size_t(i)][size_t(j)].y;
        }
      const double value = (1 - u) * (1 - v) * q.c[0] + (1 - u) * v * q.c[1] + u * v * q.c[2] + u * (1 - v) * q.c[3];
      grid[size_t(iu) * size_t(n + 1) + size_t(iv)] = {x, y, value};
    }
  // Each grid cell is split along its a–c diagonal into two triangles.
  for (int iu = 0; iu < n; ++iu)
    for (int iv = 0; iv < n; ++iv) {
      const Vertex& a = grid[size_t(iu) * size_t(n + 1) + size_t(iv)];
      const Vertex& b = grid[size_t(iu) * size_t(n + 1) + size_t(iv + 1)];
      const Vertex& c = grid[size_t(iu + 1) * size_t(n + 1) + size_t(iv + 1)];
      const Vertex& d = grid[size_t(iu + 1) * size_t(n + 1) + size_t(iv)];
      if (!painter.triangle(a, b, c) || !painter.triangle(a, c, d)) return false;
    }
  return true;
}

// Reads position then colour, and stores gray or, with a Function, t.
bool readVertex(MeshReader& in, Painter& painter, const Matrix& m, Vertex* v) {
  double c[kMaxColourComponents] = {};
  if (!in.point(m, &v->x, &v->y) || !in.colour(c)) return false;
  return painter.valueOf(c, &v->value);
}

// The first three vertices always form a triangle. After that, flag 0 starts a new triangle whose
// next two vertices are taken whatever their flags, flag 1 keeps the last edge b–c, and any other
// flag keeps a and c. A record that ends early stops the mesh without error unless an error was
// raised.
bool freeForm(MeshReader& in, Painter& painter, const Matrix& m) {
  Vertex a, b, c;
  int have = 0;  // vertices of the current triangle read so far
  while (in.more()) {
    int f = 0;
    Vertex v;
    if (!in.flag(&f)) break;
    if (!readVertex(in, painter, m, &v)) {
      if (painter.ip.failed()) return false;
      break;
    }
    // Each flag-and-vertex record starts on a byte boundary.
    in.align();
    if (have < 3) {
      (have == 0 ? a : have == 1 ? b : c) = v;
      if (++have == 3 && !painter.triangle(a, b, c)) return false;
      continue;
    }
    if (f == 0) {
      a = v, have = 1;
      continue;
    }
    if (f == 1) a = b;
    b = c, c = v;
    if (!painter.triangle(a, b, c)) return false;
  }
  return !painter.ip.failed();
}

// VerticesPerRow must be between 2 and 2^20. Each row of n vertices joins the row above it in 2(n
// − 1) triangles, and a partial last row ends the mesh quietly.
bool lattice(const Object& d, MeshReader& in, Painter& painter, const Matrix& m) {
  const Object perRow = get(painter.ip, d, "VerticesPerRow");
  if (perRow.type() != core::kIntType) return painter.ip.raise(Error::typecheck), false;
  if (perRow.integer() < 2 || perRow.integer() > 1 << 20) return painter.ip.raise(Error::rangecheck), false;
  const size_t n = size_t(perRow.integer());
  std::vector<Vertex> above, row;
  while (in.more()) {
    row.clear();
    for (size_t k = 0; k < n; ++k) {
      Vertex v;
      if (!readVertex(in, painter, m, &v)) return !painter.ip.failed();
      in.align();  // each vertex starts on a byte
      row.push_back(v);
    }
    if (!above.empty())
      for (size_t k = 0; k + 1 < n; ++k)
        if (!painter.triangle(above[k], above[k + 1], row[k]) || !painter.triangle(above[k + 1], row[k + 1], row[k]))
          return false;
    above.swap(row);
  }
  return !painter.ip.failed();
}

// Type 7 reads the four interior points while type 6 derives them with coonsInterior. Points come
// first, then the interior points, then the colours, and each patch ends on a byte boundary.
bool patches(int type, MeshReader& in, Painter& painter, const Matrix& m) {
  // Stream order of the points: the boundary from p00, then (tensor) the
  // interior.
  static constexpr int kBoundary[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                           {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  static constexpr int kInterior[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  Patch previous;
  bool havePrevious = false;
  while (in.more()) {
    int f = 0;
    if (!in.flag(&f)) break;
    // Flags 1 to 3 continue from the previous patch, so they raise rangecheck before any patch has
    // been read.
    if (f < 0 || f > 3 || (f != 0 && !havePrevious)) return painter.ip.raise(Error::rangecheck), false;
    Patch q;
    int firstPoint = 0, firstColour = 0;
    if (f != 0) {
      // The edge shared with the previous patch, and its two colours.
      static constexpr int kShared[4][4][2] = {
          {}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}};
      for (int k = 0; k < 4; ++k)
        q.p[size_t(kBoundary[k][0])][size_t(kBoundary[k][1])] =
            previous.p[size_t(kShared[f][k][0])][size_t(kShared[f][k][1])];
      // Flag f reuses the previous corner values f and f + 1 (mod 4), for example c[1] and c[2]
      // for flag 1, so only eight new points and two colours follow.
      q.c[0] = previous.c[size_t(f)];
      q.c[1] = previous.c[size_t((f + 1) % 4)];
      firstPoint = 4, firstColour = 2;
    }
    bool ok = true;
    for (int k = firstPoint; k < 12 && ok; ++k) {
      double x = 0, y = 0;
      ok = in.point(m, &x, &y);
      q.p[size_t(kBoundary[k][0])][size_t(kBoundary[k][1])] = {float(x), float(y)};
    }
    for (int k = 0; k < 4 && ok && type == 7; ++k) {
      double x = 0, y = 0;
      ok = in.point(m, &x, &y);
      q.p[size_t(kInterior[k][0])][size_t(kInterior[k][1])] = {float(x), float(y)};
    }
    for (int k = firstColour; k < 4 && ok; ++k) {
      double c[kMaxColourComponents] = {};
      ok = in.colour(c) && painter.valueOf(c, &q.c[size_t(k)]);
    }
    if (!ok) break;
    in.align();
    if (type == 6) coonsInterior(q);
    if (!paintPatch(painter, q)) return false;
    previous = q;
    havePrevious = true;
  }
  return !painter.ip.failed();
}

// Domain defaults to [0 1 0 1], and a Function is required. The Function is sampled on a kGrid ×
// kGrid grid, and every covered device pixel is filled by bilinear interpolation of the grid.
bool functionBased(const Object& d, Painter& painter, const Matrix& ctm) {
  Interp& ip = painter.ip;
  std::vector<double> domain{0, 1, 0, 1};
  if (get(ip, d, "Domain").type() != core::kNullType && !numbers(ip, get(ip, d, "Domain"), &domain, 4)) return false;
  Matrix m;
  if (get(ip, d, "Matrix").type() != core::kNullType && !readMatrix(ip, get(ip, d, "Matrix"), &m)) return false;
  const Object function = get(ip, d, "Function");
  if (function.type() == core::kNullType) return ip.raise(Error::rangecheck), false;
  // The gray on a grid over the domain.
  std::vector<float> grid(size_t(kGrid) * kGrid);
  Function fn{ip};
  std::vector<double> out;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      // Samples include both ends of each Domain range; i steps along the first input and j along
      // the second.
      const double in[2] = {domain[0] + (domain[1] - domain[0]) * double(i) / (kGrid - 1),
                            domain[2] + (domain[3] - domain[2]) * double(j) / (kGrid - 1)};
      if (!fn.eval(function, in, 2, &out)) return false;
      if (int(out.size()) != painter.space.components) return ip.raise(Error::rangecheck), false;
      double v;
      if (!painter.valueOf(out.data(), &v)) return false;
      grid[size_t(j) * kGrid + size_t(i)] = float(v);
    }
  // Device pixel to domain: the inverse of Matrix then the CTM.
  const Matrix toDomain = invert(multiply(m, ctm));
  for (float v : {toDomain.a, toDomain.b, toDomain.c, toDomain.d})
    if (!std::isfinite(v) || v == kOverflow) return ip.raise(Error::undefinedresult), false;
  // Grid cells per domain unit; a Domain of zero width makes these infinite and raises rangecheck.
  const double sx = (kGrid - 1) / (domain[1] - domain[0]), sy = (kGrid - 1) / (domain[3] - domain[2]);
  if (!std::isfinite(sx) || !std::isfinite(sy)) return ip.raise(Error::rangecheck), false;
  GrayRaster& r = painter.r;
  // Only the pixels of the domain's device bounds.
  const Matrix toDevice = multiply(m, ctm);
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  for (double dxv : {domain[0], domain[1]})
    for (double dyv : {domain[2], domain[3]}) {
      const Point p = transformPoint(toDevice, dxv, dyv);
      lx = std::min<double>(lx, p.x), hx = std::max<double>(hx, p.x);
      ly = std::min<double>(ly, p.y), hy = std::max<double>(hy, p.y);
    }
  const int32_t xFrom = int32_t(std::clamp(std::floor(lx) - 1 - r.x0, 0.0, double(r.width)));
  const int32_t xTo = int32_t(std::clamp(std::ceil(hx) + 1 - r.x0, 0.0, double(r.width)));
  const int32_t yFrom = int32_t(std::clamp(std::floor(ly) - 1 - r.y0, 0.0, double(r.height)));
  const int32_t yTo = int32_t(std::clamp(std::ceil(hy) + 1 - r.y0, 0.0, double(r.height)));
  for (int32_t y = yFrom; y < yTo; ++y)
    for (int32_t x = xFrom; x < xTo; ++x) {
      const Point p = transformPoint(toDomain, r.x0 + x + 0.5, r.y0 + y + 0.5);
      const double gx = (p.x - domain[0]) * sx, gy = (p.y - domain[2]) * sy;
      // Centres more than half a cell outside the grid are left unpainted, and those within that
      // half cell take the edge samples.
      if (!(gx >= -0.5 && gx <= kGrid - 0.5 && gy >= -0.5 && gy <= kGrid - 0.5)) continue;
      const double cx = std::clamp(gx, 0.0, double(kGrid - 1)), cy = std::clamp(gy, 0.0, double(kGrid - 1));
      // ix and iy stop at kGrid − 2 so the neighbours at +1 and +kGrid exist; gx = 127 gives ix =
      // 126 and fx = 1, which is exactly the last sample.
      const int ix = std::min(int(cx), kGrid - 2), iy = std::min(int(cy), kGrid - 2);
      const double fx = cx - ix, fy = cy - iy;
      const float* g0 = grid.data() + size_t(iy) * kGrid + size_t(ix);
      const double v = (1 - fy) * ((1 - fx) * g0[0] + fx * g0[1]) + fy * ((1 - fx) * g0[kGrid] + fx * g0[kGrid + 1]);
      r.grayRow(y)[x] = uint8_t(std::clamp(int(v + 0.5), 0, 255));
      r.coveredRow(y)[x] = 1;
      r.cover(x, y);
    }
  return true;
}

}  // namespace

// Type 1 is function-based; any other type reads a mesh with ctm as its coordinate matrix, type 4
// as free-form triangles, type 5 as a lattice and every other type as patches.
bool rasteriseShading(Interp& ip, const Object& d, int type, const ColourSpace& space, const Matrix& ctm,
                      GrayRaster* raster) {
  Painter painter(ip, space, *raster);
  if (type == 1) return functionBased(d, painter, ctm);
  painter.function = get(ip, d, "Function");
  // The gray table must exist before any vertex is read, because valueOf and grayOf depend on
  // whether a Function is set.
  if (!painter.makeTable()) return false;
  const int values = painter.function.type() != core::kNullType ? 1 : space.components;
  MeshReader in(ip, d, values);
  if (!in.start()) return false;
  switch (type) {
    case 4: return freeForm(in, painter, ctm);
    case 5: return lattice(d, in, painter, ctm);
    default: return patches(type, in, painter, ctm);
  }
}

}  // namespace graphics::shading
