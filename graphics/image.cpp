// image and imagemask: operand checks, the choice of renderer, and the
// gray level around the painting.
#include "graphics/image.h"

#include <cmath>

#include "graphics/fill.h"
#include "graphics/halftone.h"
#include "graphics/image_render.h"
#include "graphics/operands.h"

namespace graphics {

using core::Error;
using core::Interp;

namespace {

// A width or height operand, truncated. Negative sizes are refused, and so
// are sizes that no 32-bit count can hold.
bool readSize(Interp& ip, double v, int32_t* out) {
  if (v < 0.0) return ip.raise(Error::rangecheck), false;
  if (!(v < 2147483648.0)) return ip.raise(Error::limitcheck), false;
  *out = int32_t(v);
  return true;
}

// Operands top first: proc, matrix, bits or polarity, height, width.
bool readOperands(Interp& ip, bool mask, ImageParams* p) {
  p->mask = mask;
  if (mask) {
    p->bits = 1;
    p->polarity = ip.ostack.top(2).value != 0;
  } else {
    const double bits = number(ip, 2);
    if (bits != 1.0 && bits != 2.0 && bits != 4.0 && bits != 8.0) return ip.raise(Error::rangecheck), false;
    p->bits = int(bits);
  }
  if (!readMatrix(ip, ip.ostack.top(1), &p->matrix)) return false;
  // An image matrix without an inverse maps no sample anywhere: refused
  // before any data is read, instead of reading all of it for nothing.
  const Matrix inverse = invert(p->matrix);
  for (float v : {inverse.a, inverse.b, inverse.c, inverse.d, inverse.tx, inverse.ty})
    if (v == kOverflow) return ip.raise(Error::undefinedresult), false;
  if (!readSize(ip, number(ip, 4), &p->width) || !readSize(ip, number(ip, 3), &p->height)) return false;
  p->proc = ip.ostack.top(0);
  if (p->proc.type() == core::kFileType && !p->proc.readable()) return ip.raise(Error::invalidaccess), false;
  return true;
}

int imageOperator(Interp& ip, bool mask) {
  Graphics* g = need(ip);
  if (!g) return 0;
  ImageParams p;
  if (!readOperands(ip, mask, &p)) return 0;
  ip.ostack.pop(5);
  return paintImage(ip, *g, p, pageTarget(*g));
}

uint64_t rowBytes(const ImageParams& p) { return (uint64_t(p.width) * uint64_t(p.bits) + 7) / 8; }

}  // namespace

ImageTarget pageTarget(const Graphics& g) { return {pageBitmap(g), true}; }

raster::Bitmap ImageJob::bitmap() const { return target.clipped ? pageBitmap(g) : target.bitmap; }

raster::PaintSource ImageJob::paintForValue(int value) {
  // The current colour's tile is asked for when painting: the data
  // procedure may have changed the colour, and with it the tile's storage.
  if (p.mask) return currentPaint(g);
  g.gs().gray = decode[size_t(value)];
  rebuildGrayPattern(g);
  return currentPaint(g);
}

int paintImage(Interp& ip, Graphics& g, const ImageParams& given, const ImageTarget& target) {
  if (given.width == 0 || given.height == 0) return 0;
  ImageParams p = given;
  SampleReader reader(ip, p.proc, p.bits);
  reader.setProducer(p.producer);
  reader.limitFileBytes(rowBytes(p) * uint64_t(p.height));
  ImageJob job{ip, g, p, target, imageGeometry(p.matrix, g.gs().ctm, p.width, p.height), reader, {}};

  if (!p.mask && target.clipped && fastRendererApplies(ip, g, p, job.geo)) {
    renderFast(job);
    return reader.failed() ? reader.handlerResult() : 0;
  }
  // A single 8-bit sample too large for the device becomes 100 × 100
  // samples of its value over the unit square.
  if (!job.geo.inRange && !p.mask && p.width == 1 && p.height == 1 && p.bits == 8) {
    uint8_t v = 0;
    if (!reader.next(&v)) return reader.failed() ? reader.handlerResult() : 0;
    reader.repeat(v);
    p.width = p.height = 100;
    p.matrix.a = p.matrix.d = 100.0f;
    job.geo = imageGeometry(p.matrix, g.gs().ctm, p.width, p.height);
  }

  const float gray = g.gs().gray;
  const int top = (1 << p.bits) - 1;
  for (int v = 0; v <= top; ++v) job.decode[size_t(v)] = float(v) / float(top);

  if (!job.geo.inRange) {
    renderGeneral(job);
  } else {
    ClipPlace place;
    if (target.clipped) {
      place = classifyAgainstClip(g.pool, g.gs(), job.geo);
    } else {
      place = {ClipClass::inside, 0, 0, target.bitmap.width - 1, target.bitmap.height - 1};
    }
    if (place.kind == ClipClass::outside) {
      reader.skipBytes(rowBytes(p) * uint64_t(p.height));
    } else if ((!p.rowRenderer || renderRows(job, place) == ShapeResult::unsuitable) &&
               renderShapes(job, place) == ShapeResult::unsuitable) {
      renderGeneral(job);
    }
  }

  if (!p.mask) {
    g.gs().gray = gray;
    rebuildGrayPattern(g);
  }
  return reader.failed() ? reader.handlerResult() : 0;
}

int op_image(Interp& ip, int) { return imageOperator(ip, false); }
int op_imagemask(Interp& ip, int) { return imageOperator(ip, true); }

}  // namespace graphics
