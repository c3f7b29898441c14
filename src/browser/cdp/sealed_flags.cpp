#include "browser/cdp/sealed_flags.hpp"

#include <fstream>
#include <sstream>

#include "app/json.hpp"
#include "app/sealed.hpp"

namespace cdp {

const std::vector<std::string>& sealed_mode_flags() {
    static const std::vector<std::string> flags{
        SEALED_HOST_RULES,
        // Chrome warns about the host rules in a bar across the top of every window (the
        // practice mode's window too); as for a browser under test, it keeps quiet.
        "--test-type", "--disable-background-networking", "--disable-component-update",
        "--disable-client-side-phishing-detection", "--safebrowsing-disable-auto-update",
        "--disable-domain-reliability", "--no-pings", "--metrics-recording-only",
        "--disable-breakpad", "--disable-sync", "--disable-default-apps", "--dns-prefetch-disable",
        "--disable-features=Translate,NetworkTimeServiceQuerying,DnsOverHttps,"
        "OptimizationHints,OptimizationHintsFetching,"
        "OptimizationGuideModelDownloading,OptimizationTargetPrediction,MediaRouter,"
        "DialMediaRouteProvider,CertificateTransparencyComponentUpdater,"
        "AutofillServerCommunication"};
    return flags;
}

std::vector<std::string> sealed_flags() {
    if (!app::sealed()) return {};
    return sealed_mode_flags();
}

void seal_profile(const std::filesystem::path& user_data_dir) {
    if (!app::sealed()) return;
    try {
        const auto file = user_data_dir / "Default" / "Preferences";
        std::filesystem::create_directories(file.parent_path());
        app::Json prefs = app::Json::object();
        if (std::ifstream in(file, std::ios::binary); in) {
            std::stringstream text;
            text << in.rdbuf();
            prefs = app::Json::parse(text.str(), nullptr, false);
            if (prefs.is_discarded() || !prefs.is_object()) return;
        }
        if (!prefs["alternate_error_pages"].is_object())
            prefs["alternate_error_pages"] = app::Json::object();
        prefs["alternate_error_pages"]["enabled"] = false;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << prefs.dump(-1, ' ', false, app::Json::error_handler_t::replace);
    } catch (const std::exception&) {
        // The host rules still hold; only the error page's DNS check may go on.
    }
}

}  // namespace cdp
