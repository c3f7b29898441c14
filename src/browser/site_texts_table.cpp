// The built-in site texts: every flow's steps with the labels, selectors and marker texts
// the flows look for, in the order they are tried.
#include "browser/site_texts.hpp"

namespace browser {

namespace {

// This and the three helpers below differ only in the kind they set. The braces fill SiteStep by
// position, so the order must stay name, title, kind, entries. The parameters are taken by value
// and moved on, so the literals in the table are not copied a second time here.
SiteStep labels(std::string name, std::string title, std::vector<std::string> entries) {
    return {std::move(name), std::move(title), EntryKind::label, std::move(entries)};
}
// A step has one kind for its whole list, so CSS selectors cannot sit among labels. That is why
// the table has pairs such as "add_video" and "add_video_selector", two steps with the same title.
SiteStep selectors(std::string name, std::string title, std::vector<std::string> entries) {
    return {std::move(name), std::move(title), EntryKind::selector, std::move(entries)};
}
// Entries are role names such as "textbox" or "combobox", for fields that are looked up by what
// they are instead of by a name. An entry added by an overlay must be a role too:
// parse_site_overlay checks that it is text, not that it fits the step's kind.
SiteStep roles(std::string name, std::string title, std::vector<std::string> entries) {
    return {std::move(name), std::move(title), EntryKind::role, std::move(entries)};
}
// Entries are matched against what the page shows and are not meant to be pressed, as in the
// "done" steps. A wording that also appears before the step is finished would be a false sign of
// success, so new entries need to be specific.
SiteStep texts(std::string name, std::string title, std::vector<std::string> entries) {
    return {std::move(name), std::move(title), EntryKind::text, std::move(entries)};
}

// The menu items that hand a file over to the post and story composers.
std::vector<std::string> upload_items() {
    // Shared by the "upload" steps of the video, image and story flows, so an edit here changes
    // three flows at once. It mixes video and photo wordings for that reason. The reel flow has no
    // such step.
    return {"Upload from desktop", "Upload from computer", "Upload video",       "Upload a video",
            "Upload photo",        "Upload photos",        "From your computer", "Share a video"};
}

// Texts the post composer shows once a post has gone out or was scheduled.
std::vector<std::string> post_done() {
    // Used by the image and text flows. Published and scheduled wordings share one list, so a
    // match shows that the post was accepted but not which of the two happened. "Post scheduled"
    // and "post scheduled" differ only in case; both survive the merge, because add_unique
    // compares exactly.
    return {"You scheduled a post",
            "scheduled a post",
            "Your post is scheduled",
            "Post scheduled",
            "Your post has been published",
            "was published",
            "Your post is now live",
            "Video post scheduled",
            "post scheduled",
            "scheduled to publish",
            "is scheduled",
            "Publishing your post",
            "This may take a moment"};
}

// The same for a video, which may also leave as a reel.
std::vector<std::string> video_done() {
    // Holds the whole of post_done() plus four wordings: "scheduled through Meta", "Reel
    // processing", "it will be published" and "you will be notified". The last three are in the
    // reel flow's "done" list as well. The lists are separate copies, so a new confirmation text
    // for posts has to be added in both functions.
    return {"You scheduled a post", "scheduled a post",       "Your post is scheduled",
            "Post scheduled",       "scheduled through Meta", "Your post has been published",
            "was published",        "Your post is now live",  "Video post scheduled",
            "post scheduled",       "scheduled to publish",   "is scheduled",
            "Reel processing",      "it will be published",   "you will be notified",
            "Publishing your post", "This may take a moment"};
}

// Gives the video, image and text flows the same "caption" step, found by selector. The reel flow
// defines its own "caption" by role instead, and the story flow has none, so asking for a story
// caption gives an empty list.
SiteStep editor_step() {
    return selectors("caption", "caption", {"div[contenteditable='true']"});
}

}  // namespace

// Flow and step names are lookup keys, compared exactly, and find_flow and find_step return the
// first match, so a name must be unique within its level. Renaming one has two effects: code that
// asks for the old name gets an empty list without an error, and a site-texts.json or pack that
// still uses it is refused as a whole. Titles are not used for lookup and can be reworded freely.
const std::vector<SiteFlow>& builtin_site_texts() {
    // Built once, at the first call, and the language makes that safe when several threads call
    // together. The order inside a list is the order of trial: for a reel's "share" step "Share"
    // comes before "Publish", and overlay labels go ahead of both. The photo flow's
    // "add_photo_selector" likewise puts the photo selector before the video one. The same label
    // may stand in several steps, as "Schedule" does, because a lookup always names its flow and
    // step.
    static const std::vector<SiteFlow> table = {
        {"composer",
         "the composer",
         {texts("markers", "composer",
                {"Add video", "Add photo", "Photo/video", "Create post", "Create reel"}),
          labels("coachmarks", "pop-up",
                 {"Done", "Got it", "Got it!", "OK", "Okay", "Not now", "Maybe later", "Skip",
                  "Dismiss", "No thanks"}),
          // What the site check presses to leave without publishing, once Escape has
          // closed the dialog: the draft discarded.
          labels("discard", "Discard", {"Discard", "Leave", "Discard post", "Don't save"})}},
        {"reel",
         "the reel composer",
         {labels("create", "Create reel", {"Create reel"}),
          labels("add_video", "Add video", {"Add video"}), roles("caption", "caption", {"textbox"}),
          labels("collaborator", "Collaborator", {"Enter username or Page URL"}),
          labels("next", "Next", {"Next"}),
          labels("share", "Share",
                 {"Share", "Publish", "Publish reel", "Share reel", "Share now", "Post reel"}),
          labels("schedule", "Schedule reel", {"Schedule reel", "Schedule"}),
          texts("done", "confirmation",
                {"Reel processing", "it will be published", "you will be notified",
                 "Publishing your post", "This may take a moment", "Your reel is",
                 "reel is scheduled", "reel has been", "was published", "is now live",
                 "is being published", "reel will be published", "Your post is", "scheduled a post",
                 "Video post scheduled", "post scheduled", "scheduled to publish", "is scheduled",
                 "Post scheduled"}),
          // Buttons that show the composer is still open while a shared reel is awaited.
          labels("open", "composer",
                 {"Publish", "Share now", "Next", "Schedule reel", "Cancel", "Back", "Share"})}},
        {"video",
         "the video composer",
         {labels("create", "Create post", {"Create post"}), editor_step(),
          labels("add_video", "Add video", {"Add video", "Add photo"}),
          selectors("add_video_selector", "Add video",
                    {"div[aria-label='Select adding a video.']"}),
          labels("upload", "Upload from desktop", upload_items()),
          labels("publish", "Publish", {"Publish"}), labels("schedule", "Schedule", {"Schedule"}),
          texts("done", "confirmation", video_done())}},
        {"image",
         "the photo composer",
         {labels("create", "Create post", {"Create post"}), editor_step(),
          labels("add_photo", "Add photo", {"Add photo", "Add photos", "Photo"}),
          selectors("add_photo_selector", "Add photo",
                    {"div[aria-label='Select adding photos.']",
                     "div[aria-label='Select adding a video.']"}),
          labels("upload", "Upload from desktop", upload_items()),
          labels("publish", "Publish", {"Publish"}), labels("schedule", "Schedule", {"Schedule"}),
          texts("done", "confirmation", post_done())}},
        {"text",
         "the post composer",
         {labels("create", "Create post", {"Create post"}), editor_step(),
          labels("publish", "Publish", {"Publish"}), labels("schedule", "Schedule", {"Schedule"}),
          texts("done", "confirmation", post_done())}},
        {"story",
         "the story composer",
         {labels("create", "Create story", {"Create story", "Add to story", "Story"}),
          labels("add_media", "Add photo",
                 {"Add photo", "Add video", "Add photos", "Photo", "Video"}),
          labels("upload", "Upload from desktop", upload_items()),
          labels("share", "Share", {"Share"}), texts("open", "Create story", {"Create story"})}},
        {"schedule",
         "the schedule controls",
         {texts("reel_section", "Scheduling options", {"Scheduling options"}),
          labels("reel_option", "Schedule", {"Schedule"}),
          labels("post_option", "Schedule",
                 {"Schedule", "Set date and time", "Schedule for later", "Schedule post",
                  "Schedule your post", "Schedule for", "Later"}),
          labels("hours", "hours", {"hours"}), labels("minutes", "minutes", {"minutes"}),
          labels("meridiem", "meridiem", {"meridiem"}),
          selectors("date", "date",
                    {"input[placeholder='mm/dd/yyyy']", "input[placeholder='dd/mm/yyyy']",
                     "input[placeholder*='/']"})}},
        {"page_creation",
         "the Page creation form",
         {labels("name", "Page name", {"Page name"}), labels("category", "Category", {"Category"}),
          labels("create", "Create Page", {"Create Page"}),
          texts("done", "confirmation",
                {"Set up your Page", "Add profile picture", "was created", "Complete your Page",
                 "Add a profile picture", "Add cover photo"}),
          // The category field when no label names it, and the suggestions typing brings up.
          roles("category_field", "Category", {"combobox"}),
          roles("suggestion", "category suggestion", {"option"}),
          selectors("suggestion_selector", "category suggestion",
                    {"[role=\"listbox\"] [role=\"option\"]", "ul[role=\"listbox\"] li",
                     "[role=\"menuitem\"]"})}},
        {"discovery",
         "the Page list",
         {labels("load_more", "See more Pages",
                 {"See more Pages", "See more", "Show more", "Load More", "Load more"}),
          texts("skip", "link names",
                {"Messages", "Promote", "Discover", "Followed Pages", "See all",
                 "Meta Business Suite", "Create", "Invites", "Message"}),
          // What the list of the user's Pages shows once drawn, with or without a Page.
          texts("list", "Pages you manage", {"Pages you manage", "Your Pages"})}},
        {"analytics",
         "the insights pages",
         {texts("insights", "insights", {"Viewers", "Views", "Net follows", "Reach"}),
          texts("monetization", "monetization",
                {"Programmes to set up", "Programs to set up", "monetisation breaches",
                 "monetization breaches", "restricted monet", "eligible", "Status"}),
          texts("policy", "policy",
                {"Monetization Tools", "Recent Violations", "can't earn", "earn money"}),
          texts("earnings", "earnings", {"Approximate earnings", "Earnings"}),
          texts("error", "error", {"something went wrong", "isn't available"})}},
        {"page_proof",
         "the Page's lists",
         {selectors("story_items", "story", {"[role='row']", "[role='article']"})}},
    };
    // Hands out a reference to the one table, which is const and never rebuilt. That is what lets
    // find_flow and find_step return plain pointers into it, and lets threads read it without a
    // lock.
    return table;
}

}  // namespace browser
