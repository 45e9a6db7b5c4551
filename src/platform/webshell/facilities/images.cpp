#include "platform/webshell/facilities/images.h"

#include <filesystem>
#include <memory>

#include "platform/os/image_file.h"
#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/facility_args.h"

namespace webshell {
namespace {

// Absolute by the system's own rules: on Windows "/x" depends on the current drive, "C:/x"
// does not.
bool absolute_path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end())).is_absolute();
}

using Answer = FacilityAnswer;

std::string size_json(const Image& image) {
    return "{\"width\":" + std::to_string(image.width) +
           ",\"height\":" + std::to_string(image.height) + "}";
}

Answer store(ResourceTable& resources, const Call& call, Image image) {
    auto owned = std::make_shared<Image>(std::move(image));
    return std::to_string(resources.add(call.webview_label(), std::move(owned)));
}

// A decoder's result is checked like a page's pixels: a backend fault must not hand the
// page an image whose buffer does not match its size.
Answer decode_and_store(const ImageFacilities& env, const Call& call,
                        std::span<const std::uint8_t> bytes, const std::string& what) {
    if (!env.decode)
        return platform::unexpected(std::string("image decoding is not available"));
    if (bytes.empty())
        return platform::unexpected("cannot decode " + what + ": no bytes");
    auto image = env.decode(bytes);
    if (!image)
        return platform::unexpected("cannot decode " + what + ": " + image.error());
    if (auto checked = check_image(image->width, image->height, image->rgba.size()); !checked)
        return platform::unexpected("cannot decode " + what + ": " + checked.error());
    return store(*env.resources, call, std::move(*image));
}

platform::Expected<std::shared_ptr<Image>, std::string> image_of(const ResourceTable& resources,
                                                                 const Call& call) {
    auto rid = u64_arg(call, "rid");
    if (!rid)
        return platform::unexpected(rid.error());
    return resources.get<Image>(call.webview_label(), *rid, "an image");
}

} // namespace

platform::Expected<void, std::string> check_image(std::uint64_t width, std::uint64_t height,
                                                  std::size_t rgba_size) {
    if (width == 0 || height == 0 || width > max_image_side || height > max_image_side) {
        return platform::unexpected("an image is 1 to " + std::to_string(max_image_side) +
                                    " pixels wide and high, not " + std::to_string(width) + " x " +
                                    std::to_string(height));
    }
    const std::uint64_t needed = width * height * 4;
    if (rgba_size != needed) {
        return platform::unexpected("a " + std::to_string(width) + " x " + std::to_string(height) +
                                    " image needs " + std::to_string(needed) +
                                    " bytes of RGBA data, not " + std::to_string(rgba_size));
    }
    return {};
}

void add_image_facilities(Router& router, ImageFacilities facilities) {
    auto env = std::make_shared<const ImageFacilities>(std::move(facilities));

    router.add("image:new", answering([env](const Call& call) -> Answer {
                   auto rgba = bytes_arg(call, "rgba");
                   if (!rgba)
                       return platform::unexpected(rgba.error());
                   auto width = u64_arg(call, "width");
                   if (!width)
                       return platform::unexpected(width.error());
                   auto height = u64_arg(call, "height");
                   if (!height)
                       return platform::unexpected(height.error());
                   if (auto checked = check_image(*width, *height, rgba->size()); !checked)
                       return platform::unexpected(checked.error());
                   Image image;
                   image.width = static_cast<std::uint32_t>(*width);
                   image.height = static_cast<std::uint32_t>(*height);
                   image.rgba = std::move(*rgba);
                   return store(*env->resources, call, std::move(image));
               }));

    router.add("image:from_bytes", answering([env](const Call& call) -> Answer {
                   if (const Call::RawBytes* raw = call.raw_bytes())
                       return decode_and_store(*env, call, raw->bytes, "the image bytes");
                   auto bytes = bytes_arg(call, "bytes");
                   if (!bytes)
                       return platform::unexpected(bytes.error());
                   return decode_and_store(*env, call, *bytes, "the image bytes");
               }));

    router.add("image:from_path", answering([env](const Call& call) -> Answer {
                   auto path = call.string_arg("path");
                   if (!path)
                       return platform::unexpected(path.error());
                   // A relative path would depend on the process's working folder, which
                   // the page neither knows nor should steer.
                   if (!absolute_path(*path)) {
                       return platform::unexpected("image path `" + *path + "` is not absolute");
                   }
                   auto bytes = platform::os::read_image_file(*path, max_image_file_bytes);
                   if (!bytes)
                       return platform::unexpected(bytes.error());
                   return decode_and_store(*env, call, *bytes, "image file `" + *path + "`");
               }));

    router.add("image:rgba", answering([env](const Call& call) -> Answer {
                   auto image = image_of(*env->resources, call);
                   if (!image)
                       return platform::unexpected(image.error());
                   const std::vector<std::uint8_t>& rgba = (*image)->rgba;
                   std::string out;
                   out.reserve(rgba.size() * 4 + 2);
                   out += '[';
                   for (std::size_t i = 0; i < rgba.size(); ++i) {
                       if (i > 0)
                           out += ',';
                       out += std::to_string(rgba[i]);
                   }
                   out += ']';
                   return out;
               }));

    router.add("image:size", answering([env](const Call& call) -> Answer {
                   auto image = image_of(*env->resources, call);
                   if (!image)
                       return platform::unexpected(image.error());
                   return size_json(**image);
               }));
}

} // namespace webshell
