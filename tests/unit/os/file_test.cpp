// The file layer on real files in a temporary folder, and its fault seam.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "platform/os/file.h"

namespace platform::os {
namespace {

namespace fs = std::filesystem;

using FileTest = FileFixture;

TEST_F(FileTest, WritesReadsAndReplacesByRename) {
    auto file = File::create(at("a.part"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("hello "));
    ASSERT_TRUE(file->write_all("world"));
    ASSERT_TRUE(file->flush());
    ASSERT_TRUE(file->close());
    write(at("a"), "old");
    ASSERT_TRUE(rename_replacing(at("a.part"), at("a")));
    EXPECT_EQ(*read_whole_file(at("a")), "hello world");
    EXPECT_FALSE(fs::exists(at("a.part")));

    // Creating an existing file empties it.
    auto again = File::create(at("a"));
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->close());
    EXPECT_EQ(fs::file_size(at("a")), 0u);
}

TEST_F(FileTest, MetadataFollowsLinksAndDropsTheFractionOfASecond) {
    write(at("f"), "12345");
    const timeval times[2] = {{1'700'000'000, 999'999}, {1'700'000'000, 999'999}};
    ASSERT_EQ(::utimes(at("f").c_str(), times), 0);
    fs::create_symlink(at("f"), at("link"));
    for (const char* name : {"f", "link"}) {
        SCOPED_TRACE(name);
        auto info = file_info(at(name));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size, 5u);
        EXPECT_EQ(info->mtime, 1'700'000'000u);
        EXPECT_FALSE(info->is_directory);
    }
    EXPECT_TRUE(file_info(m_dir.path())->is_directory);
}

// The verification stage's reader keeps a folder open between files: its answers must stay
// file_info's through changes of folder, links, missing parts and odd spellings.
TEST_F(FileTest, TheMetadataReaderAnswersAsFileInfoDoes) {
    fs::create_directories(at("d/e"));
    write(at("d/a"), "123");
    write(at("d/e/b"), "12345");
    write(at("top"), "1");
    fs::create_directory_symlink(at("d"), at("dlink"));
    const fs::path was = fs::current_path();
    fs::current_path(m_dir.path()); // for the relative spellings
    MetadataReader reader;
    for (const std::string& path :
         {at("d/a").string(), at("d/e/b").string(), at("d/a").string(), at("dlink/a").string(),
          at("dlink/e/b").string(), at("d/missing").string(), at("missing/a").string(),
          at("top/a").string(), at("d/a/").string(), at("d/e/").string(), at("d//a").string(),
          at("d/.").string(), at("d/e/..").string(), std::string("top"), std::string("d/a"),
          std::string("/"), at("d/a").string()}) {
        SCOPED_TRACE(path);
        const auto expected = file_info(path);
        const auto got = reader.info(path);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_EQ(got->size, expected->size);
            EXPECT_EQ(got->mtime, expected->mtime);
            EXPECT_EQ(got->is_directory, expected->is_directory);
        } else {
            EXPECT_EQ(got.error().code, expected.error().code);
        }
    }
    fs::current_path(was);
}

TEST_F(FileTest, ATimeBefore1970HasNoMtime) {
    write(at("f"), "x");
    // Half a second before 1970 is before it too, though its whole seconds round to 0.
    for (const timeval when : {timeval{-1, 500'000}, timeval{-86'400, 0}}) {
        const timeval times[2] = {when, when};
        ASSERT_EQ(::utimes(at("f").c_str(), times), 0);
        EXPECT_EQ(file_info(at("f"))->mtime, std::nullopt);
    }
    const timeval epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimes(at("f").c_str(), epoch), 0);
    EXPECT_EQ(file_info(at("f"))->mtime, 0u);
}

TEST_F(FileTest, CreatesMissingFoldersAndAcceptsExistingOnes) {
    ASSERT_TRUE(create_folders(at("a") / "b" / "c"));
    ASSERT_TRUE(create_folders(at("a") / "b"));
    EXPECT_TRUE(fs::is_directory(at("a") / "b" / "c"));
}

TEST_F(FileTest, SetExecutableAddsAnExecuteBitBesideEachReadBit) {
    write(at("prog"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(at("prog").c_str(), 0640), 0);
    ASSERT_TRUE(set_executable(at("prog")));
    struct stat st {};
    ASSERT_EQ(::stat(at("prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(FileTest, TheSeamFailsTheChosenCallWithTheChosenCode) {
    set_file_fault_hook([&](FileCall call, const fs::path& path) {
        if (call == FileCall::write && path.filename() == "full")
            return ENOSPC;
        if (call == FileCall::rename && path.filename() == "locked")
            return EACCES;
        return 0;
    });
    auto full = File::create(at("full"));
    ASSERT_TRUE(full);
    const auto written = full->write_all("data");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ErrorKind::no_space);
    EXPECT_EQ(written.error().code, ENOSPC);

    auto other = File::create(at("other"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->write_all("data"));

    write(at("from"), "x");
    const auto renamed = rename_replacing(at("from"), at("locked"));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().kind, ErrorKind::access_denied);
    EXPECT_TRUE(fs::exists(at("from")));

    set_file_fault_hook({});
    EXPECT_TRUE(rename_replacing(at("from"), at("locked")));
}

} // namespace
} // namespace platform::os

namespace platform::os {
namespace {

TEST_F(FileTest, CreateNewRemovesWhatBearsTheNameAndNeverWritesThroughALink) {
    write(at("outside"), "outside");
    const struct {
        const char* name;
        void (*plant)(const fs::path& part, const fs::path& outside);
    } cases[] = {
        {"nothing there",
         [](const fs::path&, const fs::path&) {
         }},
        {"an old part file",
         [](const fs::path& part, const fs::path&) {
             write(part, "old");
         }},
        {"a link to an outside file",
         [](const fs::path& part, const fs::path& outside) {
             fs::create_symlink(outside, part);
         }},
        {"a dangling link",
         [](const fs::path& part, const fs::path& outside) {
             fs::create_symlink(outside.string() + ".missing", part);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path part = at("x.part");
        c.plant(part, at("outside"));
        auto file = File::create_new(part);
        ASSERT_TRUE(file) << file.error().text;
        ASSERT_TRUE(file->write_all("new"));
        ASSERT_TRUE(file->close());
        EXPECT_FALSE(fs::is_symlink(part));
        EXPECT_EQ(*read_whole_file(part), "new");
        EXPECT_EQ(*read_whole_file(at("outside")), "outside");
        EXPECT_FALSE(fs::exists(at("outside").string() + ".missing"));
        fs::remove(part);
    }
    // A folder in the way is told as a folder.
    fs::create_directory(at("folder.part"));
    const auto refused = File::create_new(at("folder.part"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EISDIR);
}

TEST_F(FileTest, FolderBoundsFollowLinksAndRefuseWhatLiesElsewhere) {
    const fs::path root = at("root");
    const fs::path elsewhere = at("elsewhere");
    fs::create_directories(root / "inside");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root / "out");
    fs::create_directory_symlink(root / "inside", root / "in");
    auto bounds = FolderBounds::of(root);
    ASSERT_TRUE(bounds) << bounds.error().text;
    const struct {
        const char* name;
        fs::path folder;
        std::optional<bool> there; // nothing: refused as an access
    } cases[] = {
        {"the root itself", root, true},
        {"a folder inside", root / "inside", true},
        {"a link to a folder inside", root / "in", true},
        {"a folder still to be made inside", root / "inside/new/deeper", false},
        {"a link out of the root", root / "out", std::nullopt},
        {"a folder still to be made under a link out", root / "out/new", std::nullopt},
        {"a folder beside the root whose name begins like it", at("rootx"), std::nullopt},
        {"the folder above the root", at(""), std::nullopt},
    };
    fs::create_directories(at("rootx"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = bounds->check(c.folder);
        if (c.there) {
            ASSERT_TRUE(checked) << checked.error().text;
            EXPECT_EQ(*checked, *c.there);
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().code, EACCES);
            EXPECT_EQ(checked.error().text, access_denied_error().text);
        }
    }
    // A file where a folder should be is the system's own failure.
    write(root / "file", "");
    const auto file_in_the_way = bounds->check(root / "file/sub");
    ASSERT_FALSE(file_in_the_way);
    EXPECT_EQ(file_in_the_way.error().code, ENOTDIR);
    EXPECT_FALSE(FolderBounds::of(at("missing")));
}

TEST_F(FileTest, FlushTogetherGivesEachFileItsOwnResult) {
    std::vector<File> files;
    for (const char* name : {"a", "b", "c"}) {
        auto file = File::create_new(at(name));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write_all(name));
        files.push_back(std::move(*file));
    }
    set_file_fault_hook([](FileCall call, const fs::path& path) {
        return call == FileCall::flush && path.filename() == "b" ? EIO : 0;
    });
    std::vector<File*> pointers = {&files[0], &files[1], &files[2]};
    const auto results = flush_together(pointers);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0]);
    ASSERT_FALSE(results[1]);
    EXPECT_EQ(results[1].error().code, EIO);
    EXPECT_TRUE(results[2]);
    EXPECT_TRUE(flush_together({}).empty());
}

} // namespace
} // namespace platform::os
