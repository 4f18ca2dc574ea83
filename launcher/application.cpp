#include "launcher/application.hpp"

#include <glib.h>

#include <utility>

#include "platform/system/thread_handoff.hpp"

namespace dorvex::launcher {

int applicationMain(ApplicationDelegate& delegate) {
  GMainContext* mainContext = g_main_context_default();
  GMainLoop* loop = g_main_loop_new(mainContext, FALSE);
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

void dispatchToMainQueue(std::function<void()> job) {
  auto* heapJob = new std::function<void()>(std::move(job));
  platform::handOff(heapJob);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        platform::takeOver(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heapJob, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace dorvex::launcher
