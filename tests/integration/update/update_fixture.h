// A published update on the loopback HTTPS server and a temporary game folder, for tests of
// the verification stage, the download stage and the update command.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/crypto/sha256.h"
#include "platform/os/file.h"
#include "support/http/environment.h"
#include "support/os/env.h"
#include "support/os/test_folder.h"
#include "support/recording_app_handle.h"
#include "update/check_and_update.h"
#include "update/download.h"
#include "update/progress.h"

namespace murven::testing {

namespace fs = std::filesystem;
using test_support::http::Exchange;
using test_support::http::Handler;
using test_support::http::LoopbackEnvironment;
using test_support::http::LoopbackServer;

inline constexpr char updater_folder[] = "/client/updater/";
inline constexpr char program_folder[] = "/client/launcher/bin/";

struct Published {
    std::string path;
    std::string content;
    // What the manifest says; by default the content's own digest and size.
    std::string sha256;
    std::uint64_t size = 0;
};

inline Published file(std::string path, std::string content) {
    Published published{std::move(path), std::move(content), {}, 0};
    published.sha256 = platform::crypto::sha256_hex(published.content);
    published.size = published.content.size();
    return published;
}

// A manifest document listing `files`.
inline std::string manifest_json(const std::vector<Published>& files,
                                 const char* version = "\"1.0\"") {
    std::string out = std::string("{\"version\":") + version + ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            out += ',';
        out += "{\"path\":\"" + files[i].path + "\",\"sha256\":\"" + files[i].sha256 +
               "\",\"size\":" + std::to_string(files[i].size) + "}";
    }
    return out + "]}";
}

inline std::string payload(std::string_view phase, std::uint64_t done, std::uint64_t total,
                           std::uint64_t bytes, std::uint64_t total_bytes) {
    return progress_payload({phase, done, total, bytes, total_bytes});
}

// A path as the UTF-8 text that the launcher's environment carries.
using test_support::os::utf8;

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Content that differs in every piece, so that a mix-up of pieces shows.
inline std::string patterned(std::size_t size, char seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(seed + static_cast<char>((i * 31 + i / 4096) % 97));
    return out;
}

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::os::unset_env("MURVEN_BIN_URL"); }
    void TearDown() override {
        platform::os::set_file_fault_hook({});
        test_support::os::unset_env("MURVEN_BIN_URL");
    }

    static LoopbackServer& server() { return LoopbackEnvironment::get().tls(); }
    static UpdateServer update_server() {
        return UpdateServer{server().origin(), LoopbackEnvironment::get().ca().certificate_pem(),
                            nullptr};
    }

    // Serves each file under `folder` (its address encoded as the download stage writes it)
    // and the manifest listing them.
    static void publish(const char* folder, const std::vector<Published>& files,
                        const char* version = "\"1.0\"") {
        for (const Published& f : files)
            server().handle(file_address(folder, f.path),
                            test_support::http::respond_with("200 OK", f.content));
        server().handle(std::string(folder) + "files.json",
                        test_support::http::respond_with("200 OK", manifest_json(files, version)));
    }
    // Serves `published` under `folder` in pieces with pauses between them, as a slow link
    // would, so that a run spends a while on its body.
    static void serve_slowly(const char* folder, const Published& published,
                             std::size_t piece = std::size_t{128} * 1024,
                             std::chrono::milliseconds pause = std::chrono::milliseconds(3)) {
        server().handle(
            file_address(folder, published.path), [published, piece, pause](Exchange& exchange) {
                exchange.send_head("200 OK",
                                   {{"content-length", std::to_string(published.content.size())}});
                for (std::size_t at = 0; at < published.content.size(); at += piece) {
                    if (!exchange.send(std::string_view(published.content).substr(at, piece)))
                        return;
                    exchange.pause(pause);
                }
            });
    }
    static void no_program_manifest() {
        server().handle(std::string(program_folder) + "files.json",
                        test_support::http::respond_with("404 Not Found", ""));
    }

    // A run over `game`, the test's game folder unless another is given.
    platform::Expected<UpdateSummary, std::string> update(const fs::path& game) {
        return check_and_update(m_app, GameFolder(game), update_server());
    }
    platform::Expected<UpdateSummary, std::string> update() {
        return check_and_update(m_app, m_game_folder, update_server());
    }

    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const auto& emitted : m_app.emits()) {
            EXPECT_EQ(emitted.event, "progress");
            out.push_back(emitted.payload);
        }
        return out;
    }

    // Every file in the game folder, relative, in sorted order.
    std::vector<std::string> folder_files() const {
        std::vector<std::string> out;
        for (const auto& item : fs::recursive_directory_iterator(m_game))
            if (!item.is_directory()) {
                // Written with "/" on every system.
                const std::u8string text = fs::relative(item.path(), m_game).generic_u8string();
                out.push_back(std::string(text.begin(), text.end()));
            }
        std::sort(out.begin(), out.end());
        return out;
    }

    test_support::os::TestFolder m_folder{"murven-update"};
    const fs::path m_game = m_folder.path();
    const GameFolder m_game_folder{m_game};
    test_support::RecordingAppHandle m_app;
};

} // namespace murven::testing
