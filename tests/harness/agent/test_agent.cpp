// dorvex-test-agent: a polkit authentication agent that never authenticates.
//
//   dorvex-test-agent --process PID [--fail | --never]
//
// Registers for the process PID (which needs no login session) on the system bus
// named by DBUS_SYSTEM_BUS_ADDRESS and answers every authentication request with
// the cancelled error, so that polkit reports the check as dismissed; with --fail,
// with the failed error instead; with --never, not at all, not even when polkit
// cancels it, as a prompt nobody attends to. Prints "READY" once registered, and logs
// the action and the prompt's message of every request.
#define POLKIT_AGENT_I_KNOW_API_IS_SUBJECT_TO_CHANGE
#include <polkitagent/polkitagent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

enum class Mode { Cancel, Fail, Never };
Mode mode = Mode::Cancel;
// The requests a --never agent holds, for as long as it runs.
GList* held = nullptr;

struct RefusingAgent {
  PolkitAgentListener parent;
};
struct RefusingAgentClass {
  PolkitAgentListenerClass parentClass;
};

GType refusing_agent_get_type();
G_DEFINE_TYPE(RefusingAgent, refusing_agent, POLKIT_AGENT_TYPE_LISTENER)

void initiateAuthentication(PolkitAgentListener* listener, const gchar* actionId, const gchar* message, const gchar*,
                            PolkitDetails*, const gchar*, GList*, GCancellable* cancellable,
                            GAsyncReadyCallback callback, gpointer userData) {
  // The message is what an administrator would read in the prompt.
  const char* doing = mode == Mode::Fail ? "failing" : mode == Mode::Never ? "holding" : "cancelling";
  std::fprintf(stderr, "dorvex-test-agent: %s for %s: %s\n", doing, actionId, message ? message : "");
  GTask* task = g_task_new(listener, cancellable, callback, userData);
  if (mode == Mode::Never) {
    held = g_list_prepend(held, task);
    return;
  }
  if (mode == Mode::Fail) {
    g_task_return_new_error(task, POLKIT_ERROR, POLKIT_ERROR_FAILED, "Authentication failed (test agent)");
  } else {
    g_task_return_new_error(task, POLKIT_ERROR, POLKIT_ERROR_CANCELLED, "Authentication was dismissed (test agent)");
  }
  g_object_unref(task);
}

gboolean initiateAuthenticationFinish(PolkitAgentListener*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void refusing_agent_init(RefusingAgent*) {}

void refusing_agent_class_init(RefusingAgentClass* klass) {
  auto* listenerClass = POLKIT_AGENT_LISTENER_CLASS(klass);
  listenerClass->initiate_authentication = initiateAuthentication;
  listenerClass->initiate_authentication_finish = initiateAuthenticationFinish;
}

int usage() {
  std::fprintf(stderr, "usage: dorvex-test-agent --process PID [--fail | --never]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  long pid = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--process" && i + 1 < argc) {
      pid = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--fail") {
      mode = Mode::Fail;
    } else if (arg == "--never") {
      mode = Mode::Never;
    } else {
      return usage();
    }
  }
  if (pid <= 0) return usage();

  auto* listener = static_cast<PolkitAgentListener*>(g_object_new(refusing_agent_get_type(), nullptr));
  // A process scope: polkitd finds this agent for that process, and for a bus name it
  // owns, without a login session. Start time and uid are looked up.
  PolkitSubject* scope = polkit_unix_process_new_for_owner(static_cast<gint>(pid), 0, -1);
  GError* error = nullptr;
  gpointer registration = polkit_agent_listener_register(listener, POLKIT_AGENT_REGISTER_FLAGS_NONE, scope,
                                                         "/com/dorvex/test/Agent", nullptr, &error);
  if (!registration) {
    std::fprintf(stderr, "dorvex-test-agent: cannot register: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  std::printf("READY\n");
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
