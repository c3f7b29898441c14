#include "practice_site.hpp"

#include <httplib.h>

#include <stdexcept>
#include <thread>

#include "app/version.hpp"
#include "drive_site.hpp"
#include "page_rows.hpp"
#include "routes.hpp"
#include "sample_media.hpp"
#include "site_state.hpp"

namespace sandbox {

struct PracticeSite::Impl {
    SiteState state;
    DriveSite drive;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

PracticeSite::PracticeSite() : impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    // A browser keeps several connections open; with a few browsers at once the default
    // pool of 8 threads would leave requests waiting behind idle keep-alive connections.
    server.new_task_queue = [] { return new httplib::ThreadPool(48); };
    server.set_keep_alive_timeout(2);
    add_post_pages(server, impl_->state);
    add_page_timeline(server, impl_->state);
    add_main_site(server, impl_->state);
    add_analytics_site(server, impl_->state);
    add_business_site(server, impl_->state);
    add_control_routes(server, impl_->state);
    add_graph_site(server);
    add_drive_site(server, impl_->drive, "/drive");
    impl_->drive.add_folder(DEMO_DRIVE_FOLDER, "Practice videos");
    for (int i = 1; i <= 3; ++i)
        impl_->drive.add_file(DEMO_DRIVE_FOLDER, "qvPracticeClip0" + std::to_string(i),
                              "practice clip " + std::to_string(i) + ".mp4", sample_clip_bytes());
    // The program's update manifest, published the way a release can be: as a Drive file
    // (every address of this site is on the practice Drive's host, so the updater reads
    // any of them as a Drive reference). It names the running version: up to date.
    impl_->drive.add_folder(RELEASES_DRIVE_FOLDER, "Quintvale releases");
    impl_->drive.add_file(RELEASES_DRIVE_FOLDER, UPDATE_MANIFEST_FILE, "version.json",
                          app::Json{{"version", app::APP_VERSION}}.dump());
}

PracticeSite::~PracticeSite() {
    stop();
}

void PracticeSite::start(int port) {
    if (impl_->thread.joinable()) throw std::runtime_error("the practice site already runs");
    auto& server = impl_->server;
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                          : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    impl_->port = bound;
    // The socket already listens, so connections made before the thread runs just wait.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // Server::stop() only acts on a running server: wait until it runs, so that a stop()
    // right after start() cannot leave the thread listening for ever.
    for (int i = 0; i < 5000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PracticeSite::stop() {
    if (!impl_->thread.joinable()) return;
    impl_->server.stop();
    impl_->thread.join();
}

DriveSite& PracticeSite::drive() {
    return impl_->drive;
}

int PracticeSite::port() const {
    return impl_->port;
}

std::string PracticeSite::origin() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

std::string PracticeSite::business_origin() const {
    return origin() + "/business";
}

std::string PracticeSite::update_url() const {
    return origin() + "/drive/file/d/" + UPDATE_MANIFEST_FILE + "/view";
}

void PracticeSite::set(std::string_view key, std::string_view value) {
    std::string err = impl_->state.set(key, value);
    if (!err.empty()) throw std::invalid_argument(err);
}

app::Json PracticeSite::controls() const {
    return impl_->state.controls().to_json();
}

void PracticeSite::reset() {
    impl_->state.reset();
}

app::Json PracticeSite::published() const {
    return impl_->state.publications();
}

app::Json PracticeSite::created_pages() const {
    return impl_->state.created_pages();
}

app::Json PracticeSite::scrolls() const {
    return impl_->state.scrolls();
}

app::Json PracticeSite::analytics_visits() const {
    return impl_->state.visits();
}

app::Json PracticeSite::comments() const {
    return impl_->state.comments();
}

app::Json PracticeSite::pages_of(const std::string& user_id) const {
    return page_rows(impl_->state.pages_of(user_id), origin());
}

}  // namespace sandbox
