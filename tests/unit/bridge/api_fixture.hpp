// The bridge tests' common ground: a fresh folder `dir` holding the data folder ("data")
// and the user's configuration folder ("xdg", where the token key goes), and an Api that a
// test starts on the data folder with the configuration it wants.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/config.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

namespace bridge_test {

class ApiTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (api) api->wait_idle();
        // The Api's threads (the digest timer, the notice sender) may use what a derived
        // fixture keeps (its fake clock), which is destroyed before this base's members.
        api.reset();
    }

    // Writes `config` as the data folder's config.json and starts the Api on the folder;
    // `adjust` changes the options first.
    void start(const std::string& config,
               const std::function<void(bridge::ApiOptions&)>& adjust = nullptr) {
        testing_support::write_file(data() / "config.json", config);
        bridge::ApiOptions o;
        o.data_dir = data();
        if (adjust) adjust(o);
        api = std::make_unique<bridge::Api>(std::move(o));
    }
    std::filesystem::path data() const { return dir / "data"; }
    app::Json call(const std::string& method, app::Json args = app::Json::array()) {
        return api->call(method, args).value;
    }
    // The configuration as saved.
    app::Json stored() { return app::load_config(data() / "config.json").doc; }

    testing_support::TempDir dir;
    testing_support::EnvGuard xdg{"XDG_CONFIG_HOME", (dir / "xdg").string()};
    std::unique_ptr<bridge::Api> api;
};

}  // namespace bridge_test
