#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "facility_harness.h"
#include "platform/os/error_text.h"

namespace webshell {
namespace {

namespace fs = std::filesystem;

// Stands in for the backend's decoder: "PIX" <width> <height> <rgba...>. A "LIE" file
// claims a size its pixels do not fill, like a faulty decoder would.
platform::Expected<Image, std::string> fake_decode(std::span<const std::uint8_t> bytes) {
    const auto magic = bytes.first(std::min<std::size_t>(3, bytes.size()));
    const std::string head(magic.begin(), magic.end());
    if ((head != "PIX" && head != "LIE") || bytes.size() < 5)
        return platform::unexpected(std::string("unknown format"));
    Image image;
    image.width = bytes[3];
    image.height = bytes[4];
    image.rgba.assign(bytes.begin() + 5, bytes.end());
    if (head == "LIE")
        image.width += 1;
    return image;
}

std::vector<std::uint8_t> pix(std::uint8_t width, std::uint8_t height) {
    std::vector<std::uint8_t> out{'P', 'I', 'X', width, height};
    for (int i = 0; i < width * height * 4; ++i)
        out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

std::string json_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i > 0 ? "," : "") + std::to_string(bytes[i]);
    return out + "]";
}

class Images : public testing::FacilityHarness {
protected:
    Images() {
        add_image_facilities(router, {&resources, &fake_decode});
        folder = fs::temp_directory_path() / ("webshell-images-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    ~Images() override { fs::remove_all(folder); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return json_path(path);
    }
    // With "/" between names: a JSON string as it stands, and a path every system reads.
    static std::string json_path(const fs::path& path) { return path.generic_string(); }

    fs::path folder;
};

TEST_F(Images, PixelsGoInAndComeBackWithTheirSize) {
    const std::string rid =
        value("image:new", "{\"rgba\":[1,2,3,4,5,6,7,8],\"width\":2,\"height\":1}");
    EXPECT_EQ(value("image:size", "{\"rid\":" + rid + "}"), "{\"width\":2,\"height\":1}");
    EXPECT_EQ(value("image:rgba", "{\"rid\":" + rid + "}"), "[1,2,3,4,5,6,7,8]");

    // Bytes of an image file, as an argument or as the whole payload, and a file on disk.
    const auto file = pix(1, 2);
    const std::string from_args = value("image:from_bytes", "{\"bytes\":" + json_bytes(file) + "}");
    const std::string from_payload = run_bytes("image:from_bytes", file).substr(8);
    const std::string from_path =
        value("image:from_path", "{\"path\":\"" + write("a.pix", file) + "\"}");
    for (const std::string& id : {from_args, from_payload, from_path}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value("image:size", "{\"rid\":" + id + "}"), "{\"width\":1,\"height\":2}");
        EXPECT_EQ(value("image:rgba", "{\"rid\":" + id + "}"), "[0,1,2,3,4,5,6,7]");
    }
    // Identifiers are all different and never 0.
    EXPECT_NE(rid, "0");
    EXPECT_NE(from_args, from_payload);
    EXPECT_NE(from_payload, from_path);
}

TEST_F(Images, RefusedArgumentsAndFiles) {
    const std::string big = json_path(folder / "big.pix");
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, max_image_file_bytes + 1);
    const std::string directory = json_path(folder);
    const std::string missing = json_path(folder / "missing.pix");
    const std::string junk = write("junk.pix", {'J', 'U', 'N', 'K', 0});
    const std::string lie = write("lie.pix", {'L', 'I', 'E', 1, 1, 0, 0, 0, 0});

    struct Row {
        const char* command;
        std::string args;
        std::string answer;
    };
    std::vector<Row> rows = {
        {"image:new", R"({"width":1,"height":1})",
         "reject invalid args `rgba` for command `image:new`: command image:new missing "
         "required key rgba"},
        {"image:new", R"({"rgba":"abcd","width":1,"height":1})",
         "reject invalid args `rgba` for command `image:new`: invalid type: string \"abcd\", "
         "expected a sequence of bytes"},
        {"image:new", R"({"rgba":[1,2,256,4],"width":1,"height":1})",
         "reject invalid args `rgba` for command `image:new`: invalid value: integer `256`, "
         "expected u8"},
        {"image:new", R"({"rgba":[1,2,-3,4],"width":1,"height":1})",
         "reject invalid args `rgba` for command `image:new`: invalid type: integer `-3`, "
         "expected u8"},
        {"image:new", R"({"rgba":[1,2,3,4],"width":1.5,"height":1})",
         "reject invalid args `width` for command `image:new`: invalid type: floating point "
         "`1.5`, expected u64"},
        {"image:new", R"({"rgba":[1,2,3],"width":1,"height":1})",
         "reject a 1 x 1 image needs 4 bytes of RGBA data, not 3"},
        {"image:new", R"({"rgba":[],"width":0,"height":0})",
         "reject an image is 1 to 16384 pixels wide and high, not 0 x 0"},
        // A size whose byte count would overflow is refused before anything is multiplied.
        {"image:new", R"({"rgba":[1,2,3,4],"width":4294967296,"height":4294967296})",
         "reject an image is 1 to 16384 pixels wide and high, not 4294967296 x 4294967296"},
        {"image:from_bytes", R"({"bytes":[]})", "reject cannot decode the image bytes: no bytes"},
        {"image:from_bytes", R"({"bytes":[1,2,3]})",
         "reject cannot decode the image bytes: unknown format"},
        {"image:from_path", R"({"path":"a.pix"})", "reject image path `a.pix` is not absolute"},
        {"image:from_path", R"({"path":""})", "reject image path `` is not absolute"},
        {"image:from_path", R"({"path":7})",
         "reject invalid args `path` for command `image:from_path`: invalid type: integer `7`, "
         "expected a string"},
        {"image:from_path", "{\"path\":\"" + missing + "\"}",
         "reject cannot read image file `" + missing + "`: " + platform::os::os_error_text(2)},
        {"image:from_path", "{\"path\":\"" + directory + "\"}",
         "reject cannot read image file `" + directory + "`: not a regular file"},
        {"image:from_path", "{\"path\":\"" + big + "\"}",
         "reject cannot read image file `" + big + "`: larger than 64 MiB"},
        {"image:from_path", "{\"path\":\"" + junk + "\"}",
         "reject cannot decode image file `" + junk + "`: unknown format"},
        // A decoder's answer is checked like a page's pixels.
        {"image:from_path", "{\"path\":\"" + lie + "\"}",
         "reject cannot decode image file `" + lie +
             "`: a 2 x 1 image needs 8 bytes of RGBA data, not 4"},
        {"image:size", R"({})",
         "reject invalid args `rid` for command `image:size`: command image:size missing "
         "required key rid"},
        {"image:size", R"({"rid":999})", "reject resource id 999 is invalid"},
        {"image:rgba", R"({"rid":0})", "reject resource id 0 is invalid"},
    };
#ifndef _WIN32
    // A named pipe must not hang the caller waiting for a writer (Windows has none in its
    // file system).
    const std::string fifo = json_path(folder / "pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rows.push_back({"image:from_path", "{\"path\":\"" + fifo + "\"}",
                    "reject cannot read image file `" + fifo + "`: not a regular file"});
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.args);
        EXPECT_EQ(run(row.command, row.args), row.answer);
    }
    EXPECT_EQ(run_bytes("image:size", {1, 2}),
              "reject invalid args `rid` for command `image:size`: command image:size expected a "
              "value for key rid but the IPC call used a bytes payload");
    // Nothing refused was kept.
    EXPECT_EQ(resources.size(), 0u);
}

TEST_F(Images, WithoutADecoderOnlyPixelsWork) {
    Router bare(permissions, nullptr);
    add_image_facilities(bare, {&resources, nullptr});
    auto answer = std::make_shared<test_support::RecordingAnswer>();
    {
        Call call = test_support::make_call("image:from_bytes", Call::RawBytes{pix(1, 1)}, answer);
        bare.deliver(call, {"main", "main", true, "webshell://localhost/"});
    }
    EXPECT_EQ(answer->answers(),
              std::vector<std::string>{"reject image decoding is not available"});
}

TEST_F(Images, ReleasedAndForeignImagesAreUnknown) {
    const std::string rid = value("image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
    const std::string args = "{\"rid\":" + rid + "}";
    // Another web view of the same window cannot reach it, nor release it.
    EXPECT_EQ(run("image:size", args, "other"), "reject resource id " + rid + " is invalid");
    EXPECT_EQ(run("resources:close", args, "other"), "reject resource id " + rid + " is invalid");
    EXPECT_EQ(value("resources:close", args), "null");
    EXPECT_EQ(run("image:size", args), "reject resource id " + rid + " is invalid");
    EXPECT_EQ(run("resources:close", args), "reject resource id " + rid + " is invalid");
    // Identifiers are not given out again.
    EXPECT_NE(value("image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})"), rid);

    // A web view that loads a new page loses everything its old page held.
    value("image:new", R"({"rgba":[1,2,3,4],"width":1,"height":1})", "other");
    EXPECT_EQ(resources.size(), 2u);
    resources.forget("main");
    EXPECT_EQ(resources.size(), 1u);
}

} // namespace
} // namespace webshell
