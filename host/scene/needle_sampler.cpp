#include "host/scene/needle_sampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pp::cairo_painting {

namespace {
// Two neighbouring pixels of a row, the left one in the low half.
inline uint64_t pair(uint32_t left, uint32_t right) { return left | static_cast<uint64_t>(right) << 32; }
inline uint64_t pair_at(const uint32_t* left) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t both;
  std::memcpy(&both, left, sizeof both);
  return both;
#else
  return pair(left[0], left[1]);
#endif
}

// One premultiplied ARGB sample between four pixels (the upper and the lower pair), by 8-bit weights
// of the right (fx) and lower (fy) ones: each channel is the sum of the four weighed by
// (256 - fx or fx) x (256 - fy or fy), divided by 65536 and rounded.
#if defined(__SSE2__) && defined(__x86_64__)
// The same sum in two steps, exactly: down the columns first (at most 255 x 256, which fits 16
// bits), then across, in 32 bits with the column sums split into their high and low bytes.
inline uint32_t weigh(uint64_t upper_pair, uint64_t lower_pair, uint32_t fx, uint32_t fy) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i upper = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(upper_pair)), zero);
  const __m128i lower = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(lower_pair)), zero);
  // Left column's four channels, then the right one's.
  const __m128i columns = _mm_add_epi16(_mm_mullo_epi16(upper, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                        _mm_mullo_epi16(lower, _mm_set1_epi16(static_cast<short>(fy))));
  // Each channel's left and right column side by side, weighed and added in one step.
  const __m128i pairs = _mm_unpacklo_epi16(columns, _mm_srli_si128(columns, 8));
  const __m128i weights = _mm_set1_epi32(static_cast<int>(fx << 16 | (256 - fx)));
  const __m128i high = _mm_madd_epi16(_mm_srli_epi16(pairs, 8), weights);
  const __m128i low = _mm_madd_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), weights);
  const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(high, 8), low), _mm_set1_epi32(0x8000));
  const __m128i channels = _mm_packs_epi32(_mm_srli_epi32(sum, 16), zero);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(channels, zero)));
}
#else
// Blue and red, and green and alpha, of a pixel, each pair in two 32-bit lanes of a 64-bit word,
// so one multiplication weighs two channels.
inline uint64_t lanes(uint32_t p) { return (p & 0xFFu) | (static_cast<uint64_t>(p & 0xFF0000u) << 16); }

inline uint32_t weigh(uint64_t upper_pair, uint64_t lower_pair, uint32_t fx, uint32_t fy) {
  const uint32_t p00 = static_cast<uint32_t>(upper_pair), p10 = static_cast<uint32_t>(upper_pair >> 32);
  const uint32_t p01 = static_cast<uint32_t>(lower_pair), p11 = static_cast<uint32_t>(lower_pair >> 32);
  const uint64_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  constexpr uint64_t kHalf = 0x0000800000008000ull, kLow = 0x000000FF000000FFull;
  const uint64_t br = ((lanes(p00) * w00 + lanes(p10) * w10 + lanes(p01) * w01 + lanes(p11) * w11 + kHalf) >> 16) & kLow;
  const uint64_t ga = ((lanes(p00 >> 8) * w00 + lanes(p10 >> 8) * w10 + lanes(p01 >> 8) * w01 +
                        lanes(p11 >> 8) * w11 + kHalf) >> 16) & kLow;
  return static_cast<uint32_t>(br | (br >> 16) | (ga << 8) | (ga >> 8));
}
#endif

inline uint32_t bilinear(uint64_t upper_pair, uint64_t lower_pair, uint32_t fx, uint32_t fy) {
  // Four equal pixels (transparent ones, or inside a needle's body) are the sample itself, as the
  // weights add up to 65536.
  if (upper_pair == lower_pair && static_cast<uint32_t>(upper_pair) == static_cast<uint32_t>(upper_pair >> 32))
    return static_cast<uint32_t>(upper_pair);
  return weigh(upper_pair, lower_pair, fx, fy);
}

// A position in 16.16 fixed point, rounded to the nearest.
inline int64_t fixed(double value) {
  const double scaled = value * 65536;
  return scaled < 0 ? -static_cast<int64_t>(0.5 - scaled) : static_cast<int64_t>(scaled + 0.5);
}

// The range [from, to) of x where first + step * x lies within (low, high); empty when none.
void keep_within(double first, double step, double low, double high, double& from, double& to) {
  if (step == 0) {
    if (!(first > low && first < high)) to = from;
    return;
  }
  double a = (low - first) / step, b = (high - first) / step;
  if (a > b) std::swap(a, b);
  from = std::max(from, a), to = std::min(to, b);
}

// Whole pixels [first, end) within [0, width) around the range [from, to) of a row, one more on
// each side for rounding: bilinear samples colour no pixel beyond them.
void pixels_around(double from, double to, int width, int& first, int& end) {
  if (!(to > from)) {
    first = end = 0;
    return;
  }
  // Both lie within [0, width] here: floor and ceiling by truncation.
  first = from > 0 ? static_cast<int>(from) : 0;
  const int whole = static_cast<int>(to);
  end = to < width - 1 ? whole + (to > whole ? 1 : 0) + 1 : width;
}

// What it costs to walk a box, beside the pixels it covers: its range worked out for every row.
constexpr long kBoxCost = 24;
// Boxes are at most this wide, so finding them takes time in proportion to the bitmap's width.
constexpr int kWidestBox = 256;
}  // namespace

std::vector<InkBox> ink_boxes(pixman_image_t* bitmap) {
  const auto* pixels = reinterpret_cast<const uint32_t*>(pixman_image_get_data(bitmap));
  const int stride = pixman_image_get_stride(bitmap) / 4;
  const int width = pixman_image_get_width(bitmap), height = pixman_image_get_height(bitmap);
  // Each column's ink rows [top, bottom); none where top >= bottom.
  std::vector<int> top(width, height), bottom(width, 0);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (row[x] == 0) continue;
      top[x] = std::min(top[x], y), bottom[x] = y + 1;
    }
  }
  // The cheapest cover of columns [0, e) ends in a box (or a run of empty columns) from start[e]:
  // a box costs the pixels it spans, with a pixel's margin all round, and kBoxCost.
  std::vector<long> best(width + 1, LONG_MAX);
  std::vector<int> start(width + 1, 0);
  best[0] = 0;
  for (int e = 1; e <= width; ++e) {
    int t = height, b = 0;
    for (int s = e - 1; s >= 0 && e - s <= kWidestBox; --s) {
      t = std::min(t, top[s]), b = std::max(b, bottom[s]);
      const long cost = b > t ? static_cast<long>(e - s + 2) * (b - t + 2) + kBoxCost : 0;
      if (best[s] + cost < best[e]) best[e] = best[s] + cost, start[e] = s;
    }
  }
  std::vector<InkBox> boxes;
  for (int e = width; e > 0; e = start[e]) {
    InkBox box{e, height, start[e], 0};
    for (int x = start[e]; x < e; ++x) {
      if (bottom[x] <= top[x]) continue;
      box.left = std::min(box.left, x), box.right = x + 1;
      box.top = std::min(box.top, top[x]), box.bottom = std::max(box.bottom, bottom[x]);
    }
    if (box.right > box.left) boxes.push_back(box);
  }
  std::reverse(boxes.begin(), boxes.end());
  return boxes;
}

NeedleBitmap needle_bitmap(pixman_image_t* bitmap) {
  NeedleBitmap out;
  out.width = pixman_image_get_width(bitmap), out.height = pixman_image_get_height(bitmap);
  const auto* pixels = reinterpret_cast<const uint32_t*>(pixman_image_get_data(bitmap));
  const int stride = pixman_image_get_stride(bitmap) / 4;
  const size_t padded = static_cast<size_t>(out.width) + 2;
  out.pixels.assign(padded * (static_cast<size_t>(out.height) + 2), 0);
  for (int y = 0; y < out.height; ++y)
    std::copy_n(pixels + static_cast<size_t>(y) * stride, out.width, out.pixels.begin() + (y + 1) * padded + 1);
  out.boxes = ink_boxes(bitmap);
  return out;
}

namespace {
// The transformation from panel pixels to the bitmap's as the sampler walks it: row by row of the
// sprite's `bounds`, from each row's first pixel's centre.
struct Walk {
  const double (&m)[2][3];
  const PanelBox& b;
  // Where the sample of pixel (0, row) of the sprite falls in the bitmap: between the pixels whose
  // centres surround it.
  double row_u(int row) const { return m[0][0] * (b.x + 0.5) + m[0][1] * (b.y + row + 0.5) + m[0][2] - 0.5; }
  double row_v(int row) const { return m[1][0] * (b.x + 0.5) + m[1][1] * (b.y + row + 0.5) + m[1][2] - 0.5; }
  // Along a row along which u or v stays put, the range is worked out row by row, with no lines.
  const bool slanted = m[0][0] != 0 && m[1][0] != 0;
};

// A box's part of a row as lines in the row: x between the greater of lower_u + slope_u row and
// lower_v + slope_v row, and the lesser of the upper ones; and the rows it can meet at all.
struct BoxLines {
  double lower_u, upper_u, slope_u, lower_v, upper_v, slope_v;
  int first_row, end_row;
};

// The pixels of one row to sample, and where its fixed-point stepping starts.
struct Span {
  int row, first, end, origin;
};

// Merges the spans from `from` on (one row's, in order of their first pixel) where they touch.
void merge_touching(std::vector<Span>& spans, size_t from) {
  size_t kept = from;
  for (size_t i = from; i < spans.size(); ++i) {
    if (kept > from && spans[i].first <= spans[kept - 1].end)
      spans[kept - 1].end = std::max(spans[kept - 1].end, spans[i].end);
    else
      spans[kept++] = spans[i];
  }
  spans.resize(kept);
}

BoxLines lines_of(const InkBox& box, const Walk& walk) {
  const double (&m)[2][3] = walk.m;
  const PanelBox& b = walk.b;
  BoxLines l{};
  if (walk.slanted) {
    const double u0 = walk.row_u(0), v0 = walk.row_v(0);
    const double inverse_u = 1 / m[0][0], inverse_v = 1 / m[1][0];
    l.lower_u = (box.left - 1 - u0) * inverse_u, l.upper_u = (box.right - u0) * inverse_u;
    l.lower_v = (box.top - 1 - v0) * inverse_v, l.upper_v = (box.bottom - v0) * inverse_v;
    if (inverse_u < 0) std::swap(l.lower_u, l.upper_u);
    if (inverse_v < 0) std::swap(l.lower_v, l.upper_v);
    l.slope_u = -m[0][1] * inverse_u, l.slope_v = -m[1][1] * inverse_v;
  }
  // The rows: its corners (as far as samples reach) taken back to the panel, a row's margin round.
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  double top = 1e300, bottom = -1e300;
  for (double u : {box.left - 0.5, box.right + 0.5}) {
    for (double v : {box.top - 0.5, box.bottom + 0.5}) {
      const double row = (m[0][0] * (v - m[1][2]) - m[1][0] * (u - m[0][2])) / det - b.y - 0.5;
      top = std::min(top, row), bottom = std::max(bottom, row);
    }
  }
  // Whole rows within [0, height], rounded down.
  auto clamped = [&](double row) { return row <= 0 ? 0 : row >= b.height ? b.height : static_cast<int>(row); };
  l.first_row = 0, l.end_row = b.height;
  if (std::isfinite(top) && std::isfinite(bottom))
    l.first_row = std::max(0, clamped(top) - 1), l.end_row = std::min(b.height, clamped(bottom) + 2);
  return l;
}

// Adds the spans of one row to `spans`: where the row meets each box, a pixel beyond for what
// bilinear sampling reaches, in column order and merged where they touch. Returns how many.
size_t add_row_spans(int row, const NeedleBitmap& bitmap, const std::vector<BoxLines>& lines, const Walk& walk,
                     std::vector<Span>& spans) {
  const double (&m)[2][3] = walk.m;
  const PanelBox& b = walk.b;
  const std::vector<InkBox>& boxes = bitmap.boxes;
  const double row_u = walk.row_u(row), row_v = walk.row_v(row);
  // Where the row meets the bitmap at all: the positions are stepped from its first pixel.
  double from = 0, to = b.width;
  keep_within(row_u, m[0][0], -1, bitmap.width, from, to);
  keep_within(row_v, m[1][0], -1, bitmap.height, from, to);
  int origin = 0, end = 0;
  pixels_around(from, to, b.width, origin, end);
  if (end <= origin) return 0;
  const size_t row_start = spans.size();
  for (size_t k = 0; k < boxes.size(); ++k) {
    const BoxLines& l = lines[k];
    if (row < l.first_row || row >= l.end_row) continue;
    double f = from, t = to;
    if (walk.slanted) {
      f = std::max(f, std::max(l.lower_u + l.slope_u * row, l.lower_v + l.slope_v * row));
      t = std::min(t, std::min(l.upper_u + l.slope_u * row, l.upper_v + l.slope_v * row));
    } else {
      keep_within(row_u, m[0][0], boxes[k].left - 1, boxes[k].right, f, t);
      keep_within(row_v, m[1][0], boxes[k].top - 1, boxes[k].bottom, f, t);
    }
    int first = 0, last = 0;
    pixels_around(f, t, b.width, first, last);
    first = std::max(first, origin), last = std::min(last, end);
    if (last <= first) continue;
    // Into its place by its first pixel, merged with those it touches.
    size_t at = spans.size();
    spans.push_back({row, first, last, origin});
    for (; at > row_start && spans[at - 1].first > first; --at) std::swap(spans[at - 1], spans[at]);
  }
  merge_touching(spans, row_start);
  return spans.size() - row_start;
}

// Samples the bitmap along the spans into the sprite, row by row, and lists them in `sampled`; the
// sprite is reused, and what lies beside them is left as it was, never to be shown. Bounds and
// positions are held in locals, as the stores to the sprite could otherwise be taken to change them.
void sample_spans(const NeedleBitmap& bitmap, const Walk& walk, const std::vector<Span>& spans, pixman_image_t* sprite,
                  std::vector<SpriteSpan>& sampled) {
  const int width = bitmap.width, height = bitmap.height;
  // Bitmap pixel (i, j) at pixels[j * stride + i], for i in [-1, width] and j in [-1, height].
  const int stride = width + 2;
  const uint32_t* pixels = bitmap.pixels.data() + stride + 1;
  auto* out = reinterpret_cast<uint32_t*>(pixman_image_get_data(sprite));
  const int out_stride = pixman_image_get_stride(sprite) / 4;
  const int64_t du = fixed(walk.m[0][0]), dv = fixed(walk.m[1][0]);
  sampled.resize(spans.size());
  SpriteSpan* kept = sampled.data();
  const Span* span = spans.data();
  const Span* const last = span + spans.size();
  while (span != last) {
    const int row = span->row, origin = span->origin;
    uint32_t* const line = out + static_cast<size_t>(row) * out_stride;
    // 16.16 fixed point from here on, stepping along the row from its origin.
    const int64_t u_origin = fixed(walk.row_u(row) + walk.m[0][0] * origin);
    const int64_t v_origin = fixed(walk.row_v(row) + walk.m[1][0] * origin);
    for (; span != last && span->row == row; ++span, ++kept) {
      const int first = span->first, end = span->end;
      *kept = {row, first, end};
      int64_t u = u_origin + (first - origin) * du, v = v_origin + (first - origin) * dv;
      for (int x = first; x < end; ++x, u += du, v += dv) {
        const int i = static_cast<int>(u >> 16), j = static_cast<int>(v >> 16);
        const uint32_t fx = static_cast<uint32_t>((u >> 8) & 0xFF), fy = static_cast<uint32_t>((v >> 8) & 0xFF);
        // Unsigned, one comparison tells both ends: i and i + 1 within the bordered bitmap, or a
        // sample wholly beyond the bitmap.
        if (static_cast<unsigned>(i + 1) > static_cast<unsigned>(width) ||
            static_cast<unsigned>(j + 1) > static_cast<unsigned>(height)) {
          line[x] = 0;
          continue;
        }
        const uint32_t* top = pixels + static_cast<ptrdiff_t>(j) * stride + i;
        line[x] = bilinear(pair_at(top), pair_at(top + stride), fx, fy);
      }
    }
  }
}
}  // namespace

PanelBox sample_needle(const NeedleBitmap& bitmap, const double (&m)[2][3], const PanelBox& b, pixman_image_t* sprite,
                       std::vector<SpriteSpan>& sampled) {
  sampled.clear();
  const Walk walk{m, b};
  // Scratch kept from one call to the next, so a frame allocates nothing.
  thread_local std::vector<BoxLines> lines;
  thread_local std::vector<Span> spans;
  lines.clear();
  spans.clear();
  int first_row = b.height, end_row = 0;
  for (const InkBox& box : bitmap.boxes) {
    lines.push_back(lines_of(box, walk));
    first_row = std::min(first_row, lines.back().first_row), end_row = std::max(end_row, lines.back().end_row);
  }
  int ink_left = b.width, ink_right = 0, ink_top = b.height, ink_bottom = 0;
  for (int row = first_row; row < end_row; ++row) {
    const size_t added = add_row_spans(row, bitmap, lines, walk, spans);
    if (added == 0) continue;
    ink_left = std::min(ink_left, spans[spans.size() - added].first), ink_right = std::max(ink_right, spans.back().end);
    ink_top = std::min(ink_top, row), ink_bottom = row + 1;
  }
  if (ink_right <= ink_left) return {};
  sample_spans(bitmap, walk, spans, sprite, sampled);
  return {b.x + ink_left, b.y + ink_top, ink_right - ink_left, ink_bottom - ink_top};
}

namespace {
// A premultiplied pixel over another: the lower one weighed by what the upper one lets through
// (each channel times 255 - alpha, divided by 255 and rounded), the upper one added, each
// channel held at 255.
inline uint32_t over(uint32_t upper, uint32_t lower) {
  const uint32_t alpha = upper >> 24;
  if (alpha == 0xFF) return upper;
  if (upper == 0) return lower;
  const uint32_t through = 255 - alpha;
  // Blue and red, and green and alpha, two 16-bit lanes each.
  uint32_t rb = (lower & 0xFF00FFu) * through + 0x800080u;
  uint32_t ga = ((lower >> 8) & 0xFF00FFu) * through + 0x800080u;
  rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
  ga = ((ga + ((ga >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
  rb += upper & 0xFF00FFu;
  ga += (upper >> 8) & 0xFF00FFu;
  rb = (rb | (0x1000100u - ((rb >> 8) & 0x10001u))) & 0xFF00FFu;
  ga = (ga | (0x1000100u - ((ga >> 8) & 0x10001u))) & 0xFF00FFu;
  return rb | ga << 8;
}

#if defined(__SSE2__)
// The same for four pixels at once, skipping four transparent ones and copying four opaque ones.
inline void over4(const uint32_t* upper, uint32_t* lower) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(top, zero)) == 0xFFFF) return;
  const __m128i alpha_mask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(top, alpha_mask), alpha_mask)) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), top);
    return;
  }
  const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
  const __m128i channel_max = _mm_set1_epi16(0xFF), half = _mm_set1_epi16(0x80), by255 = _mm_set1_epi16(0x101);
  auto weigh = [&](__m128i top16, __m128i bottom16) {
    // Each pixel's 255 - alpha in all four of its channels.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(top16, 0xFF), 0xFF);
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(bottom16, _mm_xor_si128(alpha, channel_max)), half);
    return _mm_mulhi_epu16(product, by255);
  };
  const __m128i low = weigh(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i high = weigh(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lower), _mm_adds_epu8(_mm_packus_epi16(low, high), top));
}
#endif
}  // namespace

void lay_spans(pixman_image_t* sprite, const PanelBox& bounds, const std::vector<SpriteSpan>& spans,
               pixman_image_t* canvas, const PanelBox& area) {
  const auto* from = reinterpret_cast<const uint32_t*>(pixman_image_get_data(sprite));
  const int from_stride = pixman_image_get_stride(sprite) / 4;
  auto* to = reinterpret_cast<uint32_t*>(pixman_image_get_data(canvas));
  const int to_stride = pixman_image_get_stride(canvas) / 4;
  const int canvas_width = pixman_image_get_width(canvas), canvas_height = pixman_image_get_height(canvas);
  // Sprite rows and columns within the area and the canvas.
  const int top = std::max(area.y, 0) - bounds.y, bottom = std::min(area.y + area.height, canvas_height) - bounds.y;
  const int left = std::max(area.x, 0) - bounds.x, right = std::min(area.x + area.width, canvas_width) - bounds.x;
  auto span = std::lower_bound(spans.begin(), spans.end(), top,
                               [](const SpriteSpan& s, int row) { return s.row < row; });
  for (; span != spans.end() && span->row < bottom; ++span) {
    const int first = std::max(span->first, left), end = std::min(span->end, right);
    if (end <= first) continue;
    const uint32_t* upper = from + static_cast<size_t>(span->row) * from_stride;
    uint32_t* lower = to + static_cast<size_t>(bounds.y + span->row) * to_stride + bounds.x;
    int x = first;
#if defined(__SSE2__)
    for (; x + 4 <= end; x += 4) over4(upper + x, lower + x);
#endif
    for (; x < end; ++x) lower[x] = over(upper[x], lower[x]);
  }
}

}  // namespace pp::cairo_painting
