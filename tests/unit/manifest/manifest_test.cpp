// Reading manifest documents: the accepted forms, every refusal, and the failure text.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "update/manifest.h"

namespace {

// A manifest as one line: "v=<version or none> [path|sha256|size] ...", or the failure's
// cause for a refused document.
std::string summary(std::string_view body) {
    auto manifest = murven::read_manifest_body(body);
    if (!manifest)
        return "failure: " + manifest.error().cause.text();
    std::string out = "v=" + (manifest->version ? "\"" + *manifest->version + "\"" : "none");
    for (const auto& file : manifest->files) {
        out += " [" + file.path + "|" + file.sha256 + "|" + std::to_string(file.size) + "]";
        // Never read from the document.
        EXPECT_EQ(file.base_url, "");
        EXPECT_FALSE(file.is_program);
    }
    return out;
}

struct Case {
    std::string_view body;
    std::string_view expected; // a summary, or "failure" for any refusal
};

void check(const Case& c) {
    SCOPED_TRACE(c.body);
    const std::string result = summary(c.body);
    if (c.expected == "failure")
        EXPECT_TRUE(result.starts_with("failure: ")) << result;
    else
        EXPECT_EQ(result, c.expected);
}

TEST(ManifestDocument, AcceptsBothFormsOfManifestAndEntry) {
    const Case cases[] = {
        {R"({"files":[]})", "v=none"},
        {R"({"version":null,"files":[]})", "v=none"},
        {R"({"version":"","files":[]})", "v=\"\""},
        {R"({"version":"1.2","files":[{"path":"a/b.dat","sha256":"AB","size":3}]})",
         "v=\"1.2\" [a/b.dat|AB|3]"},
        {R"({"files":[{"size":3,"sha256":"ab","path":"x"}],"version":"9"})", "v=\"9\" [x|ab|3]"},
        {R"([null,[["p","d",3]]])", "v=none [p|d|3]"},
        {R"(["v",[]])", "v=\"v\""},
        {R"({"files":[["a","b",0],{"path":"c","sha256":"d","size":1}]})", "v=none [a|b|0] [c|d|1]"},
        {R"({"files":[["","",18446744073709551615]]})", "v=none [||18446744073709551615]"},
        {" \r\n\t{\"files\":[]} \n", "v=none"},
        {"{\"files\":[]}\n", "v=none"},
        // Escapes are decoded before keys are compared and in the texts that are kept.
        {R"({"\u0066iles":[{"p\u0061th":"\u00e9\/x","sha256":"\"","size":2}]})",
         "v=none [\xC3\xA9/x|\"|2]"},
        // Keys named like the program's own fields are skipped like any other.
        {R"({"files":[{"path":"p","sha256":"d","size":1,"base_url":"http://x","is_program":true}]})",
         "v=none [p|d|1]"},
        {R"({"extra":{"a":[1,2,{"b":null}]},"files":[],"more":"x","n":-1.5e3,"t":true})", "v=none"},
        {"{\"files\":[{\"path\":\"p\",\"x\":\"\xFF\xC0\\ud800\",\"sha256\":\"d\",\"size\":1}]}",
         "v=none [p|d|1]"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(ManifestDocument, RefusesEveryMalformedDocument) {
    const Case cases[] = {
        // Forms.
        {"", "failure"},
        {" \n\t ", "failure"},
        {"\xEF\xBB\xBF{\"files\":[]}", "failure"},
        {"null", "failure"},
        {"\"files\"", "failure"},
        {"{}", "failure"},
        {R"({"version":"1"})", "failure"},
        {R"({"files":[],"files":[]})", "failure"},
        {R"({"version":null,"files":[],"version":"1"})", "failure"},
        {R"({"version":"1","version":"1","files":[]})", "failure"},
        {"[]", "failure"},
        {"[null]", "failure"},
        {"[null,[],null]", "failure"},
        {"[null,[],[]]", "failure"},
        {R"({"Files":[]})", "failure"},
        // Version.
        {R"({"version":1,"files":[]})", "failure"},
        {R"({"version":true,"files":[]})", "failure"},
        {R"({"version":[],"files":[]})", "failure"},
        {R"({"version":{},"files":[]})", "failure"},
        {"[1,[]]", "failure"},
        // List.
        {R"({"files":null})", "failure"},
        {R"({"files":{}})", "failure"},
        {R"({"files":"a"})", "failure"},
        {"[null,null]", "failure"},
        {R"({"files":[null]})", "failure"},
        {R"({"files":["p"]})", "failure"},
        {R"({"files":[1]})", "failure"},
        // Entries.
        {R"({"files":[{"sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","sha256":"d"}]})", "failure"},
        {R"({"files":[{"PATH":"p","sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","path":"p","sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","sha256":"d","sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","sha256":"d","size":1,"size":1}]})", "failure"},
        {R"({"files":[{"path":1,"sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":null,"sha256":"d","size":1}]})", "failure"},
        {R"({"files":[{"path":"p","sha256":["d"],"size":1}]})", "failure"},
        {R"({"files":[["p","d"]]})", "failure"},
        {R"({"files":[["p","d",1,2]]})", "failure"},
        {R"({"files":[[]]})", "failure"},
        {R"({"files":[[1,"d",1]]})", "failure"},
        // Sizes.
        {R"({"files":[["p","d",1.0]]})", "failure"},
        {R"({"files":[["p","d",1e3]]})", "failure"},
        {R"({"files":[["p","d",1E3]]})", "failure"},
        {R"({"files":[["p","d",-1]]})", "failure"},
        {R"({"files":[["p","d",-0]]})", "failure"},
        {R"({"files":[["p","d","3"]]})", "failure"},
        {R"({"files":[["p","d",18446744073709551616]]})", "failure"},
        {R"({"files":[["p","d",99999999999999999999999]]})", "failure"},
        {R"({"files":[["p","d",01]]})", "failure"},
        {R"({"files":[["p","d",+1]]})", "failure"},
        {R"({"files":[["p","d",null]]})", "failure"},
        {R"({"files":[{"path":"p","sha256":"d","size":true}]})", "failure"},
        // After the manifest.
        {R"({"files":[]}{"files":[]})", "failure"},
        {R"({"files":[]} x)", "failure"},
        {R"({"files":[]},)", "failure"},
        {std::string_view("{\"files\":[]}\0", 13), "failure"},
        // Plain JSON strictness, in read and in skipped parts.
        {R"({"files":[],})", "failure"},
        {R"({"files":[["p","d",1],]})", "failure"},
        {R"({"files":[{"path":"p","sha256":"d","size":1,}]})", "failure"},
        {R"({"files":[] /* c */})", "failure"},
        {R"({'files':[]})", "failure"},
        {R"({"files":[],"x":[1,]})", "failure"},
        {R"({"files":[],"x":"\q"})", "failure"},
        {R"({"files":[],"x":"\u12"})", "failure"},
        {"{\"files\":[],\"x\":\"a\tb\"}", "failure"},
        {R"({"files":[],"x":01})", "failure"},
        {R"({"files":[],"x":{"a" 1}})", "failure"},
        {R"({"files":[],"x":[)", "failure"},
        // Read strings must be valid UTF-8 and their escapes valid Unicode.
        {"{\"files\":[[\"\xFF\",\"d\",1]]}", "failure"},
        {"{\"files\":[[\"p\",\"\xC0\xAF\",1]]}", "failure"},
        {"{\"version\":\"\xED\xA0\x80\",\"files\":[]}", "failure"},
        {R"({"files":[["\ud800","d",1]]})", "failure"},
        {R"({"files":[["p","\udc00",1]]})", "failure"},
        {"{\"\xFF\":1,\"files\":[]}", "failure"},
        {"{\"files\":[{\"\xFF\":1,\"path\":\"p\",\"sha256\":\"d\",\"size\":1}]}", "failure"},
        {"{\"files\":[[\"a\nb\",\"d\",1]]}", "failure"},
    };
    for (const auto& c : cases)
        check(c);
}

TEST(ManifestDocument, ChecksMissingEntryFieldsInOrderPathDigestSize) {
    EXPECT_EQ(summary(R"({"files":[{}]})"), "failure: missing field `path` at line 1 column 12");
    EXPECT_EQ(summary(R"({"files":[{"size":1}]})"),
              "failure: missing field `path` at line 1 column 20");
    EXPECT_EQ(summary(R"({"files":[{"path":"p"}]})"),
              "failure: missing field `sha256` at line 1 column 22");
    EXPECT_EQ(summary(R"({"files":[{"path":"p","sha256":"d"}]})"),
              "failure: missing field `size` at line 1 column 35");
}

TEST(ManifestDocument, KeepsWhatWentWrongAndWhereForDiagnosisOnly) {
    auto failed = murven::read_manifest_body("{\n  \"files\": [\n    [\"a\", \"b\", 1.5]\n  ]\n}");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "error decoding response body");
    EXPECT_EQ(failed.error().cause.line, 3u);
    EXPECT_EQ(failed.error().cause.column, 16u);
    EXPECT_NE(failed.error().cause.what.find("size"), std::string::npos);

    auto bom = murven::read_manifest_body("\xEF\xBB\xBF{\"files\":[]}");
    ASSERT_FALSE(bom);
    EXPECT_EQ(bom.error().text(), "error decoding response body");
    EXPECT_EQ(bom.error().cause.text(), "expected value at line 1 column 1");

    auto twice = murven::read_manifest_body(R"({"files":[],"files":[]})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().cause.text(), "duplicate field `files` at line 1 column 13");
}

TEST(ManifestDocument, SkipsExtraValuesNestedToAnyDepth) {
    for (std::size_t depth : {300u, 100000u}) {
        SCOPED_TRACE(depth);
        const std::string deep = std::string(depth, '[') + "\"\xFF\"" + std::string(depth, ']');
        std::string body = R"({"deep":)";
        body.append(deep).append(R"(,"files":[{"x":)").append(deep);
        body.append(R"(,"path":"p","sha256":"d","size":7}],"version":"v"})");
        EXPECT_EQ(summary(body), "v=\"v\" [p|d|7]");
    }
}

TEST(ManifestDocument, ReadsTensOfThousandsOfEntries) {
    std::string body = R"({"version":"big","files":[)";
    for (int i = 0; i < 50000; ++i) {
        if (i > 0)
            body += ',';
        body +=
            R"({"path":"data/file)" + std::to_string(i) +
            R"(.bin","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
            R"("size":)" +
            std::to_string(i) + "}";
    }
    body += "]}";
    auto manifest = murven::read_manifest_body(body);
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->files.size(), 50000u);
    EXPECT_EQ(manifest->files[49999].path, "data/file49999.bin");
    EXPECT_EQ(manifest->files[49999].size, 49999u);
}

TEST(ManifestDocument, ReadsTheListOnItsOwnFromAReader) {
    platform::json::Reader reader(R"([["a","b",1],{"path":"c","sha256":"d","size":2}] tail)");
    auto files = murven::read_manifest_files(reader);
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[1].path, "c");
    // The reader stops right after the list.
    EXPECT_FALSE(reader.next());
}

} // namespace
