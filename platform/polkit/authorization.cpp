#include "platform/polkit/authorization.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <polkit/polkit.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "platform/polkit/library_symbols.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {
namespace {

// Owned GObject / GError pointers, released on every path.
template <typename T>
struct GObjectDeleter {
  // unique_ptr does not run its deleter on a null pointer, so a call that returned no object needs
  // no test before the wrapper goes out of scope.
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

constexpr std::array<std::uint8_t, 4> kExternalMagic = {'D', 'V', 'X', 'A'};
// createFromExternalForm refuses any other number, so a change of the byte layout needs a new
// version here, and both sides of the exchange must then know it.
constexpr std::uint32_t kExternalVersion = 1;

// Writes the lowest byte first whatever the host's byte order: 0x01020304 in 4 bytes becomes 04 03
// 02 01. Bits above the requested width are dropped silently, and bytes may be at most 8 because
// the shift must stay below 64.
void putLe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The reverse of putLe: it starts at the highest index and shifts each later byte in below. 04 03
// 02 01 goes through 0x01, 0x0102 and 0x010203 to 0x01020304. The caller must have checked that
// the bytes exist.
std::uint64_t getLe(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

// The ABI of the headers this file is built with.
constexpr const char* kPolkitLibrary = "libpolkit-gobject-1.so.0";

// polkit is loaded on first use: root callers and most launcher runs never ask it, and
// the library with those it pulls in (libsystemd, libgcrypt, ...) is a good part of
// every process's start.
struct PolkitLibrary {
  // decltype takes each pointer's type from polkit's own header without calling or linking the
  // function, so a signature that changes there changes here too. A new entry also needs its bind
  // line in polkitLibrary.
  decltype(&polkit_authority_get_sync) authorityGetSync = nullptr;
  decltype(&polkit_authority_get_async) authorityGetAsync = nullptr;
  decltype(&polkit_authority_get_finish) authorityGetFinish = nullptr;
  decltype(&polkit_authority_check_authorization_sync) checkAuthorizationSync = nullptr;
  decltype(&polkit_authority_check_authorization) checkAuthorization = nullptr;
  decltype(&polkit_authority_check_authorization_finish) checkAuthorizationFinish = nullptr;
  decltype(&polkit_authorization_result_get_is_authorized) resultIsAuthorized = nullptr;
  decltype(&polkit_authorization_result_get_dismissed) resultDismissed = nullptr;
  decltype(&polkit_unix_process_new_for_owner) unixProcessNewForOwner = nullptr;
  decltype(&polkit_system_bus_name_new) systemBusNameNew = nullptr;
  decltype(&polkit_details_new) detailsNew = nullptr;
  decltype(&polkit_details_insert) detailsInsert = nullptr;
};

// None when the library cannot be loaded: polkit is then as unreachable as a missing polkitd.
const PolkitLibrary* polkitLibrary() {
  // The static is initialized once, even when several threads arrive together, and a failed load
  // is kept like a good one: later calls get null again without another attempt. The returned
  // pointer stays valid for the rest of the process, which lets PolkitCheck store it.
  static const std::optional<PolkitLibrary> library =
      loadLibrarySymbols<PolkitLibrary>(kPolkitLibrary, [](LibrarySymbols& symbols, PolkitLibrary& loaded) {
        symbols.bind(loaded.authorityGetSync, "polkit_authority_get_sync");
        symbols.bind(loaded.authorityGetAsync, "polkit_authority_get_async");
        symbols.bind(loaded.authorityGetFinish, "polkit_authority_get_finish");
        symbols.bind(loaded.checkAuthorizationSync, "polkit_authority_check_authorization_sync");
        symbols.bind(loaded.checkAuthorization, "polkit_authority_check_authorization");
        symbols.bind(loaded.checkAuthorizationFinish, "polkit_authority_check_authorization_finish");
        symbols.bind(loaded.resultIsAuthorized, "polkit_authorization_result_get_is_authorized");
        symbols.bind(loaded.resultDismissed, "polkit_authorization_result_get_dismissed");
        symbols.bind(loaded.unixProcessNewForOwner, "polkit_unix_process_new_for_owner");
        symbols.bind(loaded.systemBusNameNew, "polkit_system_bus_name_new");
        symbols.bind(loaded.detailsNew, "polkit_details_new");
        symbols.bind(loaded.detailsInsert, "polkit_details_insert");
      });
  return library ? &*library : nullptr;
}

using SubjectFactory = std::function<PolkitSubject*(const PolkitLibrary&)>;

// Without the interaction flag polkit does not prompt. An action that would need a password then
// comes back neither authorized nor dismissed, which decisionOf turns into a denial.
PolkitCheckAuthorizationFlags checkFlags(bool allowInteraction) {
  return allowInteraction ? POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION
                          : POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
}

// Empty details become a null pointer, and the loop then has nothing to insert, so detailsInsert
// is not reached with a null object.
GObjectPtr<PolkitDetails> polkitDetails(const PolkitLibrary& polkit, const AuthorizationDetails& details) {
  GObjectPtr<PolkitDetails> out(details.empty() ? nullptr : polkit.detailsNew());
  for (const auto& [key, value] : details) polkit.detailsInsert(out.get(), key.c_str(), value.c_str());
  return out;
}

// What polkit's answer means; none (no answer at all) is kAuthorizationInternal.
Status decisionOf(const PolkitLibrary& polkit, PolkitAuthorizationResult* result) {
  // Order matters here: a grant is looked for first, then a prompt the user closed, and whatever
  // remains is a denial. The result still belongs to the caller.
  if (!result) return status::kAuthorizationInternal;
  if (polkit.resultIsAuthorized(result)) return status::kSuccess;
  if (polkit.resultDismissed(result)) return status::kAuthorizationCanceled;
  return status::kAuthorizationDenied;
}

// Asks polkitd; a missing polkitd (or any failure to get an answer) authorizes root only.
Status checkSubject(const SubjectFactory& makeSubject, uid_t uid, const std::string& actionId, bool allowInteraction,
                    const AuthorizationDetails& details = {}) {
  // polkitd grants uid 0 every action before any rule is consulted, and every failure
  // to get an answer grants root here too: asking could not change the outcome.
  if (uid == 0) return status::kSuccess;
  // From here on the call blocks: getting the authority and the check itself both wait for
  // polkitd, and with interaction allowed that includes the time a person takes to answer the
  // prompt.
  const PolkitLibrary* polkit = polkitLibrary();
  if (!polkit) return status::kAuthorizationInternal;
  GObjectPtr<PolkitSubject> subject(makeSubject(*polkit));
  GError* raw = nullptr;
  GObjectPtr<PolkitAuthority> authority(polkit->authorityGetSync(nullptr, &raw));
  GErrorPtr error(raw);
  // The subject and the authority may each be null, and neither may reach the check call. The
  // error text is freed unread, since the caller learns only the status.
  if (!authority || !subject) return status::kAuthorizationInternal;

  const GObjectPtr<PolkitDetails> asked = polkitDetails(*polkit, details);
  // GLib wants the error location to be null before a call. The first error, if there was one,
  // already belongs to the smart pointer, so clearing raw loses nothing.
  raw = nullptr;
  GObjectPtr<PolkitAuthorizationResult> result(polkit->checkAuthorizationSync(
      authority.get(), subject.get(), actionId.c_str(), asked.get(), checkFlags(allowInteraction), nullptr, &raw));
  error.reset(raw);
  return decisionOf(*polkit, result.get());
}

// The authority the asynchronous checks share, once one was had; main contexts only.
std::mutex authorityLock;
// Read and set under authorityLock. It owns one reference that is not given back, so the
// authority, once stored, lasts as long as the process.
PolkitAuthority* sharedAuthority = nullptr;

// One question to polkit, asked and answered on the main context of the thread that
// started it. Nothing of it waits on a thread: a prompt nobody answers holds only its
// pending call, until the time-out cancels it.
class PolkitCheck final : public AuthorizationCheck, public std::enable_shared_from_this<PolkitCheck> {
 public:
  // The context is that of the constructing thread, so a check must be built on the thread that
  // will ask. The timer, the idle source and polkit's replies are all dispatched there, which is
  // why the fields have no lock.
  explicit PolkitCheck(AuthorizationDone done)
      : done_(std::move(done)), cancellable_(g_cancellable_new()), context_(g_main_context_ref_thread_default()) {}
  ~PolkitCheck() override {
    // finish sets timer_ to null after releasing it, so the source is released once whichever of
    // the two gets there first. Destroying it also detaches it from the context.
    if (timer_) {
      g_source_destroy(timer_);
      g_source_unref(timer_);
    }
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  PolkitCheck(const PolkitCheck&) = delete;
  PolkitCheck& operator=(const PolkitCheck&) = delete;

  // This only requests the end. The decision still arrives through the pending call's callback and
  // failure. A check started by decideLater does not look at the cancellable and keeps its
  // decision.
  void cancel() override { g_cancellable_cancel(cancellable_); }

  // A decision made without polkit, handed over from the main context.
  void decideLater(Status decision) {
    // An idle source delays the callback until the main context runs again, so done is not called
    // while the caller is still inside the function that asked. The source's data is a shared
    // pointer on the heap, which keeps the check alive until then even if the caller drops its
    // own.
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<Held*>(data);
          (*self)->finish((*self)->laterDecision_);
          // Removing the source makes GLib run the destroy function given with the callback, which
          // frees the held pointer and with it perhaps the check itself.
          return G_SOURCE_REMOVE;
        },
        new Held(shared_from_this()), +[](gpointer data) { delete static_cast<Held*>(data); });
    // Must be set before the source is attached, because from then on the context may dispatch the
    // callback that reads it.
    laterDecision_ = decision;
    g_source_attach(idle, context_);
    // The context took its own reference when the source was attached, so the one from
    // g_idle_source_new is given back here.
    g_source_unref(idle);
  }

  void ask(const PolkitLibrary& polkit, GObjectPtr<PolkitSubject> subject, std::string actionId, bool allowInteraction,
           const AuthorizationDetails& details, std::chrono::milliseconds timeout) {
    // The question is stored in the object because askAuthority may run long after this call has
    // returned, when the arguments are gone.
    polkit_ = &polkit;
    subject_ = std::move(subject);
    actionId_ = std::move(actionId);
    flags_ = checkFlags(allowInteraction);
    details_ = polkitDetails(polkit, details);
    // GLib takes the interval as an unsigned int of milliseconds. A negative time-out becomes 0
    // and fires as soon as the context runs, and one beyond 4294967295 ms is cut to that value
    // instead of wrapping to a short one.
    timer_ = g_timeout_source_new(static_cast<guint>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, std::numeric_limits<guint>::max())));
    // The timer gets a weak pointer because the check owns the timer: a shared one would make each
    // keep the other alive until the time-out, even after the decision.
    g_source_set_callback(
        timer_,
        +[](gpointer data) -> gboolean {
          if (const auto self = static_cast<Watched*>(data)->lock()) {
            // Set before cancelling, since both endings reach failure as the same GLib error and
            // this flag alone tells a time-out from a call to cancel().
            self->timedOut_ = true;
            self->cancel();
          }
          // GLib drops the source from the context, but timer_ still holds a reference to it.
          // finish later destroys the source a second time, which has no effect, and releases that
          // reference.
          return G_SOURCE_REMOVE;
        },
        new Watched(weak_from_this()), +[](gpointer data) { delete static_cast<Watched*>(data); });
    // The timer starts before the authority is sought, so the time-out also covers connecting to
    // the bus and waiting for polkitd there.
    g_source_attach(timer_, context_);

    std::unique_lock guard(authorityLock);
    if (sharedAuthority) {
      // A reference of its own is taken while the lock is held, so that the lock can be released
      // before polkit is called.
      GObjectPtr<PolkitAuthority> authority(static_cast<PolkitAuthority*>(g_object_ref(sharedAuthority)));
      guard.unlock();
      return askAuthority(authority.get());
    }
    guard.unlock();
    // The authority connects to the system bus and asks polkitd for its properties:
    // asynchronously too, so that an unresponsive polkitd holds up nothing.
    polkit.authorityGetAsync(
        cancellable_,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          // Takes back the heap pointer passed as callback data. The callback runs once for each
          // call, so this frees it once, on the failure return as well, and the check stays alive
          // until the callback ends.
          const std::unique_ptr<Held> self(static_cast<Held*>(data));
          GError* raw = nullptr;
          GObjectPtr<PolkitAuthority> authority((*self)->polkit_->authorityGetFinish(result, &raw));
          const GErrorPtr error(raw);
          if (!authority) return (*self)->finish((*self)->failure(error.get()));
          keepAuthority(authority.get());
          (*self)->askAuthority(authority.get());
        },
        new Held(shared_from_this()));
  }

 private:
  using Held = std::shared_ptr<PolkitCheck>;
  using Watched = std::weak_ptr<PolkitCheck>;

  // Checks that start before an authority is stored each fetch one. The first to finish stores it,
  // and the others find the slot taken, use theirs for their own question and let it go.
  static void keepAuthority(PolkitAuthority* authority) {
    std::lock_guard guard(authorityLock);
    if (sharedAuthority) return;
    sharedAuthority = static_cast<PolkitAuthority*>(g_object_ref(authority));
    // The authority holds the process's shared system bus connection, which GLib would
    // end the process with when it closes: losing the bus must end the helper its own way.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
      // The setting belongs to the connection, which is shared by the whole process, so it affects
      // other users of the system bus as well. That is why it is made once, together with storing
      // the authority.
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
  }

  // Runs either straight from ask or from the callback that fetched the authority. The new shared
  // pointer given to the call keeps the check, and so the subject, action id and details, alive
  // until polkit answers.
  void askAuthority(PolkitAuthority* authority) {
    polkit_->checkAuthorization(
        authority, subject_.get(), actionId_.c_str(), details_.get(), flags_, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<Held> self(static_cast<Held*>(data));
          GError* raw = nullptr;
          GObjectPtr<PolkitAuthorizationResult> decision(
              (*self)->polkit_->checkAuthorizationFinish(reinterpret_cast<PolkitAuthority*>(source), result, &raw));
          const GErrorPtr error(raw);
          (*self)->finish(decision ? decisionOf(*(*self)->polkit_, decision.get()) : (*self)->failure(error.get()));
        },
        new Held(shared_from_this()));
  }

  // Why no answer came: our own cancellation (or the time-out's), or polkit unreachable.
  Status failure(const GError* error) const {
    // A null error does not match either, so a call that failed without saying why counts as
    // polkit being unreachable.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return status::kAuthorizationInternal;
    return timedOut_ ? status::kAuthorizationTimedOut : status::kAuthorizationCanceled;
  }

  // The single exit for polkit's answers, failures and decisions made without polkit. The timer
  // goes first, so it cannot fire after the decision.
  void finish(Status decision) {
    if (timer_) {
      g_source_destroy(timer_);
      g_source_unref(std::exchange(timer_, nullptr));
    }
    // done_ is emptied before the call, so a second finish does nothing. The local copy keeps the
    // callback alive while it runs, even when it starts the next right and RightsInTurn replaces
    // its pointer to this check. It also breaks the cycle of RightsInTurn holding this check and
    // the callback holding RightsInTurn.
    AuthorizationDone done = std::exchange(done_, nullptr);
    if (!done) return;
    // Called from GLib: nothing may unwind into it.
    try {
      done(decision);
    } catch (const std::exception& error) {
      syslog(LOG_ERR, "An authorization decision could not be handed over: %s", error.what());
    } catch (...) {
      syslog(LOG_ERR, "An authorization decision could not be handed over");
    }
  }

  AuthorizationDone done_;
  GCancellable* cancellable_;
  GMainContext* context_;
  GSource* timer_ = nullptr;
  bool timedOut_ = false;
  Status laterDecision_ = status::kSuccess;
  const PolkitLibrary* polkit_ = nullptr;
  GObjectPtr<PolkitSubject> subject_;
  std::string actionId_;
  PolkitCheckAuthorizationFlags flags_ = POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE;
  GObjectPtr<PolkitDetails> details_;
};

// Gives the callers one behaviour for all outcomes: even a decision known at once comes back as a
// check object and reaches done later, from the main context.
std::shared_ptr<AuthorizationCheck> decidedLater(Status decision, AuthorizationDone done) {
  auto check = std::make_shared<PolkitCheck>(std::move(done));
  check->decideLater(decision);
  return check;
}

// Asks polkitd without waiting; root, and every caller when polkit cannot be loaded, are
// decided as checkSubject decides them.
std::shared_ptr<AuthorizationCheck> askSubject(const SubjectFactory& makeSubject, uid_t uid, std::string actionId,
                                               bool allowInteraction, const AuthorizationDetails& details,
                                               std::chrono::milliseconds timeout, AuthorizationDone done) {
  if (uid == 0) return decidedLater(status::kSuccess, std::move(done));
  const PolkitLibrary* polkit = polkitLibrary();
  // Without the library the factory is not called and the subject stays null, so the test below
  // covers both a missing library and a subject polkit could not make. Past that test polkit is
  // known to be non-null.
  GObjectPtr<PolkitSubject> subject(polkit ? makeSubject(*polkit) : nullptr);
  if (!subject) return decidedLater(status::kAuthorizationInternal, std::move(done));
  auto check = std::make_shared<PolkitCheck>(std::move(done));
  check->ask(*polkit, std::move(subject), std::move(actionId), allowInteraction, details, timeout);
  return check;
}

// Several rights, asked one after the other, so that no two prompts are open at once.
class RightsInTurn final : public AuthorizationCheck, public std::enable_shared_from_this<RightsInTurn> {
 public:
  using Ask = std::function<std::shared_ptr<AuthorizationCheck>(const std::string& right, AuthorizationDone done)>;
  RightsInTurn(std::vector<std::string> rights, Ask ask, AuthorizationDone done)
      : rights_(std::move(rights)), ask_(std::move(ask)), done_(std::move(done)) {}

  // The flag covers a cancellation that arrives when the current right has already been granted
  // but its callback has not run: the callback then stops instead of asking for the next right.
  void cancel() override {
    cancelled_ = true;
    if (current_) current_->cancel();
  }

  void askNext() {
    current_ = ask_(rights_[next_++], [self = shared_from_this()](Status decision) {
      // A refusal ends the sequence at once, and success is reported only after the last right.
      // With three rights next_ is 3 while the third is pending, so its grant is passed on; that
      // grant stands even if cancel() came too late to stop it.
      if (decision != status::kSuccess || self->next_ == self->rights_.size()) return self->done_(decision);
      if (self->cancelled_) return self->done_(status::kAuthorizationCanceled);
      self->askNext();
    });
  }

 private:
  const std::vector<std::string> rights_;
  const Ask ask_;
  const AuthorizationDone done_;
  // Index of the right to ask next, already moved past the one in progress.
  std::size_t next_ = 0;
  bool cancelled_ = false;
  std::shared_ptr<AuthorizationCheck> current_;
};

// Rule values are stored as annotation text; integers and booleans are recognised on
// the way back.
Value ruleValueFromText(std::string_view key, std::string_view text) {
  // A list of names is kept as comma-separated text, and empty pieces are skipped: "a,,b" gives
  // "a" and "b", and an empty text gives an empty array. Clamping the missing comma to the text's
  // size moves start past the end after the last name, which ends the loop.
  if (key == "rule") {
    Value::Array names;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      if (comma > start) names.emplace_back(std::string(text.substr(start, comma - start)));
      start = comma + 1;
    }
    return Value(std::move(names));
  }
  if (text == "true") return Value(true);
  if (text == "false") return Value(false);
  // The whole text has to be a number that fits 64 bits: "42" becomes an integer, while "42a" and
  // a number too large stay text. The type is guessed from the text alone, so a string "42" or
  // "true" that was stored comes back as an integer or a boolean.
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (!text.empty() && ec == std::errc() && ptr == end && (text[0] != '+')) return Value(number);
  return Value(std::string(text));
}

// On false the text may hold the part already written and must not be used. An array is accepted
// under the key "rule" alone, because that is the one key ruleValueFromText splits again.
bool ruleValueToText(std::string_view key, const Value& value, std::string* text) {
  if (const std::string* s = value.asString()) {
    *text = *s;
  } else if (const std::int64_t* i = value.asInteger()) {
    *text = std::to_string(*i);
  } else if (const bool* b = value.asBool()) {
    *text = *b ? "true" : "false";
  } else if (const Value::Array* names = value.asArray(); names && key == "rule") {
    text->clear();
    for (const Value& name : *names) {
      const std::string* s = name.asString();
      // An empty name or one with a comma could not be recovered when the text is split, so the
      // whole value is refused. As names are never empty here, a non-empty text also tells that a
      // separator is due.
      if (!s || s->empty() || s->find(',') != std::string::npos) return false;
      if (!text->empty()) *text += ',';
      *text += *s;
    }
  } else {
    return false;
  }
  return true;
}

// The polkit defaults standing for a rule; empty when polkit has no equivalent.
std::string defaultsForRuleName(std::string_view name) {
  // The values ending in _keep let polkit remember a successful authentication for a while; the
  // others ask again for each check. A name not listed here yields an empty string, on which
  // authorizationRightSet refuses the rule.
  if (name == "allow") return "yes";
  if (name == "deny") return "no";
  if (name == "authenticate-admin" || name == "authenticate-admin-nonshared" || name == "default") return "auth_admin";
  if (name == "authenticate-admin-30" || name == "is-admin") return "auth_admin_keep";
  if (name == "authenticate-session-owner") return "auth_self";
  if (name == "authenticate-session-owner-or-admin") return "auth_self_keep";
  return {};
}

std::string defaultsForRule(const Value::Dictionary& rule) {
  const auto text = [&](std::string_view key) -> std::string {
    auto it = rule.find(key);
    const std::string* s = it == rule.end() ? nullptr : it->second.asString();
    return s ? *s : std::string();
  };
  // A "rule" entry takes precedence over "class", and its first name alone chooses the defaults;
  // further names are merely stored. An empty list or a first entry that is not text gives no
  // defaults.
  if (auto it = rule.find("rule"); it != rule.end()) {
    const Value::Array* names = it->second.asArray();
    if (!names || names->empty() || !(*names)[0].asString()) return {};
    return defaultsForRuleName(*(*names)[0].asString());
  }
  const std::string ruleClass = text("class");
  if (ruleClass == "allow") return "yes";
  if (ruleClass == "deny") return "no";
  // A "user" class maps in two cases: group "admin" gives auth_admin_keep, and no group key at all
  // gives auth_self_keep. Another group, or one that is not text, falls through to the empty
  // result, since these defaults cannot express it.
  if (ruleClass == "user") {
    if (text("group") == "admin") return "auth_admin_keep";
    if (rule.find("group") == rule.end()) return "auth_self_keep";
  }
  return {};
}

std::string renderAction(const std::string& actionId, const Value::Dictionary& rule, const std::string& defaults,
                         std::string_view description) {
  pugi::xml_document doc;
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  doc.append_child(pugi::node_doctype)
      .set_value(
          "policyconfig PUBLIC \"-//freedesktop//DTD polkit Policy Configuration 1.0//EN\" "
          "\"http://www.freedesktop.org/software/polkit/policyconfig-1.dtd\"");
  auto action = doc.append_child("policyconfig").append_child("action");
  action.append_attribute("id") = actionId.c_str();
  const std::string text(description);
  action.append_child("description").text() = text.c_str();
  action.append_child("message").text() = text.c_str();
  auto defaultsNode = action.append_child("defaults");
  // The three session states get the same value, so the outcome does not depend on whether the
  // caller's session is local or active.
  for (const char* state : {"allow_any", "allow_inactive", "allow_active"}) {
    defaultsNode.append_child(state).text() = defaults.c_str();
  }
  for (const auto& [key, value] : rule) {
    std::string valueText;
    // The result can be ignored because authorizationRightSet has run the same conversion on every
    // entry before it comes here.
    ruleValueToText(key, value, &valueText);
    auto annotate = action.append_child("annotate");
    annotate.append_attribute("key") = (std::string(kRuleAnnotationPrefix) + key).c_str();
    annotate.text() = valueText.c_str();
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Writes `content` to `path` through a temporary file in the same folder and a rename.
Status writeFileAtomically(const std::string& path, const std::string& content, mode_t mode) {
  // "/d/x.policy" gives the pattern "/d/.x.policy.XXXXXX". Staying in the same folder keeps both
  // names on one file system, which rename needs. Without a slash, npos + 1 wraps to 0 and the
  // file lands in the current folder.
  const std::size_t slash = path.rfind('/');
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return status::kIO;
  // mkostemp creates the file readable by its owner alone. fchmod sets the exact mode, unaffected
  // by the umask, before the file gets its final name.
  bool ok = ::fchmod(fd.get(), mode) == 0;
  // write may take only part of the data, so the loop continues from where it stopped. A signal
  // means a retry, and a return of 0 counts as failure, which keeps the loop from spinning.
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // content that was never written.
  ok = ok && ::fsync(fd.get()) == 0;
  // close stands on the left of && so that it runs after an earlier failure too. release() gives
  // up ownership first, or UniqueFd would close the same number again.
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return status::kIO;
  }
  return status::kSuccess;
}

}  // namespace

std::string actionIdForRight(std::string_view rightName) {
  std::string id;
  id.reserve(rightName.size());
  // "my right!" becomes "my-right-" and then "my-right". A '/' is replaced as well, so the id
  // cannot add a folder to the path in actionFilePath. A name with no usable character ends up
  // empty, which callers must test for. Different names can share an id: "a b" and "a-b" do.
  for (char c : rightName) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    id += kept ? c : '-';
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  return id;
}

std::string actionFilePath(std::string_view rightName, std::string_view actionDir) {
  return std::string(actionDir) + "/" + actionIdForRight(rightName) + ".policy";
}

std::uint64_t processStartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return 0;
  // The command name (field 2) may hold blanks and parentheses: count from its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The first word after the ')' is field 3, so counting starts there. For "7 (a) b) S 1 ..." the
  // last ')' is the one after b, and S is field 3. A line that ends before field 22, or a field
  // that is not wholly a number, gives 0.
  for (int index = 3; index <= 22 && (fields >> field); ++index) {
    if (index == 22) {
      std::uint64_t value = 0;
      auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
      return ec == std::errc() && ptr == field.data() + field.size() ? value : 0;
    }
  }
  return 0;
}

Status AuthorizationRef::create(const std::vector<std::string>& rights, std::uint32_t flags,
                                std::unique_ptr<AuthorizationRef>* out) {
  if (!out) return status::kAuthorizationInvalidPointer;
  out->reset();
  const pid_t pid = ::getpid();
  const uid_t uid = ::geteuid();
  const std::uint64_t startTime = processStartTime(pid);
  // 0 means the start time could not be read. Such a reference could not be told from a later
  // process with the same pid, and createFromExternalForm would refuse it.
  if (startTime == 0) return status::kAuthorizationInternal;

  // Either flag triggers the questions; with neither, the rights are not looked at. Flags of 3 ask
  // with prompts allowed, flags of 2 ask without. The first right that is not granted ends the
  // call and leaves *out empty.
  if (flags & (kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize)) {
    const bool interaction = flags & kAuthorizationFlagInteractionAllowed;
    for (const std::string& right : rights) {
      if (right == kBlessHelperRight) continue;  // pkexec asks for this one
      const std::string actionId = actionIdForRight(right);
      if (actionId.empty()) return status::kAuthorizationInvalidSet;
      const auto subject = [&](const PolkitLibrary& polkit) {
        // The start time and owner go along with the pid, so polkit does not mistake a later
        // process that was given the same pid for this one.
        return polkit.unixProcessNewForOwner(static_cast<gint>(pid), startTime, static_cast<gint>(uid));
      };
      if (Status s = checkSubject(subject, uid, actionId, interaction); s != status::kSuccess) return s;
    }
  }
  out->reset(new AuthorizationRef(pid, uid, startTime));
  return status::kSuccess;
}

Status AuthorizationRef::createFromExternalForm(std::span<const std::uint8_t> bytes,
                                                std::unique_ptr<AuthorizationRef>* out) {
  if (!out) return status::kAuthorizationInvalidPointer;
  out->reset();
  // The length is tested before any byte is read, since the fixed offsets below reach up to byte
  // 31.
  if (bytes.size() != kAuthorizationExternalFormLength) return status::kAuthorizationInvalidRef;
  const std::uint8_t* p = bytes.data();
  if (!std::equal(kExternalMagic.begin(), kExternalMagic.end(), p)) return status::kAuthorizationInvalidRef;
  if (getLe(p + 4, 4) != kExternalVersion) return status::kAuthorizationInvalidRef;
  const std::uint64_t pid = getLe(p + 8, 4);
  const std::uint64_t uid = getLe(p + 12, 4);
  const std::uint64_t startTime = getLe(p + 16, 8);
  // The reserved bytes must be zero, so that data using them in some other way is refused instead
  // of half understood.
  if (getLe(p + 24, 8) != 0) return status::kAuthorizationInvalidRef;
  // pid_t is signed: a pid above its range or 0 names no process.
  if (pid == 0 || pid > 0x7fffffff || uid == 0xffffffff || startTime == 0) return status::kAuthorizationInvalidRef;
  out->reset(new AuthorizationRef(static_cast<pid_t>(pid), static_cast<uid_t>(uid), startTime));
  return status::kSuccess;
}

Status AuthorizationRef::makeExternalForm(std::array<std::uint8_t, kAuthorizationExternalFormLength>* out) const {
  if (!out) return status::kAuthorizationInvalidPointer;
  // Clearing first sets bytes 24 to 31, which nothing below writes and which
  // createFromExternalForm requires to be zero.
  out->fill(0);
  std::copy(kExternalMagic.begin(), kExternalMagic.end(), out->begin());
  putLe(out->data() + 4, kExternalVersion, 4);
  putLe(out->data() + 8, static_cast<std::uint32_t>(pid_), 4);
  putLe(out->data() + 12, uid_, 4);
  putLe(out->data() + 16, startTime_, 8);
  return status::kSuccess;
}

std::shared_ptr<AuthorizationCheck> AuthorizationRef::copyRights(const std::vector<std::string>& rights,
                                                                 std::uint32_t flags, const AuthorizationCaller& caller,
                                                                 const AuthorizationDetails& details,
                                                                 std::chrono::milliseconds timeout,
                                                                 AuthorizationDone done) const {
  // All three values have to match: an equal pid with another start time is a different process
  // that got the number later. This comes before the test for an empty list, so a foreign
  // reference is refused even when no rights are asked for.
  if (caller.busName.empty() || caller.pid != pid_ || caller.uid != uid_ || caller.startTime != startTime_)
    return decidedLater(status::kAuthorizationInvalidRef, std::move(done));
  if (rights.empty()) return decidedLater(status::kSuccess, std::move(done));
  const bool interaction = flags & kAuthorizationFlagInteractionAllowed;
  auto inTurn = std::make_shared<RightsInTurn>(
      rights,
      [caller, interaction, details, timeout](const std::string& right, AuthorizationDone decided) {
        return checkRightForBusName(caller.busName, caller.uid, right, interaction, details, timeout,
                                    std::move(decided));
      },
      std::move(done));
  inTurn->askNext();
  return inTurn;
}

std::shared_ptr<AuthorizationCheck> checkRightForBusName(std::string_view busName, uid_t uid,
                                                         std::string_view rightName, bool allowInteraction,
                                                         const AuthorizationDetails& details,
                                                         std::chrono::milliseconds timeout, AuthorizationDone done) {
  std::string actionId = actionIdForRight(rightName);
  const std::string name(busName);
  if (actionId.empty()) return decidedLater(status::kAuthorizationInvalidSet, std::move(done));
  // Only a unique name such as ":1.42" is accepted. The bus does not give it to another
  // connection, whereas a well-known name can change its owner while the question is open.
  if (!g_dbus_is_unique_name(name.c_str())) return decidedLater(status::kAuthorizationInvalidRef, std::move(done));
  // Capturing by reference is enough here, as askSubject calls the factory before it returns and
  // does not keep it.
  const auto subject = [&](const PolkitLibrary& polkit) { return polkit.systemBusNameNew(name.c_str()); };
  return askSubject(subject, uid, std::move(actionId), allowInteraction, details, timeout, std::move(done));
}

Status authorizationRightGet(std::string_view rightName, Value* ruleDefinition, std::string_view actionDir) {
  if (!ruleDefinition) return status::kAuthorizationInvalidPointer;
  *ruleDefinition = Value();
  const std::string actionId = actionIdForRight(rightName);
  if (actionId.empty()) return status::kAuthorizationInvalidSet;
  const std::string path = actionFilePath(rightName, actionDir);

  struct stat st {};
  // A missing file means the right is not defined and is reported as denied; other failures of
  // stat are I/O errors. The result was emptied beforehand, so on every failure past the pointer
  // test the caller sees an empty value.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? status::kAuthorizationDenied : status::kIO;
  if (!S_ISREG(st.st_mode)) return status::kIO;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return status::kIO;

  // The file name alone is not enough: the action inside has to carry the same id, and a file
  // without it counts as an undefined right.
  const pugi::xml_node action = doc.child("policyconfig").find_child_by_attribute("action", "id", actionId.c_str());
  if (!action) return status::kAuthorizationDenied;
  Value::Dictionary rule;
  for (pugi::xml_node annotate : action.children("annotate")) {
    const std::string_view key = annotate.attribute("key").value();
    // Annotations with another prefix are not part of the rule and are skipped. The prefix is cut
    // off, so an annotation for "class" is stored under "class" again, and if a key occurs twice
    // the later one wins.
    if (!key.starts_with(kRuleAnnotationPrefix)) continue;
    const std::string_view ruleKey = key.substr(kRuleAnnotationPrefix.size());
    rule.insert_or_assign(std::string(ruleKey), ruleValueFromText(ruleKey, annotate.text().get()));
  }
  *ruleDefinition = Value(std::move(rule));
  return status::kSuccess;
}

Status authorizationRightSet(const AuthorizationRef& /*ref*/, std::string_view rightName, const Value& rule,
                             std::string_view description, std::string_view actionDir) {
  const std::string actionId = actionIdForRight(rightName);
  if (actionId.empty()) return status::kAuthorizationInvalidSet;

  Value::Dictionary definition;
  if (const std::string* name = rule.asString()) {
    // The string "allow" becomes a dictionary whose "rule" is a list with that one name, so both
    // forms share the path below. defaultsForRule then turns it into "yes".
    definition.emplace("rule", Value(Value::Array{Value(*name)}));
  } else if (const Value::Dictionary* dict = rule.asDictionary()) {
    definition = *dict;
  } else {
    return status::kAuthorizationInvalidSet;
  }
  // A trial conversion of every entry, so that a value that cannot be stored is refused before any
  // file is touched.
  for (const auto& [key, value] : definition) {
    std::string ignored;
    if (key.empty() || !ruleValueToText(key, value, &ignored)) return status::kAuthorizationInvalidSet;
  }
  const std::string defaults = defaultsForRule(definition);
  // A rule with no polkit equivalent is refused instead of being written with some substitute. The
  // definition is judged before the user id, so a caller without root also gets
  // kAuthorizationInvalidSet for a bad one.
  if (defaults.empty()) return status::kAuthorizationInvalidSet;

  // polkitd trusts every file in its folder: only root may add one.
  if (::geteuid() != 0) return status::kAuthorizationDenied;
  const std::string prompt = description.empty() ? std::string(rightName) : std::string(description);
  // An existing action of the same id is replaced as a whole: annotations from the earlier
  // definition do not survive unless they are in the new one.
  return writeFileAtomically(actionFilePath(rightName, actionDir), renderAction(actionId, definition, defaults, prompt),
                             0644);
}

Status authorizationRightRemove(std::string_view rightName, std::string_view actionDir) {
  if (actionIdForRight(rightName).empty()) return status::kAuthorizationInvalidSet;
  if (::geteuid() != 0) return status::kAuthorizationDenied;
  // unlink's ENOENT counts as success, which makes a repeated removal harmless.
  if (::unlink(actionFilePath(rightName, actionDir).c_str()) != 0 && errno != ENOENT) return status::kIO;
  return status::kSuccess;
}

}  // namespace dorvex::platform
