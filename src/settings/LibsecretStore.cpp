/*
 * Keeps secrets in the desktop's secret service through functions looked up in libsecret at run
 * time. Each public method takes the function table from Library(), which throws when it is
 * incomplete, and names a secret by the shared schema and two attributes. Errors come back as a
 * GError, which ThrowIf turns into an exception. StoreWithin alone works asynchronously: it runs a
 * private main loop until the callback or a timer ends the wait.
 */
#include "settings/LibsecretStore.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

namespace zvk {
namespace {

// The few functions used, found in the library at run time; the header gives their types.
struct Libsecret {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free = nullptr;
  decltype(&g_error_free) freeError = nullptr;
  // The asking without blocking, and the GLib it runs on.
  decltype(&secret_password_store) storeAsync = nullptr;
  decltype(&secret_password_store_finish) storeFinish = nullptr;
  decltype(&g_main_context_new) newContext = nullptr;
  decltype(&g_main_context_push_thread_default) pushContext = nullptr;
  decltype(&g_main_context_pop_thread_default) popContext = nullptr;
  decltype(&g_main_context_iteration) iterate = nullptr;
  decltype(&g_main_context_unref) unrefContext = nullptr;
  decltype(&g_timeout_source_new) newTimeout = nullptr;
  decltype(&g_source_set_callback) setCallback = nullptr;
  decltype(&g_source_attach) attach = nullptr;
  decltype(&g_source_destroy) destroySource = nullptr;
  decltype(&g_source_unref) unrefSource = nullptr;
  decltype(&g_cancellable_new) newCancellable = nullptr;
  decltype(&g_cancellable_cancel) cancel = nullptr;
  decltype(&g_object_unref) unrefObject = nullptr;
  decltype(&g_dbus_error_quark) dbusErrors = nullptr;
  decltype(&g_io_error_quark) ioErrors = nullptr;

  // One missing function makes the whole table unusable, so callers use the pointers without null
  // checks. A new member has to be listed here and looked up in Library(), or a null pointer could
  // be called.
  bool Complete() const {
    return lookup && store && clear && free && freeError && storeAsync && storeFinish &&
           newContext && pushContext && popContext && iterate && unrefContext && newTimeout &&
           setCallback && attach && destroySource && unrefSource && newCancellable && cancel &&
           unrefObject && dbusErrors && ioErrors;
  }
};

template <typename Function>
void Find(void* library, const char* name, Function& function) {
  // The cast takes its type from the member, so the compiler cannot notice a name that belongs to
  // another function. An unknown name gives null, which Complete() finds.
  function = reinterpret_cast<Function>(dlsym(library, name));
}

const Libsecret& Library() {
  // Filled once, on the first call. A failed load is remembered too: later calls throw again
  // without another try.
  static const Libsecret library = [] {
    Libsecret found;
    // The handle is never closed, because the pointers must stay valid until the program ends.
    void* handle = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return found;
    Find(handle, "secret_password_lookup_sync", found.lookup);
    Find(handle, "secret_password_store_sync", found.store);
    Find(handle, "secret_password_clear_sync", found.clear);
    Find(handle, "secret_password_free", found.free);
    Find(handle, "g_error_free", found.freeError);
    Find(handle, "secret_password_store", found.storeAsync);
    Find(handle, "secret_password_store_finish", found.storeFinish);
    // The GLib functions are found through the same handle, since dlsym also searches the
    // libraries that libsecret depends on.
    Find(handle, "g_main_context_new", found.newContext);
    Find(handle, "g_main_context_push_thread_default", found.pushContext);
    Find(handle, "g_main_context_pop_thread_default", found.popContext);
    Find(handle, "g_main_context_iteration", found.iterate);
    Find(handle, "g_main_context_unref", found.unrefContext);
    Find(handle, "g_timeout_source_new", found.newTimeout);
    Find(handle, "g_source_set_callback", found.setCallback);
    Find(handle, "g_source_attach", found.attach);
    Find(handle, "g_source_destroy", found.destroySource);
    Find(handle, "g_source_unref", found.unrefSource);
    Find(handle, "g_cancellable_new", found.newCancellable);
    Find(handle, "g_cancellable_cancel", found.cancel);
    Find(handle, "g_object_unref", found.unrefObject);
    Find(handle, "g_dbus_error_quark", found.dbusErrors);
    Find(handle, "g_io_error_quark", found.ioErrors);
    return found;
  }();
  if (!library.Complete()) {
    throw NoSecretService("No secret service answers: the libsecret library cannot be loaded.");
  }
  return library;
}

// Secrets are told apart by the settings key and the value name, like the settings themselves.
const SecretSchema* Schema() {
  // Static, so the pointer stays good for a store still under way. The schema name and attribute
  // names are part of how an item is found: change one and secrets already kept are no longer
  // matched. The entry with the null name ends the list.
  static const SecretSchema schema = {"org.zvk.Switcher.Password",
                                      SECRET_SCHEMA_NONE,
                                      {{"settings-key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// No session bus to reach, or nobody on it who keeps secrets: there is no secret service here.
// Any other error comes from a service that is there and failed.
bool NoServiceThere(const Libsecret& library, const GError& error) {
  // The G_IO_ERROR macro would call GLib directly and need it at link time, so the domain comes
  // from the loaded function. A timeout or a cancelling does not show that nobody is there, so
  // those two count as failures.
  if (error.domain == library.ioErrors()) {
    return error.code != G_IO_ERROR_TIMED_OUT && error.code != G_IO_ERROR_CANCELLED;
  }
  if (error.domain != library.dbusErrors()) return false;
  // Codes not listed, such as G_DBUS_ERROR_NO_REPLY, count as a service that failed.
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_ADDRESS_IN_USE:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

// Takes over the error and frees it; null means success. The kind and the message are both taken
// out before the freeing, as the exception outlives the GError.
void ThrowIf(const Libsecret& library, GError* error) {
  if (error == nullptr) return;
  const bool missing = NoServiceThere(library, *error);
  const std::string message =
      (missing ? "No secret service answers: " : "The secret service failed: ") +
      std::string(error->message);
  library.freeError(error);
  if (missing) throw NoSecretService(message);
  throw SecretStoreError(message);
}

}  // namespace

std::optional<std::string> LibsecretStore::Lookup(const std::string& key, const std::string& name) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  gchar* secret = library.lookup(Schema(), nullptr, &error, "settings-key", key.c_str(), "name",
                                 name.c_str(), nullptr);
  // Has to come before the null check: a failed lookup gives null as well, and would otherwise
  // pass for a secret that is not there.
  ThrowIf(library, error);
  if (secret == nullptr) return std::nullopt;
  std::string value = secret;
  // The text belongs to libsecret's allocator and goes back through its own function, after the
  // copy is made.
  library.free(secret);
  return value;
}

void LibsecretStore::Store(const std::string& key, const std::string& name,
                           const std::string& secret) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  const std::string label = "ZVK Switcher password (" + key + ")";
  // Blocks without a limit, as no cancellable is given. An item with the same attributes is
  // replaced; the label is only for display and plays no part in finding it.
  library.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                "settings-key", key.c_str(), "name", name.c_str(), nullptr);
  ThrowIf(library, error);
}

namespace {

// One store under way, and how it ended. Left alone, never freed, when the service does not even
// answer its cancelling: its callback may still come.
struct PendingStore {
  bool done = false;
  bool late = false;
  GError* error = nullptr;
};

// Called from inside the loop in AwaitAnswer. It only records the outcome, so that no exception
// has to pass through GLib's C code; StoreWithin throws later.
void StoreAnswered(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingStore*>(data);
  Library().storeFinish(result, &pending->error);
  pending->done = true;
}

gboolean StoreTooLate(gpointer data) {
  static_cast<PendingStore*>(data)->late = true;
  return G_SOURCE_REMOVE;
}

// Runs the context until the store has answered or `limit` has passed.
void AwaitAnswer(const Libsecret& library, GMainContext* context, PendingStore& pending,
                 std::chrono::milliseconds limit) {
  // StoreWithin waits twice on the same record; a flag left from the first wait would end the
  // second at once.
  pending.late = false;
  GSource* timer = library.newTimeout(static_cast<guint>(limit.count()));
  library.setCallback(timer, StoreTooLate, &pending, nullptr);
  // The iteration blocks until a source is ready, so the timer is what wakes it when no answer
  // comes.
  library.attach(timer, context);
  while (!pending.done && !pending.late) library.iterate(context, TRUE);
  // When the answer came first the timer is still attached and points at `pending`, which the
  // caller soon deletes.
  library.destroySource(timer);
  library.unrefSource(timer);
}

}  // namespace

// True when the service took the secret, false when it did not answer within the limit; an error
// within the limit throws. The second wait can add one second: a limit of 3 seconds may take about
// 4.
bool LibsecretStore::StoreWithin(const std::string& key, const std::string& name,
                                 const std::string& secret, std::chrono::milliseconds limit) {
  const Libsecret& library = Library();
  // A context of its own, so the answer comes here whatever loop the program runs.
  GMainContext* context = library.newContext();
  // Must precede the store, which delivers its callback to the context that is the thread's
  // default when it starts.
  library.pushContext(context);
  GCancellable* cancellable = library.newCancellable();
  // On the heap because the callback may come after this method has returned.
  auto* pending = new PendingStore;
  const std::string label = "ZVK Switcher password (" + key + ")";
  library.storeAsync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                     cancellable, StoreAnswered, pending, "settings-key", key.c_str(), "name",
                     name.c_str(), nullptr);
  AwaitAnswer(library, context, *pending, limit);
  // Noted before the cancelling, since a cancelled store also calls back and sets `done`.
  const bool late = !pending->done;
  if (late) {
    library.cancel(cancellable);
    AwaitAnswer(library, context, *pending, std::chrono::seconds(1));
  }
  // Popped before any return, so the thread gets its former default context back even when the
  // rest is left alone.
  library.popContext(context);
  if (!pending->done) return false;  // the service does not even hear the cancelling
  library.unrefObject(cancellable);
  library.unrefContext(context);
  // Everything is released before ThrowIf, which may not return; the error itself passes to
  // ThrowIf or is freed below.
  GError* error = pending->error;
  delete pending;
  if (late) {
    if (error != nullptr) library.freeError(error);  // cancelled, as asked
    return false;
  }
  ThrowIf(library, error);
  return true;
}

void LibsecretStore::Clear(const std::string& key, const std::string& name) {
  const Libsecret& library = Library();
  GError* error = nullptr;
  // Finding nothing to remove is not an error, so clearing an absent secret succeeds.
  library.clear(Schema(), nullptr, &error, "settings-key", key.c_str(), "name", name.c_str(),
                nullptr);
  ThrowIf(library, error);
}

}  // namespace zvk
