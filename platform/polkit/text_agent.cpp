#include "platform/polkit/text_agent.hpp"

#include <unistd.h>

#define POLKIT_AGENT_I_KNOW_API_IS_SUBJECT_TO_CHANGE
#include <polkitagent/polkitagent.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "platform/polkit/library_symbols.hpp"

namespace dorvex::platform {
namespace {

// The ABI of the headers this file is built with.
constexpr const char* kPolkitAgentLibrary = "libpolkit-agent-1.so.0";

struct PolkitAgentLibrary {
  decltype(&polkit_agent_listener_get_type) listenerGetType = nullptr;
  decltype(&polkit_agent_session_get_type) sessionGetType = nullptr;
  decltype(&polkit_agent_text_listener_new) textListenerNew = nullptr;
  decltype(&polkit_agent_listener_register_with_options) registerWithOptions = nullptr;
  decltype(&polkit_agent_listener_initiate_authentication) initiate = nullptr;
  decltype(&polkit_agent_listener_initiate_authentication_finish) initiateFinish = nullptr;
  decltype(&polkit_unix_process_new_for_owner) unixProcessNewForOwner = nullptr;
  // libsystemd's login records, as polkitd reads them; absent where polkit is built without.
  int (*pidGetSession)(pid_t, char**) = nullptr;
  int (*pidGetOwnerUid)(pid_t, uid_t*) = nullptr;
  int (*uidGetDisplay)(uid_t, char**) = nullptr;
};

// Most runs never prompt (root, no terminal): the agent library and its own
// dependencies are loaded only when a terminal may be asked.
const PolkitAgentLibrary* agentLibrary() {
  static const std::optional<PolkitAgentLibrary> library = loadLibrarySymbols<PolkitAgentLibrary>(
      kPolkitAgentLibrary, [](LibrarySymbols& symbols, PolkitAgentLibrary& loaded) {
        symbols.bind(loaded.listenerGetType, "polkit_agent_listener_get_type");
        symbols.bind(loaded.sessionGetType, "polkit_agent_session_get_type");
        symbols.bind(loaded.textListenerNew, "polkit_agent_text_listener_new");
        symbols.bind(loaded.registerWithOptions, "polkit_agent_listener_register_with_options");
        symbols.bind(loaded.initiate, "polkit_agent_listener_initiate_authentication");
        symbols.bind(loaded.initiateFinish, "polkit_agent_listener_initiate_authentication_finish");
        // From libpolkit-gobject-1, which the agent library links.
        symbols.bind(loaded.unixProcessNewForOwner, "polkit_unix_process_new_for_owner");
        // Optional: libpolkit-gobject-1 links libsystemd where polkit uses logind's sessions.
        symbols.bindOptional(loaded.pidGetSession, "sd_pid_get_session");
        symbols.bindOptional(loaded.pidGetOwnerUid, "sd_pid_get_owner_uid");
        symbols.bindOptional(loaded.uidGetDisplay, "sd_uid_get_display");
      });
  return library ? &*library : nullptr;
}

// The text listener reports a wrong password as a completed request, like a right one:
// only the "completed" signal of its authentication session tells them apart. Counting
// the sessions that gained the authorization is enough, as the text listener runs one
// session at a time.
std::atomic<unsigned> gainedSessions{0};

gboolean countGainedSession(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count >= 2 && G_VALUE_HOLDS_BOOLEAN(&values[1]) && g_value_get_boolean(&values[1])) ++gainedSessions;
  return TRUE;
}

// Watches the sessions; false when the signal cannot be watched (one attempt then).
bool watchSessions(const PolkitAgentLibrary& agent) {
  // A signal exists once its class does: kept for the life of the process.
  g_type_class_ref(agent.sessionGetType());
  const guint signal = g_signal_lookup("completed", agent.sessionGetType());
  if (signal == 0) return false;
  GSignalQuery query{};
  g_signal_query(signal, &query);
  if (query.signal_flags & G_SIGNAL_NO_HOOKS) return false;
  g_signal_add_emission_hook(signal, 0, countGainedSession, nullptr, nullptr);
  return true;
}

// A listener that hands each request to polkit's text listener, again after a wrong
// password, up to kTerminalAgentAttempts times.
struct TerminalListener {
  PolkitAgentListener parent;
  PolkitAgentListener* text;  // the text listener, owned
  bool retries;
};
struct TerminalListenerClass {
  PolkitAgentListenerClass parentClass;
};

// One request from polkitd, with copies of what each attempt needs.
struct Request {
  TerminalListener* listener;
  GTask* task;
  gchar* actionId;
  gchar* message;
  gchar* iconName;
  PolkitDetails* details;
  gchar* cookie;
  GList* identities;
  GCancellable* cancellable;
  int attempts = 0;
  unsigned gainedBefore = 0;
};

void freeRequest(Request* r) {
  g_free(r->actionId);
  g_free(r->message);
  g_free(r->iconName);
  if (r->details) g_object_unref(r->details);
  g_free(r->cookie);
  g_list_free_full(r->identities, g_object_unref);
  if (r->cancellable) g_object_unref(r->cancellable);
  g_object_unref(r->task);
  delete r;
}

void startAttempt(Request* r);

void attemptDone(GObject*, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Request*>(data);
  const PolkitAgentLibrary& agent = *agentLibrary();
  GError* error = nullptr;
  if (!agent.initiateFinish(r->listener->text, result, &error)) {
    g_task_return_error(r->task, error);
    freeRequest(r);
    return;
  }
  const bool gained = gainedSessions.load() != r->gainedBefore;
  const bool cancelled = r->cancellable && g_cancellable_is_cancelled(r->cancellable);
  if (!gained && !cancelled && r->listener->retries && r->attempts < kTerminalAgentAttempts) {
    startAttempt(r);
    return;
  }
  // polkitd knows the outcome already (the authentication helper told it): a request
  // that ends without it is not authorized.
  g_task_return_boolean(r->task, TRUE);
  freeRequest(r);
}

void startAttempt(Request* r) {
  ++r->attempts;
  r->gainedBefore = gainedSessions.load();
  agentLibrary()->initiate(r->listener->text, r->actionId, r->message, r->iconName, r->details, r->cookie,
                           r->identities, r->cancellable, attemptDone, r);
}

void initiateAuthentication(PolkitAgentListener* listener, const gchar* actionId, const gchar* message,
                            const gchar* iconName, PolkitDetails* details, const gchar* cookie, GList* identities,
                            GCancellable* cancellable, GAsyncReadyCallback callback, gpointer userData) {
  auto* r = new Request{};
  r->listener = reinterpret_cast<TerminalListener*>(listener);
  r->task = g_task_new(listener, cancellable, callback, userData);
  r->actionId = g_strdup(actionId);
  r->message = g_strdup(message);
  r->iconName = g_strdup(iconName);
  r->details = details ? static_cast<PolkitDetails*>(g_object_ref(details)) : nullptr;
  r->cookie = g_strdup(cookie);
  r->identities = g_list_copy_deep(
      identities, [](gconstpointer item, gpointer) { return g_object_ref(const_cast<gpointer>(item)); }, nullptr);
  r->cancellable = cancellable ? static_cast<GCancellable*>(g_object_ref(cancellable)) : nullptr;
  startAttempt(r);
}

gboolean initiateAuthenticationFinish(PolkitAgentListener*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

GType terminalListenerType(const PolkitAgentLibrary& agent) {
  static const GType type = g_type_register_static_simple(
      agent.listenerGetType(), "DorvexTerminalListener", sizeof(TerminalListenerClass),
      [](gpointer klass, gpointer) {
        auto* listenerClass = static_cast<PolkitAgentListenerClass*>(klass);
        listenerClass->initiate_authentication = initiateAuthentication;
        listenerClass->initiate_authentication_finish = initiateAuthenticationFinish;
      },
      sizeof(TerminalListener), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// Whether polkitd finds a login session for this process, by the rule it uses: the
// process's own session, else its owner's graphical session. Only there can a desktop
// agent be registered; without logind records polkit knows no session at all.
bool polkitSeesSession(const PolkitAgentLibrary& agent) {
  if (!agent.pidGetSession || !agent.pidGetOwnerUid || !agent.uidGetDisplay) return true;  // cannot tell
  char* session = nullptr;
  const pid_t self = ::getpid();
  bool found = agent.pidGetSession(self, &session) >= 0;
  std::free(session);
  session = nullptr;
  uid_t owner = 0;
  if (!found && agent.pidGetOwnerUid(self, &owner) >= 0) found = agent.uidGetDisplay(owner, &session) >= 0;
  std::free(session);
  return found;
}

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

TerminalAgentState registerTerminalAgent(std::string* error) {
  // polkit grants root everything without asking; a prompt needs someone at a terminal.
  if (::geteuid() == 0 || ::getuid() == 0 || !::isatty(STDIN_FILENO)) return TerminalAgentState::NotNeeded;
  const PolkitAgentLibrary* agent = agentLibrary();
  if (!agent) {
    setError(error, std::string("cannot load ") + kPolkitAgentLibrary);
    return TerminalAgentState::Failed;
  }

  GError* raw = nullptr;
  PolkitAgentListener* text = agent->textListenerNew(nullptr, &raw);
  if (!text) {
    setError(error, raw ? raw->message : "no controlling terminal");
    if (raw) g_error_free(raw);
    return TerminalAgentState::Failed;
  }
  auto* listener = static_cast<TerminalListener*>(g_object_new(terminalListenerType(*agent), nullptr));
  listener->text = text;
  listener->retries = watchSessions(*agent);

  PolkitSubject* self = agent->unixProcessNewForOwner(static_cast<gint>(::getpid()), 0, static_cast<gint>(::getuid()));
  // In a login session, a fallback agent: polkitd then asks the session's agent (a
  // desktop's) where there is one. polkitd passes a fallback agent over for a process
  // outside any session, where no other agent can answer: there it is a plain one.
  GVariant* options = nullptr;
  if (polkitSeesSession(*agent)) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "fallback", g_variant_new_boolean(TRUE));
    options = g_variant_builder_end(&builder);
  }
  gpointer registration = agent->registerWithOptions(&listener->parent, POLKIT_AGENT_REGISTER_FLAGS_RUN_IN_THREAD, self,
                                                     nullptr, options, nullptr, &raw);
  g_object_unref(self);
  if (registration) return TerminalAgentState::Registered;  // kept for the life of the process

  const std::string message = raw ? raw->message : "registration failed";
  if (raw) g_error_free(raw);
  g_object_unref(listener->text);
  g_object_unref(listener);
  setError(error, message);
  return message.find("already exists") != std::string::npos ? TerminalAgentState::Taken : TerminalAgentState::Failed;
}

}  // namespace

TerminalAgentState startTerminalAuthenticationAgent(std::string* error) {
  static std::string firstError;
  static const TerminalAgentState state = registerTerminalAgent(&firstError);
  setError(error, firstError);
  return state;
}

}  // namespace dorvex::platform
