// The practice site over HTTP: its addresses, its publication record and its switches.
#include "sandbox/practice_site.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "app/version.hpp"
#include "net/updater.hpp"

namespace {

// One site on one port serves the whole suite, and SetUp resets it before each test, so switches
// and posts left by one test do not reach the next. The request helpers build a new client per
// call and keep no cookies between calls: who is signed in depends on the `user` argument alone.
class PracticeSiteTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = std::make_unique<sandbox::PracticeSite>();
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The tests
        // must therefore ask the site for its port or origin and never assume a number.
        site_->start(0);
    }
    static void TearDownTestSuite() { site_.reset(); }
    void SetUp() override { site_->reset(); }

    // A GET as a browser signed in as `user` ("" for none); redirects are not followed.
    httplib::Result get(const std::string& path, const std::string& user = "") {
        httplib::Client cli("127.0.0.1", site_->port());
        httplib::Headers h;
        // Another cookie comes first, so the site has to find c_user inside the header and not
        // just at its start. With an empty user no Cookie header is sent at all.
        if (!user.empty()) h.emplace("Cookie", "locale=en; c_user=" + user);
        return cli.Get(path.c_str(), h);
    }
    // Unlike get(), this sends a Cookie header even for an empty user: "c_user=" with no value.
    // The publish test counts on that being answered with 401.
    httplib::Result post_json(const std::string& path, const app::Json& body,
                              const std::string& user = "100001") {
        httplib::Client cli("127.0.0.1", site_->port());
        httplib::Headers h = {{"Cookie", "c_user=" + user}};
        return cli.Post(path.c_str(), h, body.dump(), "application/json");
    }
    static std::string lower(std::string s) {
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which the bytes of UTF-8 text can be where char is signed.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }
    // A local "YYYY-MM-DD HH:MM" stamp `minutes` from now.
    static std::string stamp_in(int minutes) {
        // The format drops the seconds, so the stamp can lie up to 59 seconds nearer than asked.
        // Callers should stay well clear of the site's 20-minute limit, as 90 and 5 do.
        std::time_t t = std::time(nullptr) + minutes * 60;
        std::tm tm{};
        localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
        return buf;
    }
    // The space in the file name and the non-ASCII caption are there to show that both come back
    // unchanged from the record. A caller varies the schedule here and alters other fields on the
    // returned object.
    static app::Json publication(const std::string& schedule) {
        return {{"page_id", "610000000000001"},   {"kind", "reel"},         {"file", "clip 1.mp4"},
                {"caption", "Hello \u2713 #tag"}, {"collaborator", "jane"}, {"schedule", schedule},
                {"composer", "reels_composer"}};
    }

    static std::unique_ptr<sandbox::PracticeSite> site_;
};

std::unique_ptr<sandbox::PracticeSite> PracticeSiteTest::site_;

TEST_F(PracticeSiteTest, ServesBothSitesOnOnePortBehindTheLogin) {
    ASSERT_GT(site_->port(), 0);
    EXPECT_EQ(site_->origin(), "http://127.0.0.1:" + std::to_string(site_->port()));
    EXPECT_EQ(site_->business_origin(), site_->origin() + "/business");

    // Signed out, the request is sent to the login with its whole address, query included, as
    // `next`, so that signing in can lead back to it.
    auto anon = get("/business/latest/home?asset_id=1");
    ASSERT_TRUE(anon);
    EXPECT_EQ(anon->status, 302);
    // (The client hands Location headers over percent-decoded.)
    EXPECT_EQ(anon->get_header_value("Location"), "/login/?next=/business/latest/home?asset_id=1");

    for (const char* path :
         {"/", "/reel/", "/pages/?category=your_pages", "/pages/create/?ref_type=comet_home",
          "/business/latest/home", "/business/latest/content_calendar",
          "/business/latest/composer/?nav_ref=internal_nav&ref=biz_web_home_create_post"
          "&asset_id=1&context_ref=HOME",
          "/business/latest/reels_composer/?ref=biz_web_home_create_reel&context_ref=HOME"}) {
        auto r = get(path, "100001");
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        // The status alone would also pass for an empty or wrong page, so a text common to these
        // pages is looked for too.
        EXPECT_NE(r->body.find("Quintvale practice site"), std::string::npos) << path;
    }
    auto login = get("/login/");
    ASSERT_TRUE(login);
    EXPECT_NE(login->body.find("Log in as Ayesha Khan"), std::string::npos);
    // Asked for as a signed-in user, so that the login redirect seen above cannot stand in for the
    // 404.
    EXPECT_EQ(get("/business/latest/nothing", "100001")->status, 404);
    EXPECT_EQ(get("/__assets/composer.js")->status, 200);
}

TEST_F(PracticeSiteTest, AnswersTheUpdateCheckWithTheRunningVersion) {
    // The program's own check, with the addresses scripts/with-sandbox gives it: the
    // manifest comes from the practice Drive and names the running version.
    setenv("QUINT_DRIVE_DOWNLOAD_URL", (site_->origin() + "/drive/download").c_str(), 1);
    EXPECT_EQ(site_->update_url(), site_->origin() + "/drive/file/d/qvPracticeVersionJson/view");
    EXPECT_FALSE(net::check(site_->update_url(), app::APP_VERSION).has_value());
    // An empty result from the check does not say why it is empty, so the manifest is also fetched
    // directly and its version compared.
    auto r = get("/drive/download?id=qvPracticeVersionJson&export=download&confirm=t");
    ASSERT_TRUE(r);
    EXPECT_EQ(app::Json::parse(r->body)["version"], app::APP_VERSION);
    // The environment belongs to the whole process, so the address must not stay behind for later
    // tests.
    unsetenv("QUINT_DRIVE_DOWNLOAD_URL");
}

TEST_F(PracticeSiteTest, ServesThePracticeDriveWithItsDemoFolder) {
    // No user is given: the practice Drive has to answer without the login cookie.
    auto r = get(std::string("/drive/embeddedfolderview?id=") +
                 sandbox::PracticeSite::DEMO_DRIVE_FOLDER);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("practice clip 1.mp4"), std::string::npos);
    EXPECT_NE(r->body.find("practice clip 3.mp4"), std::string::npos);
}

// `next` is followed when it is a path of the site, as /reel/ is. A full address gives "/", and so
// does "//example.com": it starts with a slash, but a browser would read it as another host. A
// user that is not all digits, such as 12a, gets a 400 and no Location.
TEST_F(PracticeSiteTest, SignsInByAddressAndRedirectsOnlyWithinTheSite) {
    struct Case {
        std::string query, cookie, location;
    } cases[] = {
        {"user=123&next=%2Freel%2F", "c_user=123;", "/reel/"},
        {"user=123&next=http%3A%2F%2Fexample.com%2F", "c_user=123;", "/"},
        {"user=123&next=%2F%2Fexample.com", "c_user=123;", "/"},
        {"user=12a", "", ""},
    };
    for (const auto& c : cases) {
        auto r = get("/__login?" + c.query);
        ASSERT_TRUE(r) << c.query;
        std::string cookie = r->get_header_value("Set-Cookie");
        // Comparing the prefix leaves room for the attributes that follow the name and value in
        // the header.
        EXPECT_EQ(cookie.substr(0, c.cookie.size()), c.cookie) << c.query;
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.query;
        if (c.cookie.empty()) {
            EXPECT_EQ(r->status, 400);
        }
    }
    auto out = get("/__logout", "123");
    // The 22 characters end inside the name of the Max-Age attribute, so the test fixes the
    // emptied value and the path but not the age.
    EXPECT_EQ(out->get_header_value("Set-Cookie").substr(0, 22), "c_user=; Path=/; Max-A");
}

TEST_F(PracticeSiteTest, RecordsPublicationsAndObeysThePublishSwitches) {
    auto ok = post_json("/business/api/publish", publication("now"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    // Kept in a variable because the record is compared with it below; a second call to stamp_in
    // could fall in the next minute and differ.
    std::string later = stamp_in(90);
    EXPECT_EQ(post_json("/business/api/publish", publication(later))->status, 200);
    // Too near (the site wants 20 minutes), malformed, or of no known kind: refused.
    EXPECT_EQ(post_json("/business/api/publish", publication(stamp_in(5)))->status, 422);
    EXPECT_EQ(post_json("/business/api/publish", publication("tomorrow"))->status, 400);
    app::Json odd = publication("now");
    odd["kind"] = "album";
    EXPECT_EQ(post_json("/business/api/publish", odd)->status, 400);
    EXPECT_EQ(post_json("/business/api/publish", publication("now"), "")->status, 401);
    site_->set("refuse", "1");
    EXPECT_EQ(post_json("/business/api/publish", publication("now"))->status, 409);
    // Switched back at once, or the posts that follow would get the 409 too and never reach the
    // confirmation switches.
    site_->set("refuse", "0");
    site_->set("confirm", "0");
    EXPECT_EQ(post_json("/business/api/publish", publication("now"))->status, 202);
    // A confirmation lost on the way: the page says "pending" yet the post is recorded.
    site_->set("confirm", "1");
    site_->set("confirm_lost", "1");
    EXPECT_EQ(post_json("/business/api/publish", publication("now"))->status, 202);

    auto listed = get("/__control/published");
    ASSERT_TRUE(listed);
    app::Json rec = app::Json::parse(listed->body);
    // Nine posts were sent and three are recorded: the two answered 200 and the one whose
    // confirmation was lost. The 202 under confirm=0 leaves no entry, so a 202 by itself does not
    // tell whether the post exists.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec, site_->published());
    EXPECT_EQ(rec[0]["page_id"], "610000000000001");
    EXPECT_EQ(rec[0]["kind"], "reel");
    EXPECT_EQ(rec[0]["file"], "clip 1.mp4");
    EXPECT_EQ(rec[0]["caption"], "Hello \u2713 #tag");
    EXPECT_EQ(rec[0]["collaborator"], "jane");
    EXPECT_EQ(rec[0]["schedule"], "now");
    // publication() has no user field; the site takes this value from the cookie.
    EXPECT_EQ(rec[0]["user"], "100001");
    EXPECT_EQ(rec[1]["schedule"], later);

    EXPECT_EQ(get("/__control/reset")->status, 200);
    EXPECT_TRUE(site_->published().empty());
    EXPECT_EQ(site_->controls()["confirm"], true);
    // confirm_lost was on until the reset, so this shows that the reset restores switches as well
    // as emptying the record. Switches set as "0" or "1" read back as JSON booleans.
    EXPECT_EQ(site_->controls()["confirm_lost"], false);
}

TEST_F(PracticeSiteTest, AccountAndPageStatesShowTheirMarks) {
    // One request sets seven switches, five on accounts and two on pages. Account 200 and page 303
    // are left out on purpose and serve as the healthy ones.
    ASSERT_EQ(get("/__control/set?account.201=checkpoint&account.202=logout&account.203="
                  "disabled&account.204=blocked&account.205=verify&page.301=suspended&page.302="
                  "restricted")
                  ->status,
              200);
    struct Case {
        std::string path, user;
        int status;
        std::string location, mark;  // mark: in the lower-cased HTML
    } cases[] = {
        {"/", "200", 200, "", "news feed"},
        {"/", "201", 302, "/checkpoint/?next=/", ""},
        {"/", "202", 302, "/login/?next=/", ""},
        {"/", "203", 200, "", "your account has been disabled"},
        {"/", "204", 200, "", "you\u2019re temporarily blocked"},
        {"/", "205", 200, "", "confirm your identity"},
        {"/checkpoint/?next=%2F", "201", 200, "", "confirm your identity"},
        {"/business/latest/home?asset_id=301", "200", 200, "", "your page has been unpublished"},
        {"/business/latest/home?asset_id=302", "200", 200, "", "your page is restricted"},
    };
    for (const auto& c : cases) {
        auto r = get(c.path, c.user);
        ASSERT_TRUE(r) << c.path << " as " << c.user;
        EXPECT_EQ(r->status, c.status) << c.path << " as " << c.user;
        EXPECT_EQ(r->get_header_value("Location"), c.location) << c.path << " as " << c.user;
        // For the redirects the mark is empty, and find("") succeeds at position 0, so their
        // bodies are not judged. Marks must be written in lower case, since the body is lowered
        // before the search.
        EXPECT_NE(lower(r->body).find(c.mark), std::string::npos) << c.path << " as " << c.user;
    }
    // A healthy page carries none of the trouble marks.
    std::string fine = lower(get("/business/latest/home?asset_id=303", "200")->body);
    for (const char* m : {"unpublished", "suspended", "restricted", "reduced distribution"})
        EXPECT_EQ(fine.find(m), std::string::npos) << m;
}

TEST_F(PracticeSiteTest, RefusesUnknownSwitchesAndBadValues) {
    auto r = get("/__control/set?clock=25h&no_such=1&upload_ms=-1&page.abc=ok");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    app::Json answer = app::Json::parse(r->body);
    // One error for each of the four settings: the site goes through the whole query and does not
    // stop at the first bad one. The clock then still reads 12h, so a refused value changes
    // nothing.
    EXPECT_EQ(answer["errors"].size(), 4u);
    EXPECT_EQ(answer["controls"]["clock"], "12h");
    // The same refusal that is a 400 over HTTP is an exception when the switch is set from code.
    EXPECT_THROW(site_->set("date_order", "ymd"), std::invalid_argument);
    site_->set("date_order", "dmy");
    site_->set("speed", "0.5");
    site_->set("upload_ms", "1000");
    app::Json c = site_->controls();
    EXPECT_EQ(c["date_order"], "dmy");
    // Set as text, read back as a number.
    EXPECT_EQ(c["upload_ms"], 1000);
}

TEST_F(PracticeSiteTest, LandingSwitchesRedirectComposersToThePlanner) {
    site_->set("post_landing", "planner");
    // The redirect keeps asset_id, so the planner opens for the same page, and drops ref and
    // context_ref.
    auto post = get("/business/latest/composer/?ref=x&asset_id=42&context_ref=HOME", "1");
    EXPECT_EQ(post->status, 302);
    EXPECT_EQ(post->get_header_value("Location"), "/business/latest/content_calendar?asset_id=42");
    // The launchers of the home and the planner open the composer whatever the landing is.
    EXPECT_EQ(get("/business/latest/composer/?asset_id=42&open=post", "1")->status, 200);
    site_->set("home_landing", "planner");
    EXPECT_EQ(get("/business/latest/home?asset_id=42", "1")->get_header_value("Location"),
              "/business/latest/content_calendar?asset_id=42");
    // post_landing is still "planner" here, yet the reel composer opens: that switch governs the
    // post composer and leaves this one alone.
    auto reel = get("/business/latest/reels_composer/?asset_id=42", "1");
    EXPECT_EQ(reel->status, 200);
    EXPECT_NE(reel->body.find("\"mode\":\"reel\""), std::string::npos);
}

TEST_F(PracticeSiteTest, HomeEmbedsPagesInBothShapesWithEscapedNames) {
    site_->set("home_pages", "3");
    site_->set("businesses", "2");
    std::string home = get("/business/latest/home", "100001")->body;
    app::Json pages = site_->pages_of("100001");
    // The ids are read from the site, so the test depends on the order of the pages and their
    // names but not on fixed ids.
    const std::string a = pages[0]["id"], b = pages[1]["id"], c = pages[2]["id"];
    EXPECT_NE(home.find("\"asset_type\":\"PAGE\",\"asset_id\":\"" + a +
                        "\",\"name\":\"Quintvale Practice Caf\\u00e9\""),
              std::string::npos);
    EXPECT_NE(home.find("\"__typename\":\"Page\",\"business_object_id\":\"" + b +
                        "\",\"name\":\"Say \\\"Hello\\\" Daily\""),
              std::string::npos);
    EXPECT_NE(home.find("\"asset_id\":\"" + c + "\",\"name\":\"Back\\\\Slash Studio\""),
              std::string::npos);
    // The account has a fourth page, but home_pages is 3, so it must stay out of the asset_id
    // entries.
    EXPECT_EQ(home.find("\"asset_id\":\"" + pages[3]["id"].get<std::string>() + "\""),
              std::string::npos);
    EXPECT_NE(home.find("\"business_id\":\"1090000000001\""), std::string::npos);

    site_->set("businesses", "0");
    // With no businesses the key is missing altogether, not present with an empty value.
    EXPECT_EQ(get("/business/latest/home", "100001")->body.find("business_id"), std::string::npos);
}

TEST_F(PracticeSiteTest, AnalyticsPagesCarryTheirFiguresAndTheChosenStatus) {
    const std::string q = "?asset_id=610000000000001";
    struct Case {
        std::string path, text;
    } cases[] = {
        {"/business/latest/home" + q, "\"page_total_likes_or_followers\":{\"count\":"},
        {"/business/latest/insights" + q, "<span>Viewers</span><span>"},
        {"/business/latest/monetization/monetization_home/monetization_home_main" + q,
         "You're eligible to earn money"},
        {"/business/latest/monetization/monetization_policy_issues/"
         "monetization_policy_issues_tools" +
             q,
         "Recent Violations"},
        {"/business/latest/insights/video_earnings" + q,
         "Approximate earnings</h2><p class=\"big\">$"},
    };
    for (const auto& c : cases) {
        auto r = get(c.path, "100001");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_NE(r->body.find(c.text), std::string::npos) << c.path;
    }
    // The switches that shape these pages, one at a time.
    struct Shape {
        const char* key;
        const char* value;
        // An index into `cases` above: 2 is the monetization home, 3 the policy issues and 4 the
        // video earnings. Reordering those rows would send these checks to the wrong pages.
        std::size_t page;
        const char* text;
    } shapes[] = {
        {"monetization", "restricted", 2, "restricted monetisation"},
        {"monetization", "not_eligible", 2, "not eligible for monetisation"},
        {"mon_spelling", "american", 2, "Programs to set up"},
        {"policy", "none", 3, "This Page is not eligible."},
        {"earnings", "error", 4, "Something went wrong"},
    };
    for (const auto& sh : shapes) {
        // Resetting inside the loop keeps the switches from adding up. It also clears the visits,
        // which the count after the loop relies on.
        site_->reset();
        site_->set(sh.key, sh.value);
        EXPECT_NE(get(cases[sh.page].path, "100001")->body.find(sh.text), std::string::npos)
            << sh.key << "=" << sh.value;
    }
    // The last shape is the earnings page, fetched once after the last reset, which leaves one
    // visit. It is recorded although the page was showing its error.
    app::Json visits = site_->analytics_visits();
    ASSERT_EQ(visits.size(), 1u) << "the reset forgets the visits before it";
    EXPECT_EQ(visits[0], (app::Json{{"page", "earnings"}, {"asset_id", "610000000000001"}}));
}

TEST_F(PracticeSiteTest, FeedScrollingIsRecordedPerAccountAndMode) {
    for (const char* y : {"900", "2100", "1700"})
        EXPECT_EQ(get(std::string("/__scrolled?mode=reels&y=") + y, "100001")->status, 200);
    for (const char* bad : {"/__scrolled?mode=video&y=5", "/__scrolled?mode=feed&y=-3"})
        EXPECT_EQ(get(bad, "100001")->status, 400) << bad;
    // From the top, 900 and 2100 go down and 1700 goes back up: down 2, up 1, deepest 2100, last
    // 1700. Comparing the whole object also proves that the two refused requests left no entry.
    EXPECT_EQ(
        site_->scrolls(),
        (app::Json{
            {"100001", {{"reels", {{"down", 2}, {"up", 1}, {"max_y", 2100}, {"last_y", 1700}}}}}}));
}

TEST_F(PracticeSiteTest, PagesListHandsOutEveryPageInBatchesCreatedOnesLast) {
    site_->set("pages", "25");
    auto made =
        post_json("/api/pages/create", {{"name", "</script><b>Fresh"}, {"category", "Art"}});
    ASSERT_EQ(made->status, 200);
    const std::string fresh = app::Json::parse(made->body)["id"];

    std::set<std::string> ids;
    std::string last;
    long long offset = 0, total = -1;
    // The total is unknown until the first answer, so -1 forces one round. The offset then follows
    // the site's own `next` and not a step of 10, and the check for empty rows ends the test
    // should the list run dry before the total is reached.
    while (total < 0 || offset < total) {
        auto r = get("/api/your_pages?offset=" + std::to_string(offset) + "&limit=10", "100001");
        ASSERT_EQ(r->status, 200);
        app::Json batch = app::Json::parse(r->body);
        ASSERT_FALSE(batch["rows"].empty());
        for (const auto& row : batch["rows"]) {
            ids.insert(row["id"].get<std::string>());
            last = row["id"];
            const std::string url = row["url"];
            // rfind with position 0 can match at the start alone, so this is a prefix test: the
            // links must lead back to this site.
            EXPECT_EQ(url.rfind(site_->origin() + "/", 0), 0u) << url;
        }
        total = batch["total"];
        offset = batch["next"];
    }
    EXPECT_EQ(total, 26);
    // 25 pages and the created one make 26. The set drops repeats, so a page handed out twice or
    // skipped between batches would show as a smaller size.
    EXPECT_EQ(ids.size(), 26u);
    EXPECT_EQ(last, fresh);
    EXPECT_EQ(site_->created_pages()[0]["category"], "Art");

    // A name from the form can close neither the embedded data nor the page switcher.
    std::string home = get("/business/latest/home?asset_id=" + fresh, "100001")->body;
    // The name was chosen to end a script element early. It must not appear raw anywhere in the
    // page, while the switcher shows it with its angle brackets escaped.
    EXPECT_EQ(home.find("</script><b>"), std::string::npos);
    EXPECT_NE(home.find("&lt;/script&gt;&lt;b&gt;Fresh"), std::string::npos);

    // "never" refuses even a complete form with 403. Under "category", a missing category or a
    // name made of blanks is a 400.
    site_->set("create_enable", "never");
    EXPECT_EQ(post_json("/api/pages/create", {{"name", "X"}, {"category", "Art"}})->status, 403);
    site_->set("create_enable", "category");
    EXPECT_EQ(post_json("/api/pages/create", {{"name", "X"}})->status, 400);
    EXPECT_EQ(post_json("/api/pages/create", {{"name", "  "}, {"category", "Art"}})->status, 400);
}

}  // namespace

TEST_F(PracticeSiteTest, APageShowsItsPostsOnItsTimelineItsReelsAndItsScheduledList) {
    const std::string later = stamp_in(120);
    app::Json reel = publication("now"), text = publication("now"), planned = publication(later);
    reel["caption"] = "Live reel <b>bold</b>";
    text["kind"] = "text";
    text["caption"] = "A text post";
    planned["caption"] = "Planned reel";
    for (const auto& p : {reel, text, planned})
        ASSERT_EQ(post_json("/business/api/publish", p)->status, 200);
    // With a delay, a post reaches the timeline only that long after it was made.
    site_->set("page_show_delay_ms", "3600000");
    EXPECT_EQ(get("/610000000000001", "100001")->body.find("A text post"), std::string::npos);
    site_->set("page_show_delay_ms", "0");

    auto timeline = get("/610000000000001", "100001");
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->status, 200);
    const std::string& t = timeline->body;
    EXPECT_NE(t.find("role=\"article\""), std::string::npos);
    EXPECT_NE(t.find("Live reel &lt;b&gt;bold&lt;/b&gt;"), std::string::npos) << t;
    EXPECT_NE(t.find("A text post"), std::string::npos);
    EXPECT_EQ(t.find("Planned reel"), std::string::npos) << "not live before its time";
    EXPECT_LT(t.find("A text post"), t.find("Live reel")) << "newest first";
    auto reels = get("/610000000000001/reels", "100001");
    EXPECT_NE(reels->body.find("Live reel"), std::string::npos);
    EXPECT_EQ(reels->body.find("A text post"), std::string::npos);
    auto sched = get("/business/latest/posts/scheduled_posts?asset_id=610000000000001", "100001");
    ASSERT_TRUE(sched);
    EXPECT_NE(sched->body.find("<tr role=\"row\"><td>Planned reel</td><td>" + later),
              std::string::npos)
        << sched->body;
    EXPECT_EQ(sched->body.find("A text post"), std::string::npos);
    EXPECT_EQ(get("/610000000000001")->status, 302) << "signed in only";
}
