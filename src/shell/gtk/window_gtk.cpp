// The desktop window on Linux: GTK 3 and WebKitGTK. The interface is served
// from the app:// scheme out of the program itself; the page calls commands
// through a script-message channel that answers with a promise. Every GTK and
// WebKit call happens on the GTK main thread.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "core/logging.hpp"
#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "app/timeline.hpp"
#include "core/json_input.hpp"
#include "core/json_read.hpp"
#include "core/worker_pool.hpp"
#include "core/redact.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_server.hpp"
#include "shell/envelope.hpp"
#include "shell/window.hpp"

namespace qv::shell {

namespace {

constexpr const char* kOrigin = "app://main";
constexpr const char* kStartPage = "app://main/index.html";
constexpr int kSmokeTimeoutSeconds = 60;
// The window waits for its page before it is shown; a page that never finishes loading shows it after this.
constexpr guint kShowAtLatestMs = 3000;

// Runs a function on the GTK main thread.
void on_main_thread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
        return G_SOURCE_REMOVE;
      },
      boxed);
}

bool is_own_origin(const char* uri) {
  if (!uri) return false;
  std::string u(uri);
  std::string origin(kOrigin);
  return u == origin || u.rfind(origin + "/", 0) == 0;
}

// This process's resident memory (WebKit's web process is a separate process).
long resident_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

// A string member of a message, or "" when it is missing or of another type.
std::string string_member(const json& message, const char* key) {
  if (!message.is_object()) return "";
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : "";
}


class Window;
struct FileFilter;
CommandRegistry shell_services();
bool runs_on_main_thread(const std::string& name);
// The one window of this process, for the services' handlers.
Window* the_window = nullptr;

// Events go to the page as calls of window.__qvEmit(name, payload).
class PageEvents : public EventSink {
 public:
  explicit PageEvents(Window* window) : window_(window) {}
  bool emit(const std::string& event, const json& payload) override;

 private:
  Window* window_;
};

class Window {
 public:
  Window(std::shared_ptr<AppState> state, const CommandRegistry& registry)
      : state_(std::move(state)), registry_(registry), services_(shell_services()), key_(random_token()),
        events_(this) {
    the_window = this;
  }

  int run();
  void evaluate(const std::string& script);
  // The save dialog; the chosen path, or null when the user cancelled.
  json choose_save_path(const std::string& default_name, const std::vector<FileFilter>& filters);
  // The folder dialog; the chosen folder, or null when the user cancelled.
  json choose_folder();

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void show();

  void handle_call(const json& request, WebKitScriptMessageReply* reply, JSCContext* context);
  void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const json& answer);
  void finish_smoke_test();
  void smoke_save_report();

  std::shared_ptr<AppState> state_;
  const CommandRegistry& registry_;
  const CommandRegistry services_;  // the shell: names
  std::string key_;
  PageEvents events_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool smoke_test_ = false;
  bool shown_ = false;
  std::string smoke_report_dir_;  // smoke test only: where the save dialog is answered
  int exit_code_ = 0;
};

bool PageEvents::emit(const std::string& event, const json& payload) {
  std::string script = "window.__qvEmit && window.__qvEmit(" + to_json_text(json(event)) + ", " +
                       to_json_text(payload) + ");";
  on_main_thread([w = window_, script] { w->evaluate(script); });
  return true;
}

void Window::evaluate(const std::string& script) {
  if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const Asset* asset = find_asset(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string_view bytes = asset_bytes(*asset);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  // WebKit takes the bare media type here; with parameters attached it no longer
  // recognises "text/css" and, under nosniff, drops the style sheet.
  std::string content_type(mime_type(asset->path));
  webkit_uri_scheme_response_set_content_type(response, content_type.substr(0, content_type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<Window*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing leaves our page inside the window; web links go to the browser.
  webkit_policy_decision_ignore(decision);
  if (uri && is_web_link(uri) && webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = w->state_->opener->open(uri); !opened)
      log::get("")->warn("cannot open a link in the browser: {}", redact(opened.error().message()));
  }
  return TRUE;
}

// The page names itself in the user's language (its first script sets the title before the
// first paint); the window's title follows it, also when the language is changed.
void Window::on_title(WebKitWebView* view, GParamSpec*, gpointer self) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(static_cast<Window*>(self)->window_), title);
}

// Shown once the page has loaded, so that its first paint is the page in the user's language
// with its title, not an empty window named in English.
void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Window*>(self)->show();
}

void Window::show() {
  if (shown_) return;
  shown_ = true;
  gtk_widget_show_all(window_);
  mark_startup("window shown");
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Only our own top-level page may call: it alone was given the key, and it
  // must still be showing our origin.
  const char* shown = webkit_web_view_get_uri(w->view_);
  // The same size and nesting limits as every other way in.
  Result<json> parsed = AppError::serde("the call is not JSON");
  if (char* text = jsc_value_to_json(value, 0)) {
    parsed = parse_call_json(text);
    g_free(text);
  }
  json request = parsed ? std::move(*parsed) : json();
  bool trusted = is_own_origin(shown) && string_member(request, "key") == w->key_;
  JSCContext* context = jsc_value_get_context(value);
  if (!parsed) {
    w->reply_with(reply, context, {{"ok", false}, {"rejected", parsed.error().text}});
    return TRUE;
  }
  if (!trusted) {
    log::get("")->warn("refused a call from a page that is not ours");
    w->reply_with(reply, context, {{"ok", false}, {"rejected", "caller not allowed"}});
    return TRUE;
  }
  mark_startup("first call");
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  w->handle_call(request, reply, context);
  return TRUE;
}

void Window::reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const json& answer) {
  std::string text = to_json_text(answer);
  JSCValue* result = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

void Window::handle_call(const json& request, WebKitScriptMessageReply* reply, JSCContext* context) {
  const std::string name = string_member(request, "name");
  const bool own_service = name.rfind("shell:", 0) == 0;
  const CommandRegistry& registry = own_service ? services_ : registry_;
  auto answer_with = [this, reply, context, name](const json& answer) {
    reply_with(reply, context, answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    if (smoke_test_ && name == "get_app_info" && answer.value("ok", false)) finish_smoke_test();
  };
  if (own_service && runs_on_main_thread(name)) {
    CommandContext command_context{state_, events_};
    answer_with(envelope(dispatch_request(registry, request, command_context)));
    return;
  }
  // Everything else runs on the workers; the answer comes back to the main thread.
  shared_workers().run([this, request, &registry, answer_with] {
    CommandContext command_context{state_, events_};
    json answer = envelope(dispatch_request(registry, request, command_context));
    on_main_thread([answer_with, answer] { answer_with(answer); });
  });
}

// The page called us and got its answer; its style sheet must be in force too
// (WebKit drops a sheet silently when the served type is not exactly right):
// the sheet sets the body's margin to 0 where the browser default is 8px.
void Window::finish_smoke_test() {
  log::get("")->info("smoke: the page answered get_app_info through the window channel ({} ms after start, backend RSS {} KiB)",
                     std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                           state_->started).count(),
                     resident_kib());
  log::get("")->info("smoke: timeline (ms after load): {}", startup_timeline());
  webkit_web_view_evaluate_javascript(
      view_, "getComputedStyle(document.body).marginTop", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        auto* w = static_cast<Window*>(self);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        char* margin = value ? jsc_value_to_string(value) : nullptr;
        bool styled = margin && std::string(margin) == "0px";
        log::get("")->info("smoke: style sheet {}", styled ? "applied" : "missing");
        g_free(margin);
        if (value) g_object_unref(value);
        w->exit_code_ = styled ? 0 : 1;
        if (styled && !w->smoke_report_dir_.empty()) return w->smoke_save_report();
        gtk_widget_destroy(w->window_);
      },
      this);
}

// The page exports a report the way its export button does: build it, ask the save dialog
// for a place, save it there. The script checks the file.
void Window::smoke_save_report() {
  static constexpr const char* kExport = R"js(
    const call = async (name, args) => {
      const answer = await window.webkit.messageHandlers.qv.postMessage({ key: window.__qvKey, name, args });
      if (!answer.ok) throw new Error(name + ': ' + JSON.stringify(answer));
      return answer.value;
    };
    const report = await call('build_diagnostic_report', { snapshot: null, diagnoses: [], verify: [] });
    const path = await call('shell:save_file_dialog',
      { defaultName: 'quillmarsh-onboarding-report.md', filters: [{ name: 'Markdown', extensions: ['md'] }] });
    await call('save_diagnostic_report', { path, markdown: report.markdown });
    return path;
  )js";
  webkit_web_view_call_async_javascript_function(
      view_, kExport, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer self) {
        auto* w = static_cast<Window*>(self);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        char* path = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        if (path) log::get("")->info("smoke: report saved through the save dialog to {}", path);
        else log::get("")->error("smoke: report export failed: {}", error ? error->message : "no path");
        w->exit_code_ = path ? 0 : 1;
        g_free(path);
        if (error) g_error_free(error);
        if (value) g_object_unref(value);
        gtk_widget_destroy(w->window_);
      },
      this);
}

// Services of the window itself: clipboard, save dialog, opening URLs and paths.
// ---- the window's own services: declared as commands, answered on the main thread ----

struct ClipboardArgs {
  std::string text;
  static ClipboardArgs read(const json& a) { return {jr::opt_str(jr::object_at(a, ""), "", "text")}; }
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogArgs {
  std::string default_name;
  std::vector<FileFilter> filters;
  static SaveDialogArgs read(const json& a) {
    jr::object_at(a, "");
    SaveDialogArgs out{jr::opt_str(a, "", "defaultName"), {}};
    if (jr::optional_member(a, "filters"))
      out.filters = jr::req_list(a, "", "filters", [](const json& f, const std::string& at) {
        jr::object_at(f, at);
        return FileFilter{jr::opt_str(f, at, "name"),
                          jr::optional_member(f, "extensions") ? jr::req_str_list(f, at, "extensions")
                                                               : std::vector<std::string>{}};
      });
    return out;
  }
};

struct OpenArgs {
  std::string target;
  static OpenArgs read(const json& a) { return {jr::opt_str(jr::object_at(a, ""), "", "target")}; }
};

Result<Unit> clipboard_write(const ClipboardArgs& args, CommandContext&) {
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), args.text.c_str(),
                         static_cast<gint>(args.text.size()));
  return Unit{};
}

Result<json> save_file_dialog(const SaveDialogArgs& args, CommandContext&) {
  return the_window->choose_save_path(args.default_name, args.filters);
}

Result<json> folder_dialog(const NoArgs&, CommandContext&) { return the_window->choose_folder(); }

// The page only ever needs to show a web page in the browser.
Result<Unit> open_in_browser(const OpenArgs& args, CommandContext& context) {
  QV_TRY(opened, open_web_link(*context.state->opener, args.target));
  return Unit{};
}

CommandRegistry shell_services() {
  CommandRegistry services;
  services.add("shell:clipboard_write", clipboard_write);
  services.add("shell:save_file_dialog", save_file_dialog);
  services.add("shell:choose_folder_dialog", folder_dialog);
  services.add("shell:open", open_in_browser);
  return services;
}

// GTK is used from its main thread only; the rest of the services go to the workers.
bool runs_on_main_thread(const std::string& name) {
  return name == "shell:clipboard_write" || name == "shell:save_file_dialog" || name == "shell:choose_folder_dialog";
}

json Window::choose_folder() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  json path = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (chosen) path = std::string(chosen);
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return path;
}

json Window::choose_save_path(const std::string& default_name, const std::vector<FileFilter>& filters) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (smoke_test_ && !smoke_report_dir_.empty()) {
    // The smoke test answers the real dialog as a user would: pick the folder, press Save.
    gtk_file_chooser_set_current_folder(chooser, smoke_report_dir_.c_str());
    g_timeout_add(500, +[](gpointer d) -> gboolean {
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
      return G_SOURCE_REMOVE;
    }, dialog);
  }
  json path = nullptr;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* chosen = gtk_file_chooser_get_filename(chooser);
    if (chosen) path = std::string(chosen);
    g_free(chosen);
  }
  gtk_widget_destroy(dialog);
  return path;
}

int Window::run() {
  smoke_test_ = state_->env.get("QUILLMARSH_SMOKE_TEST").has_value();
  if (auto dir = state_->env.get("QUILLMARSH_SMOKE_REPORT_DIR"); smoke_test_ && dir) smoke_report_dir_ = *dir;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "app", &Window::serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "qv", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::qv", G_CALLBACK(&Window::on_message), this);
  // The key goes to the top frame only; frames inside the page never see it.
  std::string key_script = "window.__qvKey = " + to_json_text(json(key_)) + ";";
  // …and only while the top frame shows our own origin.
  const std::string own_pages = std::string(kOrigin) + "/*";
  const char* const allow_list[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(key_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "default-content-security-policy", kContentSecurityPolicy, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Window::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&Window::on_create), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&Window::on_title), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Window::on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1080, 720);
  GdkGeometry limits{};
  limits.min_width = 900;
  limits.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  // Log lines also reach the page's console.
  log::set_listener([this](spdlog::level::level_enum level, const std::string& target, const std::string& msg) {
    const char* method = level >= spdlog::level::err ? "error" : level == spdlog::level::warn ? "warn" : "info";
    std::string line = "[" + target + "] " + msg;
    std::string js = std::string("console.") + method + "(" + to_json_text(json(line)) + ");";
    on_main_thread([this, js] { evaluate(js); });
  });

  if (smoke_test_) {
    exit_code_ = 1;
    g_timeout_add_seconds(kSmokeTimeoutSeconds, +[](gpointer w) -> gboolean {
      log::get("")->error("smoke: the page did not call get_app_info in time");
      gtk_widget_destroy(static_cast<Window*>(w)->window_);
      return G_SOURCE_REMOVE;
    }, this);
  }

  webkit_web_view_load_uri(view_, kStartPage);
  g_timeout_add(kShowAtLatestMs, +[](gpointer w) -> gboolean {
    static_cast<Window*>(w)->show();
    return G_SOURCE_REMOVE;
  }, this);
  gtk_main();
  log::set_listener(nullptr);
  view_ = nullptr;
  return exit_code_;
}

}  // namespace

}  // namespace qv::shell

// The entry points the program looks up when it loads this module.
extern "C" {

__attribute__((visibility("default"))) bool qv_window_init() { return gtk_init_check(nullptr, nullptr); }

__attribute__((visibility("default"))) int qv_window_run(std::shared_ptr<qv::AppState>* state,
                                                        const qv::CommandRegistry* registry) {
  // Command threads may still be running when the window closes; the window
  // stays alive for them and the program ends without unwinding (see run_app).
  auto* window = new qv::shell::Window(*state, *registry);
  return window->run();
}
}
