#include "browser/cdp/sealed_flags.hpp"

#include "app/sealed.hpp"

namespace cdp {

const std::vector<std::string>& SEALED_FLAGS() {
    static const std::vector<std::string> flags{
        SEALED_HOST_RULES,
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-client-side-phishing-detection",
        "--safebrowsing-disable-auto-update",
        "--disable-domain-reliability",
        "--no-pings",
        "--metrics-recording-only",
        "--disable-breakpad",
        "--disable-sync",
        "--disable-default-apps",
        "--dns-prefetch-disable",
        "--disable-features=Translate,NetworkTimeServiceQuerying,DnsOverHttps,"
        "OptimizationHints,OptimizationHintsFetching,"
        "OptimizationGuideModelDownloading,OptimizationTargetPrediction,MediaRouter,"
        "DialMediaRouteProvider,CertificateTransparencyComponentUpdater,"
        "AutofillServerCommunication"};
    return flags;
}

std::vector<std::string> sealed_flags() {
    if (!app::sealed()) return {};
    return SEALED_FLAGS();
}

}  // namespace cdp
