// The image facility: straight RGBA pixels that a page makes (from pixels, from the bytes of
// an image file or from a file path) and holds by resource identifier, for menu icons and
// for reading back.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/expected.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/facilities/resources.h"

namespace webshell {

// Rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), alpha not premultiplied.
// Every field has an initialiser. For the mingw-w64 target only, clang-tidy 16's analyzer
// takes an Image moved out of a returned Expected (std::get on its variant) for garbage.
// NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign)
struct Image : Resource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Largest side an image may have; also keeps width x height x 4 far from overflowing.
inline constexpr std::uint32_t max_image_side = 16384;
// Largest image file image:from_path reads.
inline constexpr std::size_t max_image_file_bytes = 64u << 20;

// Turns the bytes of an image file (PNG, JPEG, ...) into pixels; the error is the
// decoder's own description. The backend supplies it.
using ImageDecoder =
    std::function<platform::Expected<Image, std::string>(std::span<const std::uint8_t> bytes)>;

// Checks a width, height and pixel buffer; the error names what is wrong.
platform::Expected<void, std::string> check_image(std::uint64_t width, std::uint64_t height,
                                                  std::size_t rgba_size);

struct ImageFacilities {
    ResourceTable* resources = nullptr;
    // Without a decoder, image:from_bytes and image:from_path answer that decoding is not
    // available.
    ImageDecoder decode;
};

// image:new {rgba: [u8], width, height} -> rid
// image:from_bytes {bytes: [u8]} or a bytes payload -> rid
// image:from_path {path: absolute path} -> rid
// image:rgba {rid} -> [u8]
// image:size {rid} -> {"width": w, "height": h}
void add_image_facilities(Router& router, ImageFacilities facilities);

} // namespace webshell
