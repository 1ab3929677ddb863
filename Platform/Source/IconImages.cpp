// IconImages: libpng and libwebp behind the icon checks.

#include "Platform/Source/IconImages.hpp"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Platform::IconImages {
namespace {

// libpng's allocations, counted against what the pixel buffer leaves of the
// bound. Each block carries its size in front so that the free can count it back.
struct MemoryBudget {
  std::uint64_t Limit = kMaxIconMemory;
  std::uint64_t Used = 0;      // libpng's blocks.
  std::uint64_t Reserved = 0;  // The pixel buffer, once its size is known.
  std::uint64_t Peak = 0;
};

// The header is as wide as the strictest fundamental alignment, so the pointer behind it is as
// well aligned as malloc's own; it must also be wide enough for the stored size.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

// A null return is how libpng learns that the bound is reached; it then fails through QuietError,
// or the create call itself returns null.
png_voidp CountedMalloc(png_structp png, png_alloc_size_t size) {
  auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
  // Testing the size alone first keeps the sum from wrapping on a huge request. With a limit of
  // 100, 60 used and 30 reserved, a request for 10 passes and one for 11 is refused.
  if (size > budget->Limit || budget->Used + budget->Reserved + size > budget->Limit) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->Used += size;
  budget->Peak = std::max(budget->Peak, budget->Used + budget->Reserved);
  return block + kBlockHeader;
}

void CountedFree(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) return;
  // Steps back to the address malloc returned, which is the only one free accepts.
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
  budget->Used -= size;
  std::free(block);
}

void QuietWarning(png_structp, png_const_charp) {}

// libpng's default handler prints to standard error; the icon checks only
// need to know that the image failed.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct PngInput {
  std::string_view Bytes;
  std::size_t Offset = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // Offset never passes the end, so the subtraction cannot wrap: with 10 bytes and offset 8, a
  // read of 4 fails because only 2 remain. png_error does not return, so the copy below runs only
  // for a full read.
  if (input->Bytes.size() - input->Offset < length) png_error(png, "truncated image");
  std::memcpy(out, input->Bytes.data() + input->Offset, length);
  input->Offset += length;
}

// Everything between setjmp and the end of the decode. Its own locals are
// all trivial, since a libpng error leaves through longjmp; the pixel buffer
// belongs to the caller.
bool RunPngRead(png_structp png, png_infop info, MemoryBudget& budget, RgbaImage& image) {
  // The first pass yields 0 and continues; a later libpng error jumps back here with 1. The image
  // may be partly filled by then, and DecodePng discards it.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxIconSide, kMaxIconSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::uint64_t pixel_bytes = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || pixel_bytes > kMaxIconMemory) return false;
  // Reserved before the pixels are allocated, so that libpng's later row buffers have to fit in
  // what remains of the bound.
  budget.Reserved = pixel_bytes;
  if (budget.Used + budget.Reserved > budget.Limit) return false;
  budget.Peak = std::max(budget.Peak, budget.Used + budget.Reserved);

  const int color = png_get_color_type(png, info);
  png_set_expand(png);  // Palette and low-depth grey to 8 bits, tRNS to alpha.
  png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Images with neither an alpha channel nor transparency data get an opaque fourth byte; the
  // others already gain theirs from the expansion above.
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Gives 7 passes for an interlaced image and 1 otherwise; it has to come before the update
  // below, which fixes the output layout.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Confirms that the transformations really lead to four bytes per pixel, since each row is
  // written at that stride into the buffer.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) return false;

  image.Width = width;
  image.Height = height;
  image.Pixels.assign(pixel_bytes, '\0');
  // Each pass goes over the same rows again, because a later interlace pass adds its pixels to
  // those already there.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 row = 0; row < height; ++row) {
      png_read_row(png, reinterpret_cast<png_bytep>(image.Pixels.data()) + std::size_t{row} * width * 4, nullptr);
    }
  }
  // Reads on to the end of the image, so a file cut off after its pixel data fails too.
  png_read_end(png, nullptr);
  return true;
}

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

bool RunPngWrite(png_structp png, png_infop info, const RgbaImage& image, std::string& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, WriteToString, NoFlush);
  png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t row = 0; row < image.Height; ++row) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.Pixels.data()) + std::size_t{row} * image.Width * 4);
  }
  png_write_end(png, nullptr);
  return true;
}

// The encoders read width times height times 4 bytes through a bare pointer, so the buffer must
// match exactly: a 2 by 3 image needs 24 bytes.
bool HoldsWholeImage(const RgbaImage& image) {
  return image.Width > 0 && image.Height > 0 && image.Width <= kMaxIconSide && image.Height <= kMaxIconSide &&
         image.Pixels.size() == std::uint64_t{image.Width} * image.Height * 4;
}

}  // namespace

// The budget must outlive the read struct, whose frees still count against it. The peak is
// reported for failed decodes too, except when the struct could not be created.
std::optional<RgbaImage> DecodePng(std::string_view bytes, DecodeStats* stats) {
  MemoryBudget budget;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning, &budget,
                                             CountedMalloc, CountedFree);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  PngInput input{bytes, 0};
  RgbaImage image;
  bool decoded = false;
  if (info != nullptr) {
    png_set_read_fn(png, &input, ReadFromMemory);
    decoded = RunPngRead(png, info, budget, image);
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (stats != nullptr) stats->PeakBytes = budget.Peak;
  if (!decoded) return std::nullopt;
  return image;
}

std::optional<RgbaImage> DecodeWebp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0;
  int height = 0;
  if (WebPGetInfo(data, bytes.size(), &width, &height) == 0) return std::nullopt;
  const std::uint64_t pixel_bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
  // The sign checks also cover the product above, which means nothing for negative sides; nothing
  // is allocated until they pass.
  if (width <= 0 || height <= 0 || width > int(kMaxIconSide) || height > int(kMaxIconSide) ||
      pixel_bytes > kMaxIconMemory)
    return std::nullopt;
  RgbaImage image{std::uint32_t(width), std::uint32_t(height), std::string(pixel_bytes, '\0')};
  // Decodes straight into the string, with its size and a row stride of width times 4 as the
  // bounds.
  if (WebPDecodeRGBAInto(data, bytes.size(), reinterpret_cast<std::uint8_t*>(image.Pixels.data()), pixel_bytes,
                         width * 4) == nullptr)
    return std::nullopt;
  return image;
}

std::optional<std::string> EncodePng(const RgbaImage& image) {
  if (!HoldsWholeImage(image)) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::string out;
  // A missing info struct skips the write but still reaches the destroy call, and whatever a
  // failed write left in the string is dropped.
  const bool written = info != nullptr && RunPngWrite(png, info, image, out);
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  if (!written) return std::nullopt;
  return out;
}

std::optional<std::string> EncodeLosslessWebp(const RgbaImage& image) {
  if (!HoldsWholeImage(image)) return std::nullopt;
  std::uint8_t* encoded = nullptr;
  const std::size_t size =
      WebPEncodeLosslessRGBA(reinterpret_cast<const std::uint8_t*>(image.Pixels.data()), int(image.Width),
                             int(image.Height), int(image.Width) * 4, &encoded);
  if (size == 0 || encoded == nullptr) {
    WebPFree(encoded);
    return std::nullopt;
  }
  // The encoder allocated the result, so it is copied out and then released with WebPFree.
  std::string out(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  return out;
}

}  // namespace Platform::IconImages
