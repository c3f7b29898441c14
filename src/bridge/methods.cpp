// The method table: a bridge method name and positional JSON arguments -> a call. The
// window's bridge and the headless CLI both go through it.
#include <map>
#include <stdexcept>

#include "app/logs.hpp"
#include "bridge/api.hpp"

namespace bridge {

namespace {

// Arguments that do not fit the method.
class ArgError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Positional arguments; a JSON null or a missing trailing argument counts as not given.
class Args {
  public:
    // Keeps references to the name and the list, not copies, so both must outlive the object.
    // call_untranslated builds it inside the expression that makes the call, which holds to that.
    Args(const std::string& method, const Json& args) : method_(method), args_(args) {}

    // The pointer aims into the argument list and is good only while that list lives. For ["7",
    // null], opt(1) and opt(2) both give nullptr: a null in the middle and an argument left off
    // the end look the same to a command.
    const Json* opt(std::size_t i) const {
        // The bounds test comes first so that args_[i] is read only for an index that exists.
        if (i >= args_.size() || args_[i].is_null()) return nullptr;
        return &args_[i];
    }
    // Any JSON value; null when not given.
    const Json& any(std::size_t i) const {
        // Static, because the method returns a reference: a local null would be gone by the time
        // the caller looked at it.
        static const Json null_value;
        const Json* v = opt(i);
        return v ? *v : null_value;
    }
    // Text; a number is taken as its digits (page ids are digits). Throws when it is
    // given with another type, or missing and required.
    std::string text(std::size_t i, bool required = true) const {
        const Json* v = opt(i);
        if (!v) {
            // Positions are counted from 1 in messages and from 0 in code: text(0) failing for
            // get_page reads "get_page: argument 1 is missing".
            if (required)
                throw ArgError(method_ + ": argument " + std::to_string(i + 1) + " is missing");
            // An optional text that was not given comes back empty, so the command cannot tell it
            // from a given "". Where that difference matters, the entry has to use opt() instead.
            return "";
        }
        if (v->is_string()) return v->get<std::string>();
        // dump() writes a whole number as bare digits, so 1234 becomes "1234". A fraction such as
        // 1.5 passes neither test and is refused below, as are true, lists and objects.
        if (v->is_number_integer() || v->is_number_unsigned()) return v->dump();
        throw ArgError(method_ + ": argument " + std::to_string(i + 1) + " must be text, not " +
                       v->type_name());
    }

  private:
    const std::string& method_;
    const Json& args_;
};

using Method = Json (*)(Api&, const Args&);

// Each entry fixes how its arguments are read: text(i) must be given, text(i, false) may be left
// out, any(i) hands on JSON of whatever type, null included, and opt(i) hands on a pointer.
// Arguments beyond those an entry reads are ignored. method_names() and call_untranslated() both
// read this table, so a new method needs an entry only here.
const std::map<std::string, Method>& table() {
    // Built on the first call and only read afterwards; C++ makes that first initialisation
    // thread-safe. The lambdas must capture nothing, or they would not convert to the plain
    // function pointer Method. A name entered twice compiles without an error but keeps a single
    // entry.
    static const std::map<std::string, Method> methods = {
        {"get_state", [](Api& a, const Args&) { return a.settings().get_state(); }},
        {"poll", [](Api& a, const Args&) { return a.poll(); }},
        {"show_view", [](Api& a, const Args& x) { return a.show_view(x.text(0)); }},
        {"site_texts", [](Api& a, const Args&) { return a.site_texts().site_texts(); }},
        {"check_site",
         [](Api& a, const Args& x) { return a.site_check().check_site(x.any(0), x.any(1)); }},
        {"site_check_status", [](Api& a, const Args&) { return a.site_check().status(); }},
        {"set_check_site_first",
         [](Api& a, const Args& x) { return a.site_check().set_check_first(x.any(0)); }},
        {"play", [](Api& a, const Args&) { return a.runs().play(); }},
        {"run_once", [](Api& a, const Args&) { return a.runs().run_once(); }},
        {"active", [](Api& a, const Args&) { return a.runs().active(); }},
        {"stop", [](Api& a, const Args&) { return a.runs().stop(); }},
        {"set_desktop_notify",
         [](Api& a, const Args& x) { return a.settings().set_desktop_notify(x.any(0)); }},
        {"set_notices", [](Api& a, const Args& x) { return a.notices().set_notices(x.any(0)); }},
        {"test_notice", [](Api& a, const Args&) { return a.notices().test_notice(); }},
        {"get_page", [](Api& a, const Args& x) { return a.pages().get_page(x.text(0)); }},
        {"save_page",
         [](Api& a, const Args& x) { return a.pages().save_page(x.text(0), x.any(1), x.opt(2)); }},
        {"toggle_page", [](Api& a, const Args& x) { return a.pages().toggle_page(x.text(0)); }},
        {"set_pages_enabled",
         [](Api& a, const Args& x) { return a.pages().set_pages_enabled(x.text(0), x.any(1)); }},
        {"bulk_apply",
         [](Api& a, const Args& x) { return a.pages().bulk_apply(x.any(0), x.any(1)); }},
        {"set_page_timezone",
         [](Api& a, const Args& x) { return a.pages().set_page_timezone(x.text(0), x.any(1)); }},
        {"toggle_account_active",
         [](Api& a, const Args& x) { return a.accounts().toggle_account_active(x.text(0)); }},
        {"rename_account",
         [](Api& a, const Args& x) {
             // Neither text is required here, so a missing account reaches the command as ""
             // instead of ending as an argument error.
             return a.accounts().rename_account(x.text(0, false), x.text(1, false));
         }},
        {"set_account_tag",
         [](Api& a, const Args& x) {
             return a.accounts().set_account_tag(x.text(0, false), x.text(1, false));
         }},
        {"remove_page", [](Api& a, const Args& x) { return a.pages().remove_page(x.text(0)); }},
        {"remove_account",
         [](Api& a, const Args& x) { return a.accounts().remove_account(x.text(0)); }},
        {"set_theme", [](Api& a, const Args& x) { return a.settings().set_theme(x.any(0)); }},
        {"set_language", [](Api& a, const Args& x) { return a.settings().set_language(x.any(0)); }},
        {"set_show_browser",
         [](Api& a, const Args& x) { return a.settings().set_show_browser(x.any(0)); }},
        {"set_rotate_ip",
         [](Api& a, const Args& x) { return a.settings().set_rotate_ip(x.any(0)); }},
        {"set_active_minutes",
         [](Api& a, const Args& x) { return a.settings().set_active_minutes(x.any(0)); }},
        {"set_concurrency",
         [](Api& a, const Args& x) { return a.settings().set_concurrency(x.any(0)); }},
        {"set_reliability",
         [](Api& a, const Args& x) {
             // Pointers let the command tell "not given" from a value: [null, 5] arrives as
             // nullptr, a pointer to 5, nullptr, nullptr.
             return a.settings().set_reliability(x.opt(0), x.opt(1), x.opt(2), x.opt(3));
         }},
        {"time_zones", [](Api& a, const Args&) { return a.settings().time_zones(); }},
        {"set_hashtag_groups",
         [](Api& a, const Args& x) { return a.settings().set_hashtag_groups(x.any(0)); }},
        {"pick_folder", [](Api& a, const Args&) { return a.settings().pick_folder(); }},
        {"pick_file", [](Api& a, const Args&) { return a.settings().pick_file(); }},
        {"open_logs", [](Api& a, const Args&) { return a.settings().open_logs(); }},
        {"open_guide", [](Api& a, const Args&) { return a.settings().open_guide(); }},
        {"open_support", [](Api& a, const Args&) { return a.settings().open_support(); }},
        {"add_account",
         [](Api& a, const Args& x) { return a.accounts().add_account(x.text(0, false)); }},
        {"add_account_finish",
         [](Api& a, const Args&) { return a.accounts().add_account_finish(); }},
        {"add_account_cancel",
         [](Api& a, const Args&) { return a.accounts().add_account_cancel(); }},
        {"refetch", [](Api& a, const Args& x) { return a.accounts().refetch(x.text(0, false)); }},
        {"refetch_account",
         [](Api& a, const Args& x) { return a.accounts().refetch_account(x.text(0, false)); }},
        {"open_browser",
         [](Api& a, const Args& x) {
             return a.accounts().open_browser(x.text(0, false), x.text(1, false));
         }},
        {"check_accounts", [](Api& a, const Args&) { return a.accounts().check_accounts(); }},
        {"create_pages", [](Api& a, const Args& x) { return a.accounts().create_pages(x.any(0)); }},
        {"apply_folder_pattern",
         [](Api& a, const Args& x) {
             // The defaults differ by reader: the two texts left out arrive as "", the three JSON
             // arguments as null.
             return a.pages().apply_folder_pattern(x.any(0), x.text(1, false), x.text(2, false),
                                                   x.any(3), x.any(4));
         }},
        {"export_pages",
         [](Api& a, const Args& x) { return a.pages().export_pages(x.text(0, false)); }},
        {"import_pages",
         [](Api& a, const Args& x) { return a.pages().import_pages(x.text(0, false), x.any(1)); }},
        {"preview", [](Api& a, const Args& x) { return a.queue().preview(x.text(0, false)); }},
        {"calendar",
         [](Api& a, const Args& x) {
             return a.queue().calendar(x.text(0, false), x.text(1, false), x.text(2, false));
         }},
        {"page_times", [](Api& a, const Args& x) { return a.queue().page_times(x.any(0)); }},
        {"queue_skip",
         [](Api& a, const Args& x) {
             // The three texts may be missing, and the fourth argument goes through with its JSON
             // type kept, so true and "true" stay different.
             return a.queue().queue_skip(x.text(0, false), x.text(1, false), x.text(2, false),
                                         x.any(3));
         }},
        {"queue_post_next",
         [](Api& a, const Args& x) {
             return a.queue().queue_post_next(x.text(0, false), x.text(1, false), x.text(2, false));
         }},
        {"open_folder",
         [](Api& a, const Args& x) { return a.queue().open_folder(x.text(0, false)); }},
        {"get_analytics", [](Api& a, const Args&) { return a.analytics().get_analytics(); }},
        {"refresh_analytics",
         [](Api& a, const Args& x) { return a.analytics().refresh_analytics(x.any(0)); }},
        {"refresh_monetization",
         [](Api& a, const Args& x) { return a.analytics().refresh_monetization(x.any(0)); }},
        {"set_auto_analytics",
         [](Api& a, const Args& x) {
             // The first argument arrives as a null value when left out, the second as nullptr.
             return a.analytics().set_auto_analytics(x.any(0), x.opt(1));
         }},
        {"history", [](Api& a, const Args& x) { return a.history().history(x.any(0)); }},
        {"retry_failed", [](Api& a, const Args& x) { return a.history().retry_failed(x.any(0)); }},
        {"settle_unconfirmed",
         [](Api& a,
            const Args&
                x) { return a.history().settle_unconfirmed(x.text(0), x.text(1), x.text(2)); }},
        {"clear_unconfirmed",
         [](Api& a,
            const Args&
                x) { return a.history().clear_unconfirmed(x.text(0), x.text(1), x.text(2)); }},
        {"check_updates",
         [](Api& a, const Args& x) { return a.updates().check_updates(x.any(0)); }},
        {"update_status", [](Api& a, const Args&) { return a.updates().update_status(); }},
        {"schedule_show", [](Api& a, const Args&) { return a.schedule().schedule_show(); }},
        {"schedule_install",
         [](Api& a, const Args& x) { return a.schedule().schedule_install(x.any(0)); }},
        {"schedule_remove", [](Api& a, const Args&) { return a.schedule().schedule_remove(); }},
    };
    return methods;
}

// The shape of a failed call made in this file. The text lies under "reason", the key that
// Api::call translates, so it is written here untranslated.
Json failure(const std::string& reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

}  // namespace

// The names come in the map's key order, which is alphabetical, not in the order the table is
// written in.
std::vector<std::string> Api::method_names() {
    std::vector<std::string> names;
    for (const auto& [name, fn] : table()) names.push_back(name);
    return names;
}

// Runs the call, then translates the answer in place. Only a text "reason" at the top level of an
// object is touched: other fields, reasons nested deeper and answers that are not objects pass
// through as they are. The value of "ok" is not looked at, so a reason in a successful answer is
// translated too.
CallResult Api::call(const std::string& method, const Json& args) {
    CallResult result = call_untranslated(method, args);
    // A refusal's reason reaches the user in the user's language.
    if (result.value.is_object())
        if (auto it = result.value.find("reason"); it != result.value.end() && it->is_string())
            *it = app::translate(it->get<std::string>(), log_.language());
    return result;
}

// Finds the method, checks the list and runs the command. The second value of the result is true
// when no answer of the command's own came back: an unknown name, arguments that do not fit, or an
// exception. A command that refuses by returning {"ok": false} still gives false there.
CallResult Api::call_untranslated(const std::string& method, const Json& args) {
    auto it = table().find(method);
    if (it == table().end()) return {failure("unknown method: " + method), true};
    // Null stands for no arguments. A single value is not wrapped into a list: "7" is refused
    // where ["7"] is accepted.
    if (!args.is_null() && !args.is_array())
        return {failure(method + ": arguments must be a list"), true};
    // Static because Args keeps a reference to it. Both branches of the choice below are const
    // Json objects, so it yields a reference and the list is not copied.
    static const Json no_args = Json::array();
    try {
        // The temporary Args lives until the whole expression ends, which is after the command has
        // returned, so the references and pointers it gave out hold for the entire command.
        return {it->second(*this, Args(method, args.is_array() ? args : no_args)), false};
    } catch (const ArgError& e) {
        // The message already names the method and the position, so it goes out without the
        // "error: " prefix. This handler must stand before the one for std::exception, a base
        // class of ArgError, which would otherwise catch it first.
        return {failure(e.what()), true};
    } catch (const std::exception& e) {
        // An error escaping a command (a configuration save that failed) is a failed call.
        return {failure(std::string("error: ") + e.what()), true};
    }
}

}  // namespace bridge
