// The Secret Service (gnome-keyring, KWallet, KeePassXC...) through libsecret.
//
// libsecret and GLib are dlopen'd on first use so that commands which never
// touch secrets do not load them; the headers are used only for types and
// constants, and every function is reached through the table in Api. Each call
// opens its own connection state and drops it afterwards, so a keyring daemon
// that restarts between calls is picked up, and nothing lingers between calls.
#include <dlfcn.h>
// For secret_item_new_for_dbus_path_sync, exported by every libsecret release.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/secret_store.h"

namespace kelvra::platform {
namespace {

constexpr auto kCallTimeout = std::chrono::seconds(5);

// Every libsecret/GLib function used here. decltype keeps the pointer types
// tied to the installed headers without linking the libraries.
#define KELVRA_SECRET_FUNCTIONS(X)       \
  X(g_free)                              \
  X(g_error_free)                        \
  X(g_error_new_literal)                 \
  X(g_set_error_literal)                 \
  X(g_quark_from_static_string)          \
  X(g_utf8_validate)                     \
  X(g_hash_table_new)                    \
  X(g_hash_table_insert)                 \
  X(g_hash_table_unref)                  \
  X(g_str_hash)                          \
  X(g_str_equal)                         \
  X(g_variant_builder_init)              \
  X(g_variant_builder_add_value)         \
  X(g_variant_builder_end)               \
  X(g_variant_new_string)                \
  X(g_variant_new_dict_entry)            \
  X(g_variant_new_tuple)                 \
  X(g_variant_get_child_value)           \
  X(g_variant_get_objv)                  \
  X(g_variant_unref)                     \
  X(g_object_unref)                      \
  X(g_type_register_static_simple)       \
  X(g_cancellable_new)                   \
  X(g_cancellable_cancel)                \
  X(g_task_new)                          \
  X(g_task_return_error)                 \
  X(g_task_propagate_pointer)            \
  X(g_bus_get_sync)                      \
  X(g_dbus_connection_set_exit_on_close) \
  X(g_dbus_proxy_call_sync)              \
  X(g_dbus_error_strip_remote_error)     \
  X(secret_error_get_quark)              \
  X(secret_service_get_type)             \
  X(secret_service_open_sync)            \
  X(secret_collection_for_alias_sync)    \
  X(secret_collection_get_locked)        \
  X(secret_item_new_for_dbus_path_sync)  \
  X(secret_item_get_locked)              \
  X(secret_item_load_secret_sync)        \
  X(secret_item_get_secret)              \
  X(secret_item_create_sync)             \
  X(secret_item_delete_sync)             \
  X(secret_value_new)                    \
  X(secret_value_get)                    \
  X(secret_value_unref)

struct Api {
#define KELVRA_DECLARE(name) decltype(&::name) name = nullptr;
  KELVRA_SECRET_FUNCTIONS(KELVRA_DECLARE)
#undef KELVRA_DECLARE
  GQuark refused_prompt = 0;
  GType no_prompt_service = 0;
};

Api g_api;
std::string g_load_error;  // empty once g_api is usable
std::once_flag g_load_once;
// One call at a time across all stores: libsecret's sync calls each run a
// private main loop, and serialising keeps their D-Bus traffic simple.
std::mutex g_call_mutex;

// A SecretService whose prompts fail at once instead of showing a dialog:
// libsecret routes every prompt through these class methods.
GVariant* RefusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                           GError** error) {
  g_api.g_set_error_literal(error, g_api.refused_prompt, 1, "the keyring wanted to prompt");
  return nullptr;
}

void RefusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*,
                       GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_api.g_task_new(self, cancellable, callback, data);
  g_api.g_task_return_error(
      task, g_api.g_error_new_literal(g_api.refused_prompt, 1, "the keyring wanted to prompt"));
  g_api.g_object_unref(task);
}

GVariant* RefusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(
      g_api.g_task_propagate_pointer(reinterpret_cast<GTask*>(result), error));
}

void NoPromptClassInit(gpointer klass, gpointer) {
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_sync = RefusePromptSync;
  service_class->prompt_async = RefusePromptAsync;
  service_class->prompt_finish = RefusePromptFinish;
}

void Load() {
  // RTLD_LOCAL keeps these symbols out of the global namespace; the handles
  // stay open for the life of the process (GLib cannot be unloaded).
  void* secret = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (secret == nullptr) {
    const char* why = dlerror();
    g_load_error = why != nullptr ? why : "cannot load libsecret-1.so.0";
    return;
  }
  // libsecret's own dependencies are searched through its handle; the named
  // libraries are a fallback for a libsecret built differently.
  void* handles[] = {secret, dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL),
                     dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_LOCAL),
                     dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL)};
  auto find = [&](const char* name) -> void* {
    for (void* h : handles) {
      if (h == nullptr) continue;
      if (void* sym = dlsym(h, name)) return sym;
    }
    return nullptr;
  };
  Api api;
#define KELVRA_RESOLVE(name)                                    \
  api.name = reinterpret_cast<decltype(api.name)>(find(#name)); \
  if (api.name == nullptr) {                                    \
    g_load_error = "missing symbol " #name;                     \
    return;                                                     \
  }
  KELVRA_SECRET_FUNCTIONS(KELVRA_RESOLVE)
#undef KELVRA_RESOLVE
  api.refused_prompt = api.g_quark_from_static_string("kelvra-secret-store-refused-prompt");
  // Registers the Secret Service's D-Bus error names, so a remote IsLocked
  // arrives as SECRET_ERROR_IS_LOCKED.
  api.secret_error_get_quark();
  g_api = api;
  g_api.no_prompt_service = g_api.g_type_register_static_simple(
      g_api.secret_service_get_type(), "KelvraNoPromptSecretService", sizeof(SecretServiceClass),
      NoPromptClassInit, sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  if (g_api.no_prompt_service == 0) g_load_error = "cannot register the service type";
}

Error Unavailable(const std::string& why) {
  return Error("secret store unavailable: " + why);
}
Error NotFound() {
  return Error("secret not found");
}

const SecretSchema kSchema = {"net.kelvra.Secret",
                              SECRET_SCHEMA_NONE,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Cancels `cancellable` if the call it guards is still running after the
// timeout; every libsecret call below takes that cancellable.
class Deadline {
 public:
  explicit Deadline(GCancellable* cancellable)
      : thread_([this, cancellable] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, kCallTimeout, [this] { return done_; })) {
            fired_ = true;
            g_api.g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    {
      std::scoped_lock lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  bool Fired() {
    std::scoped_lock lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// The state of one call: a bus connection, the service and the default
// collection, all released on destruction.
class Call {
 public:
  Call() = default;
  ~Call() {
    for (SecretItem* item : items_) g_api.g_object_unref(item);
    if (attributes_ != nullptr) g_api.g_hash_table_unref(attributes_);
    if (collection_ != nullptr) g_api.g_object_unref(collection_);
    if (service_ != nullptr) g_api.g_object_unref(service_);
    if (bus_ != nullptr) g_api.g_object_unref(bus_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Connects to the service and finds the unlocked default collection.
  Result<void> Open() {
    GError* error = nullptr;
    bus_ = g_api.g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable(), &error);
    if (bus_ == nullptr) return Fail(Consume(error));
    // GLib's shared session connection would otherwise raise SIGTERM in this
    // process if the bus went away.
    g_api.g_dbus_connection_set_exit_on_close(bus_, FALSE);
    service_ = g_api.secret_service_open_sync(g_api.no_prompt_service, nullptr,
                                              SECRET_SERVICE_OPEN_SESSION, cancellable(), &error);
    if (service_ == nullptr) return Fail(Consume(error));
    collection_ = g_api.secret_collection_for_alias_sync(
        service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable(), &error);
    if (collection_ == nullptr) {
      if (error != nullptr) return Fail(Consume(error));
      // Creating one would prompt for a new keyring password.
      return Fail(Unavailable("no default keyring"));
    }
    if (g_api.secret_collection_get_locked(collection_)) {
      return Fail(Unavailable("keyring is locked"));
    }
    return {};
  }

  // The items for (service, user): the first one, or with `all`, every one.
  // SearchItems is called directly because libsecret 0.20's
  // secret_collection_search_sync leaks the reply of every search.
  Result<std::vector<SecretItem*>> Find(const std::string& service, const std::string& user,
                                        bool all) {
    GVariantBuilder builder;
    g_api.g_variant_builder_init(&builder, reinterpret_cast<const GVariantType*>("a{ss}"));
    // libsecret tags items stored with a schema this way; matching on it keeps
    // other applications' (service, username) entries out.
    for (auto [key, value] :
         {std::pair{"xdg:schema", kSchema.name}, std::pair{"service", service.c_str()},
          std::pair{"username", user.c_str()}}) {
      g_api.g_variant_builder_add_value(
          &builder, g_api.g_variant_new_dict_entry(g_api.g_variant_new_string(key),
                                                   g_api.g_variant_new_string(value)));
    }
    GVariant* query = g_api.g_variant_builder_end(&builder);
    GError* error = nullptr;
    GVariant* reply =
        g_api.g_dbus_proxy_call_sync(reinterpret_cast<GDBusProxy*>(collection_), "SearchItems",
                                     g_api.g_variant_new_tuple(&query, 1),
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable(), &error);
    if (reply == nullptr) return Fail(Consume(error));
    GVariant* paths_variant = g_api.g_variant_get_child_value(reply, 0);
    gsize count = 0;
    const gchar** paths = g_api.g_variant_get_objv(paths_variant, &count);
    Result<void> loaded;
    for (gsize i = 0; i < count && (all || items_.empty()); ++i) {
      SecretItem* item = g_api.secret_item_new_for_dbus_path_sync(
          service_, paths[i], SECRET_ITEM_NONE, cancellable(), &error);
      if (item == nullptr) {
        loaded = Fail(Consume(error));
        break;
      }
      items_.push_back(item);
    }
    g_api.g_free(paths);
    g_api.g_variant_unref(paths_variant);
    g_api.g_variant_unref(reply);
    if (!loaded) return Fail(loaded.error());
    if (items_.empty()) return Fail(NotFound());
    for (SecretItem* item : items_) {
      if (g_api.secret_item_get_locked(item)) return Fail(Unavailable("keyring is locked"));
    }
    return items_;
  }

  GHashTable* Attributes(const std::string& service, const std::string& user) {
    if (attributes_ == nullptr) {
      // Borrowed strings: the table lives no longer than this call.
      attributes_ = g_api.g_hash_table_new(g_api.g_str_hash, g_api.g_str_equal);
      g_api.g_hash_table_insert(attributes_, const_cast<char*>("service"),
                                const_cast<char*>(service.c_str()));
      g_api.g_hash_table_insert(attributes_, const_cast<char*>("username"),
                                const_cast<char*>(user.c_str()));
    }
    return attributes_;
  }

  // Turns a GError into an Error and frees it.
  Error Consume(GError* error) {
    if (error != nullptr) g_api.g_dbus_error_strip_remote_error(error);
    Error result = Translate(error);
    if (error != nullptr) g_api.g_error_free(error);
    return result;
  }

  GCancellable* cancellable() { return cancellable_.get(); }
  SecretCollection* collection() { return collection_; }

 private:
  Error Translate(const GError* error) {
    if (deadline_.Fired()) return Unavailable("timed out");
    if (error == nullptr) return Unavailable("unknown error");
    if (error->domain == g_api.secret_error_get_quark()) {
      if (error->code == SECRET_ERROR_IS_LOCKED) return Unavailable("keyring is locked");
    }
    return Unavailable(error->message != nullptr ? error->message : "unknown error");
  }

  // Members are destroyed in reverse order: the deadline thread is joined
  // before the cancellable it may be cancelling is released.
  struct CancellableOwner {
    GCancellable* c = g_api.g_cancellable_new();
    ~CancellableOwner() { g_api.g_object_unref(c); }
    GCancellable* get() { return c; }
  } cancellable_;
  Deadline deadline_{cancellable_.get()};
  GDBusConnection* bus_ = nullptr;
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  GHashTable* attributes_ = nullptr;
  std::vector<SecretItem*> items_;
};

class LinuxSecretStore final : public SecretStore {
 public:
  Result<std::string> Get(const std::string& service, const std::string& user) override {
    return Run(service, user, [&](Call& call) -> Result<std::string> {
      auto items = call.Find(service, user, false);
      if (!items) return Fail(items.error());
      SecretItem* item = items->front();
      GError* error = nullptr;
      if (!g_api.secret_item_load_secret_sync(item, call.cancellable(), &error)) {
        return Fail(call.Consume(error));
      }
      SecretValue* value = g_api.secret_item_get_secret(item);
      if (value == nullptr) return Fail(Unavailable("the entry has no secret"));
      gsize length = 0;
      const gchar* data = g_api.secret_value_get(value, &length);
      std::string secret(data, length);
      g_api.secret_value_unref(value);
      return secret;
    });
  }

  Result<void> Set(const std::string& service, const std::string& user,
                   const std::string& secret) override {
    return Run(service, user, [&](Call& call) -> Result<void> {
      SecretValue* value =
          g_api.secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
      std::string label = service + " (" + user + ")";
      GError* error = nullptr;
      SecretItem* item = g_api.secret_item_create_sync(
          call.collection(), &kSchema, call.Attributes(service, user), label.c_str(), value,
          SECRET_ITEM_CREATE_REPLACE, call.cancellable(), &error);
      g_api.secret_value_unref(value);
      if (item == nullptr) return Fail(call.Consume(error));
      g_api.g_object_unref(item);
      return {};
    });
  }

  Result<void> Delete(const std::string& service, const std::string& user) override {
    return Run(service, user, [&](Call& call) -> Result<void> {
      auto items = call.Find(service, user, true);
      if (!items) return Fail(items.error());
      for (SecretItem* item : *items) {
        GError* error = nullptr;
        if (g_api.secret_item_delete_sync(item, call.cancellable(), &error)) continue;
        // Removed by someone else since the search: the goal is met.
        if (error != nullptr && error->domain == g_api.secret_error_get_quark() &&
            error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
          g_api.g_error_free(error);
          continue;
        }
        return Fail(call.Consume(error));
      }
      return {};
    });
  }

 private:
  template <class F>
  static auto Run(const std::string& service, const std::string& user, F body)
      -> decltype(body(std::declval<Call&>())) {
    // Checked first so that, with no session bus, nothing is loaded and GLib
    // never tries to autolaunch one.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return Fail(Unavailable("no D-Bus session"));
    std::call_once(g_load_once, Load);
    if (!g_load_error.empty()) return Fail(Unavailable(g_load_error));
    // D-Bus strings must be UTF-8, and a NUL would silently shorten the key.
    for (const std::string* s : {&service, &user}) {
      if (s->contains('\0') ||
          !g_api.g_utf8_validate(s->data(), static_cast<gssize>(s->size()), nullptr)) {
        return Fail("secret store: service and user must be UTF-8 text without NUL");
      }
    }
    std::scoped_lock lock(g_call_mutex);
    Call call;
    if (auto opened = call.Open(); !opened) return Fail(opened.error());
    return body(call);
  }
};

}  // namespace

std::unique_ptr<SecretStore> NewSystemSecretStore() {
  return std::make_unique<LinuxSecretStore>();
}

}  // namespace kelvra::platform
