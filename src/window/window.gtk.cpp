#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/glib_handles.hpp"
#include "shell/asset_catalog.hpp"
#include "shell/shell_dispatcher.hpp"
#include "window/main_thread.hpp"
#include "window/shell_services.gtk.hpp"
#include "window/window.hpp"

namespace tollimerra {
namespace {

// The embedded UI is served from its own scheme, so that its documents form
// one origin of their own and every route path loads the same document.
constexpr const char* scheme = "tollimerra";
constexpr std::string_view origin = "tollimerra://app/";
// The name of the page's message handler (window.webkit.messageHandlers.*).
constexpr const char* handler_name = "tollimerra";

void serve_embedded_asset(WebKitURISchemeRequest* request, gpointer /*data*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto resolved = resolve_asset(embedded_ui_assets(), path != nullptr ? path : "/");
  if (!resolved) {
    glib::Error error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The application has no file %s", path));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const auto bytes = resolved->asset->bytes;
  // The bytes live as long as the program, so the stream need not copy them.
  glib::Object<GInputStream> stream(
      g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
  const std::string mime_type(resolved->mime_type);
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(bytes.size()), mime_type.c_str());
}

std::string no_display_message() {
  const char* x11 = g_getenv("DISPLAY");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  return std::string("Cannot open a display for the window (DISPLAY=") + (x11 != nullptr ? x11 : "") +
         ", WAYLAND_DISPLAY=" + (wayland != nullptr ? wayland : "") + ")";
}

std::vector<std::string> dropped_paths(const GValue* value) {
  std::vector<std::string> paths;
  if (value == nullptr || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
  GSList* list = gdk_file_list_get_files(files);
  for (GSList* item = list; item != nullptr; item = item->next) {
    glib::String path(g_file_get_path(static_cast<GFile*>(item->data)));
    if (path) paths.emplace_back(path.get());
  }
  g_slist_free(list);
  return paths;
}

class GtkWindowShell final : public WindowShell {
 public:
  GtkWindowShell(ApplicationConfig config, TaskRunner& runner)
      : config_(std::move(config)),
        services_(config_.product_name, runner),
        // Files given on the command line go to the process that owns the
        // window, which chooses them on its page.
        application_(gtk_application_new(config_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN)) {
    g_set_application_name(config_.product_name.c_str());
    g_signal_connect(application_.get(), "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<GtkWindowShell*>(self)->present(); }),
                     this);
    g_signal_connect(application_.get(), "open",
                     G_CALLBACK(+[](GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->open_files(files, count);
                     }),
                     this);
  }

  void register_service(ShellService service) override { granted_.push_back(service); }

  void install_dispatcher(const CommandRegistry& registry) override {
    dispatcher_.emplace(registry, services_, granted_, post_to_main_thread);
  }

  Status build(const WindowSpec& spec) override {
    if (!dispatcher_) return failure("The window shell was built without a command dispatcher");
    if (!resolve_asset(embedded_ui_assets(), "/" + spec.document)) {
      return failure("The embedded UI has no " + spec.document);
    }
    if (gtk_init_check() == FALSE) return failure(no_display_message());
    glib::ErrorSlot error;
    if (g_application_register(G_APPLICATION(application_.get()), nullptr, error.out()) == FALSE) {
      return failure("Cannot register the application: " + error.message());
    }
    // Another process of this application owns the window; running will
    // ask it to show the window and end.
    if (g_application_get_is_remote(G_APPLICATION(application_.get())) != FALSE) return {};
    create_window(spec);
    return {};
  }

  int run(const std::vector<std::string>& opened_files) override {
    // GApplication reads the files from an argument list of its own making,
    // so the process's other arguments never reach its option parser.
    std::vector<std::string> arguments = {config_.product_name};
    arguments.insert(arguments.end(), opened_files.begin(), opened_files.end());
    std::vector<char*> argument_pointers;
    argument_pointers.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    return g_application_run(G_APPLICATION(application_.get()), static_cast<int>(arguments.size()),
                             argument_pointers.data());
  }

 private:
  void create_window(const WindowSpec& spec) {
    const std::string data_directory = std::string(g_get_user_data_dir()) + "/tollimerra";
    const std::string cache_directory = std::string(g_get_user_cache_dir()) + "/tollimerra";
    // Local storage (the page's settings) lives under the user's data folder.
    glib::Object<WebKitNetworkSession> session(
        webkit_network_session_new(data_directory.c_str(), cache_directory.c_str()));

    glib::Object<WebKitWebContext> context(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context.get(), scheme, serve_embedded_asset, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context.get()),
                                                          scheme);
    // WebKitWebDriver starts the program with the inspector server set; only
    // then may an automation session take the window's web view.
    const gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr ? TRUE : FALSE;
    webkit_web_context_set_automation_allowed(context.get(), automation);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started), this);

    glib::Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler_name, nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::tollimerra", G_CALLBACK(on_page_message),
                     this);

    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session",
                                             session.get(), "user-content-manager", content.get(),
                                             "is-controlled-by-automation", automation, nullptr));
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // Files to open that came before the page could take them wait for it.
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       auto* shell = static_cast<GtkWindowShell*>(self);
                       shell->page_loaded_ = event == WEBKIT_LOAD_FINISHED;
                       shell->send_opened_files();
                     }),
                     this);
    // Progress events still on their way when the window goes find no page.
    g_signal_connect(
        web_view_, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkWindowShell*>(self)->web_view_ = nullptr; }), this);
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), spec.minimum_width, spec.minimum_height);
    install_file_drop();

    window_ = GTK_WINDOW(gtk_application_window_new(application_.get()));
    gtk_widget_set_name(GTK_WIDGET(window_), spec.label.c_str());
    gtk_window_set_title(window_, spec.title.c_str());
    gtk_window_set_default_size(window_, spec.width, spec.height);
    gtk_window_set_child(window_, GTK_WIDGET(web_view_));
    // A close asked of the web view (an automation session ending) closes
    // the window, and with it the application.
    g_signal_connect(web_view_, "close",
                     G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }),
                     window_);
    services_.set_window(window_);

    webkit_web_view_load_uri(web_view_, std::string(origin).c_str());
  }

  void present() {
    if (window_ != nullptr) gtk_window_present(window_);
  }

  // Files to open, from this process's command line or another's: the page
  // gets their paths once it has loaded, and the window comes to the front.
  void open_files(GFile** files, gint count) {
    for (gint index = 0; index < count; ++index) {
      glib::String path(g_file_get_path(files[index]));
      if (path) pending_opened_paths_.emplace_back(path.get());
    }
    present();
    send_opened_files();
  }

  void send_opened_files() {
    if (!page_loaded_ || web_view_ == nullptr || pending_opened_paths_.empty()) return;
    const Json paths = pending_opened_paths_;
    pending_opened_paths_.clear();
    const std::string script = "window.__tollimerraShell&&window.__tollimerraShell.openFiles(" +
                               paths.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // WebKit's own drop handling gives the page no paths, so the shell takes
  // file drops itself, before the web view sees them, and tells the page.
  void install_file_drop() {
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_drop_target_set_preload(target, TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    g_signal_connect(target, "enter",
                     G_CALLBACK(+[](GtkDropTarget* drop, double, double, gpointer self) -> GdkDragAction {
                       static_cast<GtkWindowShell*>(self)->send_file_drag(
                           {{"type", "enter"}, {"paths", dropped_paths(gtk_drop_target_get_value(drop))}});
                       return GDK_ACTION_COPY;
                     }),
                     this);
    g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget*, gpointer self) {
                       static_cast<GtkWindowShell*>(self)->send_file_drag({{"type", "leave"}});
                     }),
                     this);
    g_signal_connect(
        target, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer self) -> gboolean {
          static_cast<GtkWindowShell*>(self)->send_file_drag({{"type", "drop"}, {"paths", dropped_paths(value)}});
          return TRUE;
        }),
        this);
    gtk_widget_add_controller(GTK_WIDGET(web_view_), GTK_EVENT_CONTROLLER(target));
  }

  void deliver_progress(const Json& event) override {
    const std::string script = "window.dispatchEvent(new CustomEvent('tollimerra:progress',{detail:" +
                               event.dump(-1, ' ', false, Json::error_handler_t::replace) + "}))";
    post_to_main_thread([this, script] {
      if (web_view_ != nullptr) {
        webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
    });
  }

  // Calls the function the page's bridge defines for file-drag events.
  void send_file_drag(const Json& event) {
    const std::string script = "window.__tollimerraShell&&window.__tollimerraShell.fileDrag(" +
                               event.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static gboolean on_page_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
    auto& dispatcher = static_cast<GtkWindowShell*>(self)->dispatcher_;
    if (!dispatcher) return FALSE;  // unreachable: the window is only built with a dispatcher
    glib::String text(jsc_value_to_string(value));
    auto* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    dispatcher->handle(text.get(), [context, reply](const std::string& answer) {
      glib::Object<JSCValue> result(jsc_value_new_string(context, answer.c_str()));
      webkit_script_message_reply_return_value(reply, result.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
    return TRUE;
  }

  // The page stays on its own origin; web links open in the user's browser.
  static gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer /*data*/) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri.starts_with(origin) || uri == "about:blank") {
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    }
    if (uri.starts_with("https://") || uri.starts_with("http://")) {
      g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config_.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       return static_cast<GtkWindowShell*>(data)->web_view_;
                     }),
                     shell);
  }

  ApplicationConfig config_;
  GtkShellServices services_;
  glib::Object<GtkApplication> application_;
  std::vector<ShellService> granted_;
  std::optional<ShellDispatcher> dispatcher_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  bool page_loaded_ = false;
  std::vector<std::string> pending_opened_paths_;
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell(const ApplicationConfig& config, TaskRunner& runner) {
  return std::make_unique<GtkWindowShell>(config, runner);
}

}  // namespace tollimerra
