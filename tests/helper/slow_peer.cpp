// dorvex_test_slow_peer: a peer of the helper whose executable takes forever to read.
//
//   dorvex_test_slow_peer serve MOUNTPOINT RELEASE
//       A one-file FUSE file system: MOUNTPOINT/client holds this program's own bytes
//       (mode 0755, owned by root). Opens by other users read it as usual, so such a
//       user can run it. An open by root (the helper's check) is read past the page
//       cache, and each of its reads waits until the file RELEASE exists (at most 60 s);
//       "stalled" is printed on standard output when the first one starts waiting.
//       Ends when unmounted (the test unmounts) or killed.
//   dorvex_test_slow_peer burst N
//       Sends N version calls to the helper at once on one connection and prints each
//       answer as it arrives: "I after MS ms: version V" or "I after MS ms: error NAME".
#include <fcntl.h>
#include <gio/gio.h>
#include <linux/fuse.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus/bus_interface.hpp"
#include "platform/system/build_settings.hpp"

namespace {

// Node 1 is FUSE_ROOT_ID, so the single file takes the next number.
constexpr std::uint64_t kFileNode = 2;
// Must stay non-zero: opens by other users leave the handle at 0, and FUSE_READ tells the two
// kinds apart by this value alone.
constexpr std::uint64_t kStalledHandle = 1;
constexpr std::uint32_t kMaxWrite = 128 * 1024;

int gFuse = -1;
std::string gBytes;
std::string gRelease;
std::atomic<bool> gSaidStalled{false};
// Keeps replies from the main loop and the detached stalledRead threads from overlapping on gFuse.
// gBytes and gRelease need no lock, as they are set before the first request is read and not
// changed afterwards.
std::mutex gWriteLock;

// Header and body go into one buffer because the FUSE device takes a whole reply in a single write
// whose length equals header.len. A non-zero error is a positive errno, sent negated and without a
// body: ENOENT gives a bare 16-byte header with error -2. The kernel pairs replies with requests
// by unique, so they may go out in any order.
void reply(std::uint64_t unique, int error, const void* body = nullptr, std::size_t size = 0) {
  fuse_out_header header{};
  header.len = static_cast<std::uint32_t>(sizeof header + (error ? 0 : size));
  header.error = -error;
  header.unique = unique;
  std::vector<char> message(header.len);
  std::memcpy(message.data(), &header, sizeof header);
  if (!error && size) std::memcpy(message.data() + sizeof header, body, size);
  std::lock_guard guard(gWriteLock);
  // ENOENT: the request was interrupted meanwhile; nothing to do.
  (void)!::write(gFuse, message.data(), message.size());
}

fuse_attr attributes(std::uint64_t node) {
  fuse_attr attr{};
  attr.ino = node;
  attr.nlink = 1;
  attr.blksize = 4096;
  if (node == FUSE_ROOT_ID) {
    attr.mode = S_IFDIR | 0755;
    attr.nlink = 2;
  } else {
    attr.mode = S_IFREG | 0755;
    attr.size = gBytes.size();
    // Counted in 512-byte units, rounded up: 1000 bytes give (1000 + 511) / 512 = 2.
    attr.blocks = (gBytes.size() + 511) / 512;
  }
  return attr;
}

void answerRead(std::uint64_t unique, std::uint64_t offset, std::uint32_t size) {
  // An empty successful reply means end of file, and returning here keeps the subtraction below
  // from wrapping. With 10000 bytes in gBytes, a read of 4096 at offset 8192 gets the last 1808.
  if (offset >= gBytes.size()) return reply(unique, 0);
  const std::size_t count = std::min<std::size_t>(size, gBytes.size() - offset);
  reply(unique, 0, gBytes.data() + offset, count);
}

// Runs on a thread of its own for each read, so the main loop keeps serving other requests
// meanwhile. The real bytes are sent whether the release file appeared or this read's own 60 s ran
// out; once the file exists, later reads pass without a wait.
void stalledRead(std::uint64_t unique, std::uint64_t offset, std::uint32_t size) {
  if (!gSaidStalled.exchange(true)) {
    std::printf("stalled\n");
    std::fflush(stdout);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::access(gRelease.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  answerRead(unique, offset, size);
}

void serve(const fuse_in_header& in, const char* body) {
  switch (in.opcode) {
    case FUSE_INIT: {
      const auto* init = reinterpret_cast<const fuse_init_in*>(body);
      fuse_init_out out{};
      out.major = FUSE_KERNEL_VERSION;
      // Both sides then speak the lower of the two minor versions.
      out.minor = std::min<std::uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
      out.max_readahead = init->max_readahead;
      out.max_write = kMaxWrite;
      return reply(in.unique, 0, &out, sizeof out);
    }
    case FUSE_LOOKUP: {
      if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, "client") != 0) return reply(in.unique, ENOENT);
      fuse_entry_out out{};
      out.nodeid = kFileNode;
      out.attr = attributes(kFileNode);
      return reply(in.unique, 0, &out, sizeof out);
    }
    case FUSE_GETATTR: {
      fuse_attr_out out{};
      out.attr = attributes(in.nodeid);
      return reply(in.unique, 0, &out, sizeof out);
    }
    case FUSE_OPEN: {
      fuse_open_out out{};
      if (in.uid == 0) {
        out.fh = kStalledHandle;
        // Without direct I/O, pages cached by another user's earlier open could satisfy root's
        // reads, and no request would arrive here to be stalled.
        out.open_flags = FOPEN_DIRECT_IO;
      }
      return reply(in.unique, 0, &out, sizeof out);
    }
    case FUSE_OPENDIR:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FLUSH: {
      fuse_open_out out{};
      return reply(in.unique, 0, &out, in.opcode == FUSE_OPENDIR ? sizeof out : 0);
    }
    case FUSE_READ: {
      const auto* read = reinterpret_cast<const fuse_read_in*>(body);
      if (read->fh == kStalledHandle) {
        // The thread gets copies of the three numbers, because body points into main's buffer,
        // which the next request overwrites.
        std::thread(stalledRead, in.unique, read->offset, read->size).detach();
        return;
      }
      return answerRead(in.unique, read->offset, read->size);
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return;  // no answer expected
    default:
      // Opcodes without a case still need an answer, since the calling process waits for one.
      return reply(in.unique, ENOSYS);
  }
}

// Queues all the calls before running the main context, so none waits for an earlier answer.
// Replies are handled on this thread inside g_main_context_iteration, which is why a plain int can
// count them down. The loop ends only after the last callback, so the pointers to left stay valid.
// A count of 0 returns at once; failing to connect returns 2.
int burst(int count) {
  GError* error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  GDBusConnection* connection = address ? g_dbus_connection_new_for_address_sync(
                                              address,
                                              GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                              nullptr, nullptr, &error)
                                        : nullptr;
  if (!connection) {
    std::printf("error: %s\n", error->message);
    return 2;
  }
  struct Call {
    int index;
    int* left;
    std::chrono::steady_clock::time_point sent;
  };
  int left = count;
  const std::string helper(dorvex::settings::kHelperIdentifier);
  namespace bus = dorvex::platform::bus;
  for (int i = 0; i < count; ++i) {
    g_dbus_connection_call(
        connection, bus::helperBusName(helper).c_str(), bus::helperObjectPath(helper).c_str(),
        bus::helperInterfaceName(helper).c_str(), "GetVersion", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        60000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GError* failure = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
          const auto ms =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - call->sent)
                  .count();
          if (reply) {
            const char* version = nullptr;
            // "&s" borrows the text from reply, so it has to be printed before the unref.
            g_variant_get(reply, "(&s)", &version);
            std::printf("%d after %lld ms: version %s\n", call->index, static_cast<long long>(ms), version);
            g_variant_unref(reply);
          } else {
            g_autofree char* name = g_dbus_error_get_remote_error(failure);
            // The name is null for failures raised on this side, such as no reply within the 60000
            // ms timeout; the message is printed instead.
            std::printf("%d after %lld ms: error %s\n", call->index, static_cast<long long>(ms),
                        name ? name : failure->message);
            g_error_free(failure);
          }
          std::fflush(stdout);
          --*call->left;
          delete call;
        },
        new Call{i, &left, std::chrono::steady_clock::now()});
  }
  while (left > 0) g_main_context_iteration(nullptr, TRUE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "burst") == 0) return burst(std::atoi(argv[2]));
  if (argc != 4 || std::strcmp(argv[1], "serve") != 0) {
    std::fprintf(stderr, "usage: dorvex_test_slow_peer serve MOUNTPOINT RELEASE | burst N\n");
    return 64;
  }
  // Read before mounting, so that the size and contents are complete when the first request is
  // answered.
  std::ifstream source("/proc/self/exe", std::ios::binary);
  gBytes.assign(std::istreambuf_iterator<char>(source), {});
  gRelease = argv[3];
  if (gBytes.empty()) {
    std::fprintf(stderr, "cannot read this program\n");
    return 1;
  }
  gFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (gFuse < 0) {
    std::perror("/dev/fuse");
    return 1;
  }
  // fd ties the mount to the device opened above, and rootmode is octal for a directory.
  // allow_other admits users besides the mounting one, and default_permissions has the kernel
  // enforce the mode bits from attributes().
  const std::string options =
      "fd=" + std::to_string(gFuse) + ",rootmode=40000,user_id=0,group_id=0,allow_other,default_permissions";
  if (::mount("dorvex-stall", argv[2], "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    std::perror("mount");
    return 1;
  }
  std::printf("mounted\n");
  std::fflush(stdout);

  // Each read must have room for the largest request, headers included, or the kernel refuses it;
  // raising kMaxWrite enlarges this buffer too.
  std::vector<char> buffer(kMaxWrite + 64 * 1024);
  for (;;) {
    const ssize_t n = ::read(gFuse, buffer.data(), buffer.size());
    // ENOENT here means that a request was aborted before it could be read, so the loop goes on.
    // After an unmount read fails with ENODEV, and the -1 falls into the check below.
    if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) break;  // unmounted
    fuse_in_header in;
    std::memcpy(&in, buffer.data(), sizeof in);
    serve(in, buffer.data() + sizeof in);
  }
  return 0;
}
