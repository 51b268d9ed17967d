// libssh is opened when the program first uses SSH rather than by the dynamic loader at launch: with the Kerberos
// libraries it brings (GSS-API, krb5, k5crypto and their own) it is eight libraries the launch would otherwise map,
// relocate and initialise before the first window, for a feature a launch does not need until a session opens.
//
// The program is linked without libssh. This file defines, under libssh's own names and with its own declarations,
// every libssh function the program calls; each forwards to the library's, all of them bound the first time one is
// called. A function that makes something (a session, an event, a key, the library's initialisation) fails as it
// documents when the library cannot be opened, and `open_libssh` says why; the others take what only those make, so
// they are never reached without the library. A libssh function called anywhere without a definition here fails the
// link, not the program.

#include "quorvane_core/ssh/libssh_library.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorvane_core/lib/dynamic_library.hpp"
#include "quorvane_core/ssh/log.hpp"

namespace quorvane_core::ssh {
namespace {

// One function pointer for each libssh call the program makes. Taking the type from libssh's own
// declaration with `decltype` keeps a pointer and the header in step, and the leading `::` is
// needed because the member has the same name as the function. A new libssh call needs three
// additions: a field here, a line in `bind_libssh` and a forwarder below. With the `bind` line
// left out, the field stays null while the opening still counts as a success, and the forwarder
// would call through null.
struct LibsshEntries {
    decltype(&::ssh_blocking_flush) ssh_blocking_flush = nullptr;
    decltype(&::ssh_channel_cancel_forward) ssh_channel_cancel_forward = nullptr;
    decltype(&::ssh_channel_change_pty_size) ssh_channel_change_pty_size = nullptr;
    decltype(&::ssh_channel_close) ssh_channel_close = nullptr;
    decltype(&::ssh_channel_free) ssh_channel_free = nullptr;
    decltype(&::ssh_channel_get_exit_status) ssh_channel_get_exit_status = nullptr;
    decltype(&::ssh_channel_is_closed) ssh_channel_is_closed = nullptr;
    decltype(&::ssh_channel_is_eof) ssh_channel_is_eof = nullptr;
    decltype(&::ssh_channel_is_open) ssh_channel_is_open = nullptr;
    decltype(&::ssh_channel_listen_forward) ssh_channel_listen_forward = nullptr;
    decltype(&::ssh_channel_new) ssh_channel_new = nullptr;
    decltype(&::ssh_channel_open_forward) ssh_channel_open_forward = nullptr;
    decltype(&::ssh_channel_open_forward_port) ssh_channel_open_forward_port = nullptr;
    decltype(&::ssh_channel_open_session) ssh_channel_open_session = nullptr;
    decltype(&::ssh_channel_poll) ssh_channel_poll = nullptr;
    decltype(&::ssh_channel_read_nonblocking) ssh_channel_read_nonblocking = nullptr;
    decltype(&::ssh_channel_request_auth_agent) ssh_channel_request_auth_agent = nullptr;
    decltype(&::ssh_channel_request_env) ssh_channel_request_env = nullptr;
    decltype(&::ssh_channel_request_exec) ssh_channel_request_exec = nullptr;
    decltype(&::ssh_channel_request_pty_size) ssh_channel_request_pty_size = nullptr;
    decltype(&::ssh_channel_request_shell) ssh_channel_request_shell = nullptr;
    decltype(&::ssh_channel_send_eof) ssh_channel_send_eof = nullptr;
    decltype(&::ssh_channel_write) ssh_channel_write = nullptr;
    decltype(&::ssh_clean_pubkey_hash) ssh_clean_pubkey_hash = nullptr;
    decltype(&::ssh_connect) ssh_connect = nullptr;
    decltype(&::ssh_disconnect) ssh_disconnect = nullptr;
    decltype(&::ssh_event_add_session) ssh_event_add_session = nullptr;
    decltype(&::ssh_event_dopoll) ssh_event_dopoll = nullptr;
    decltype(&::ssh_event_free) ssh_event_free = nullptr;
    decltype(&::ssh_event_new) ssh_event_new = nullptr;
    decltype(&::ssh_event_remove_session) ssh_event_remove_session = nullptr;
    decltype(&::ssh_free) ssh_free = nullptr;
    decltype(&::ssh_get_error) ssh_get_error = nullptr;
    decltype(&::ssh_get_fd) ssh_get_fd = nullptr;
    decltype(&::ssh_get_poll_flags) ssh_get_poll_flags = nullptr;
    decltype(&::ssh_get_publickey_hash) ssh_get_publickey_hash = nullptr;
    decltype(&::ssh_get_server_publickey) ssh_get_server_publickey = nullptr;
    decltype(&::ssh_get_status) ssh_get_status = nullptr;
    decltype(&::ssh_init) ssh_init = nullptr;
    decltype(&::ssh_is_connected) ssh_is_connected = nullptr;
    decltype(&::ssh_key_free) ssh_key_free = nullptr;
    decltype(&::ssh_key_type) ssh_key_type = nullptr;
    decltype(&::ssh_key_type_to_char) ssh_key_type_to_char = nullptr;
    decltype(&::ssh_new) ssh_new = nullptr;
    decltype(&::ssh_options_set) ssh_options_set = nullptr;
    decltype(&::ssh_pki_import_privkey_base64) ssh_pki_import_privkey_base64 = nullptr;
    decltype(&::ssh_remove_channel_callbacks) ssh_remove_channel_callbacks = nullptr;
    decltype(&::ssh_send_keepalive) ssh_send_keepalive = nullptr;
    decltype(&::ssh_session_set_disconnect_message) ssh_session_set_disconnect_message = nullptr;
    decltype(&::ssh_set_blocking) ssh_set_blocking = nullptr;
    decltype(&::ssh_set_callbacks) ssh_set_callbacks = nullptr;
    decltype(&::ssh_set_channel_callbacks) ssh_set_channel_callbacks = nullptr;
    decltype(&::ssh_set_counters) ssh_set_counters = nullptr;
    decltype(&::ssh_set_fd_towrite) ssh_set_fd_towrite = nullptr;
    decltype(&::ssh_string_free_char) ssh_string_free_char = nullptr;
    decltype(&::ssh_userauth_agent) ssh_userauth_agent = nullptr;
    decltype(&::ssh_userauth_password) ssh_userauth_password = nullptr;
    decltype(&::ssh_userauth_publickey) ssh_userauth_publickey = nullptr;
};

// Pairs every field with the name it is looked up by. The compiler cannot check the string against
// the field: `ssh_channel_is_open` and `ssh_channel_is_eof` have the same type, so a swapped name
// would compile and quietly call the wrong function. Nothing is returned here; the caller asks
// `library.bound()` afterwards for the outcome of the whole run.
void bind_libssh(DynamicLibrary& library, LibsshEntries& entries) {
    library.bind(entries.ssh_blocking_flush, "ssh_blocking_flush");
    library.bind(entries.ssh_channel_cancel_forward, "ssh_channel_cancel_forward");
    library.bind(entries.ssh_channel_change_pty_size, "ssh_channel_change_pty_size");
    library.bind(entries.ssh_channel_close, "ssh_channel_close");
    library.bind(entries.ssh_channel_free, "ssh_channel_free");
    library.bind(entries.ssh_channel_get_exit_status, "ssh_channel_get_exit_status");
    library.bind(entries.ssh_channel_is_closed, "ssh_channel_is_closed");
    library.bind(entries.ssh_channel_is_eof, "ssh_channel_is_eof");
    library.bind(entries.ssh_channel_is_open, "ssh_channel_is_open");
    library.bind(entries.ssh_channel_listen_forward, "ssh_channel_listen_forward");
    library.bind(entries.ssh_channel_new, "ssh_channel_new");
    library.bind(entries.ssh_channel_open_forward, "ssh_channel_open_forward");
    library.bind(entries.ssh_channel_open_forward_port, "ssh_channel_open_forward_port");
    library.bind(entries.ssh_channel_open_session, "ssh_channel_open_session");
    library.bind(entries.ssh_channel_poll, "ssh_channel_poll");
    library.bind(entries.ssh_channel_read_nonblocking, "ssh_channel_read_nonblocking");
    library.bind(entries.ssh_channel_request_auth_agent, "ssh_channel_request_auth_agent");
    library.bind(entries.ssh_channel_request_env, "ssh_channel_request_env");
    library.bind(entries.ssh_channel_request_exec, "ssh_channel_request_exec");
    library.bind(entries.ssh_channel_request_pty_size, "ssh_channel_request_pty_size");
    library.bind(entries.ssh_channel_request_shell, "ssh_channel_request_shell");
    library.bind(entries.ssh_channel_send_eof, "ssh_channel_send_eof");
    library.bind(entries.ssh_channel_write, "ssh_channel_write");
    library.bind(entries.ssh_clean_pubkey_hash, "ssh_clean_pubkey_hash");
    library.bind(entries.ssh_connect, "ssh_connect");
    library.bind(entries.ssh_disconnect, "ssh_disconnect");
    library.bind(entries.ssh_event_add_session, "ssh_event_add_session");
    library.bind(entries.ssh_event_dopoll, "ssh_event_dopoll");
    library.bind(entries.ssh_event_free, "ssh_event_free");
    library.bind(entries.ssh_event_new, "ssh_event_new");
    library.bind(entries.ssh_event_remove_session, "ssh_event_remove_session");
    library.bind(entries.ssh_free, "ssh_free");
    library.bind(entries.ssh_get_error, "ssh_get_error");
    library.bind(entries.ssh_get_fd, "ssh_get_fd");
    library.bind(entries.ssh_get_poll_flags, "ssh_get_poll_flags");
    library.bind(entries.ssh_get_publickey_hash, "ssh_get_publickey_hash");
    library.bind(entries.ssh_get_server_publickey, "ssh_get_server_publickey");
    library.bind(entries.ssh_get_status, "ssh_get_status");
    library.bind(entries.ssh_init, "ssh_init");
    library.bind(entries.ssh_is_connected, "ssh_is_connected");
    library.bind(entries.ssh_key_free, "ssh_key_free");
    library.bind(entries.ssh_key_type, "ssh_key_type");
    library.bind(entries.ssh_key_type_to_char, "ssh_key_type_to_char");
    library.bind(entries.ssh_new, "ssh_new");
    library.bind(entries.ssh_options_set, "ssh_options_set");
    library.bind(entries.ssh_pki_import_privkey_base64, "ssh_pki_import_privkey_base64");
    library.bind(entries.ssh_remove_channel_callbacks, "ssh_remove_channel_callbacks");
    library.bind(entries.ssh_send_keepalive, "ssh_send_keepalive");
    library.bind(entries.ssh_session_set_disconnect_message, "ssh_session_set_disconnect_message");
    library.bind(entries.ssh_set_blocking, "ssh_set_blocking");
    library.bind(entries.ssh_set_callbacks, "ssh_set_callbacks");
    library.bind(entries.ssh_set_channel_callbacks, "ssh_set_channel_callbacks");
    library.bind(entries.ssh_set_counters, "ssh_set_counters");
    library.bind(entries.ssh_set_fd_towrite, "ssh_set_fd_towrite");
    library.bind(entries.ssh_string_free_char, "ssh_string_free_char");
    library.bind(entries.ssh_userauth_agent, "ssh_userauth_agent");
    library.bind(entries.ssh_userauth_password, "ssh_userauth_password");
    library.bind(entries.ssh_userauth_publickey, "ssh_userauth_publickey");
}

// The outcome of the one attempt to open libssh. `entries` may be used only while `failure` is
// empty: after a failed attempt the pointers can be null, so users test the text and not a
// pointer.
struct LibsshOpening {
    LibsshEntries entries;
    std::string failure;  // why the library cannot be used, empty when it can
};

// Makes the attempt on the first call and hands out the same result from then on. The initialiser
// of a local static runs once, and threads that arrive meanwhile wait for it, so no other lock is
// needed. A failure is remembered as well: installing libssh while the program runs changes
// nothing until a restart.
const LibsshOpening& libssh_opening() {
    static const LibsshOpening* opened = [] {
        auto* result = new LibsshOpening;  // never destroyed: a session may be closed during static destruction
        // The number in the file name is libssh's binary interface version and has to agree with
        // the headers this file is compiled against, since the pointers take their types from
        // there. `library` is a local that ends with this lambda while the bound pointers stay in
        // use, so the code relies on libssh remaining loaded after it.
        auto library = DynamicLibrary::open("libssh.so.4");
        if (!library) {
            // `bind_libssh` is skipped on this path, which leaves all the entries null.
            result->failure = library.error();
        } else {
            bind_libssh(*library, result->entries);
            // Asked once, after all the binds. One absent function rules out the whole library:
            // with 57 of the 58 found, `failure` is set and SSH is unavailable, even if that
            // function would not have been called in this run. The alternative would be a null
            // call in the middle of a session.
            if (auto bound = library->bound(); !bound) result->failure = bound.error();
        }
        // Still inside the static's initialiser, which is why the line is logged once however many
        // calls fail later. Nothing reached from the logger may call a libssh function here,
        // because entering the initialiser again on the same thread is undefined behaviour.
        if (!result->failure.empty()) log_error("quorvane_core::ssh", "SSH is unavailable: {}", result->failure);
        return result;
    }();
    return *opened;
}

// The entries, or null when libssh cannot be used; the first call does the opening. Forwarders
// that can report a failure, or that have nothing to clean up without the library, use this one.
// The pointer stays valid until the process ends.
const LibsshEntries* libssh_entries() {
    const LibsshOpening& opened = libssh_opening();
    return opened.failure.empty() ? &opened.entries : nullptr;
}

// The entries for forwarders that have no failure of their own to report for an absent library. It
// ends the process instead of returning null, so callers use the reference without a test.
const LibsshEntries& opened_libssh() {
    const LibsshEntries* bound = libssh_entries();
    if (bound == nullptr) {
        // Only what the functions that make things made reaches here, and they make nothing without the library.
        std::fputs("quorvane: libssh was used although it could not be opened\n", stderr);
        // Does not return, so the dereference below never sees null. Destructors and exit handlers
        // do not run.
        std::abort();
    }
    return *bound;
}

}  // namespace

// Opens libssh if nothing has yet, otherwise repeats the remembered outcome. Calling it first is
// optional, as any forwarder opens the library too, but it is the way to get the reason as text:
// `ssh_new` only gives null. It does not call `ssh_init`.
Result<void> open_libssh() {
    if (libssh_entries() == nullptr) return fail(libssh_opening().failure);
    return {};
}

}  // namespace quorvane_core::ssh

extern "C" {

// The pattern of the forwarders: the name after the dot is the pointer in `LibsshEntries`, not
// this function, so the call goes to the library and does not recurse. Arguments and result pass
// through unchanged, so libssh's own error codes reach the caller as they are.
int ssh_blocking_flush(ssh_session session, int timeout) {
    return quorvane_core::ssh::opened_libssh().ssh_blocking_flush(session, timeout);
}

int ssh_channel_cancel_forward(ssh_session session, const char* address, int port) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_cancel_forward(session, address, port);
}

// Columns come before rows, as in `ssh_channel_request_pty_size`. Both are `int`, so a swap
// compiles: a terminal of 80 columns and 24 rows is passed as 80, 24.
int ssh_channel_change_pty_size(ssh_channel channel, int cols, int rows) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_change_pty_size(channel, cols, rows);
}

// Closing does not release the channel; `ssh_channel_free` does that.
int ssh_channel_close(ssh_channel channel) { return quorvane_core::ssh::opened_libssh().ssh_channel_close(channel); }

// When this is the first libssh call of the process, it still triggers the attempt to open the
// library, even for a null channel. The same holds for the other freeing functions below.
void ssh_channel_free(ssh_channel channel) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_channel_free(channel);
}

// A result of -1 can mean that no exit status has arrived, so it must not be read as the command's
// own status.
int ssh_channel_get_exit_status(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_get_exit_status(channel);
}

int ssh_channel_is_closed(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_is_closed(channel);
}

int ssh_channel_is_eof(ssh_channel channel) { return quorvane_core::ssh::opened_libssh().ssh_channel_is_eof(channel); }

int ssh_channel_is_open(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_is_open(channel);
}

// With `port` 0 the server picks the port and libssh stores it in `bound_port`. If it picks 40022,
// then 40022 is the port to give to `ssh_channel_cancel_forward` later, not 0.
int ssh_channel_listen_forward(ssh_session session, const char* address, int port, int* bound_port) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_listen_forward(session, address, port, bound_port);
}

// Makes a channel, yet aborts without the library instead of returning null: it needs a session,
// and `ssh_new` gives none in that case. A null that libssh itself returns still reaches the
// caller.
ssh_channel ssh_channel_new(ssh_session session) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_new(session);
}

// The first host and port are the destination to reach, the second pair is where the connection
// came from. The two pairs have the same types, so exchanging them compiles.
int ssh_channel_open_forward(ssh_channel channel, const char* remotehost, int remoteport, const char* sourcehost,
                             int localport) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_open_forward(channel, remotehost, remoteport, sourcehost,
                                                                        localport);
}

// Null when no forwarded connection is available within the timeout. The text stored in
// `originator` is allocated by libssh and is released with `ssh_string_free_char`.
ssh_channel ssh_channel_open_forward_port(ssh_session session, int timeout_ms, int* destination_port, char** originator,
                                          int* originator_port) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_open_forward_port(session, timeout_ms, destination_port,
                                                                             originator, originator_port);
}

// On a non-blocking session this can return `SSH_AGAIN`, which is not a failure: the caller
// repeats the same call until another result comes.
int ssh_channel_open_session(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_open_session(channel);
}

int ssh_channel_poll(ssh_channel channel, int is_stderr) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_poll(channel, is_stderr);
}

// `count` is the room in `dest`. The result may be smaller, 0 when nothing is waiting, or negative
// for an error or end of file, so it has to be checked before it is used as a length. The bytes
// are not null-terminated.
int ssh_channel_read_nonblocking(ssh_channel channel, void* dest, uint32_t count, int is_stderr) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_read_nonblocking(channel, dest, count, is_stderr);
}

int ssh_channel_request_auth_agent(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_request_auth_agent(channel);
}

// Has to come before the shell or command is requested, because the server applies the variable to
// the process it starts then.
int ssh_channel_request_env(ssh_channel channel, const char* name, const char* value) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_request_env(channel, name, value);
}

// A channel runs one shell or one command; another command needs another channel.
int ssh_channel_request_exec(ssh_channel channel, const char* cmd) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_request_exec(channel, cmd);
}

int ssh_channel_request_pty_size(ssh_channel channel, const char* term, int cols, int rows) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_request_pty_size(channel, term, cols, rows);
}

int ssh_channel_request_shell(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_request_shell(channel);
}

// Ends only the sending direction: output from the other side can still be read, and the channel
// still has to be closed and freed.
int ssh_channel_send_eof(ssh_channel channel) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_send_eof(channel);
}

// `len` has 32 bits, so a larger size is cut down before it gets here: 4294967301 bytes would
// arrive as 5. The result is the number of bytes taken, which can be less than `len` on a
// non-blocking session; the caller sends the rest again.
int ssh_channel_write(ssh_channel channel, const void* data, uint32_t len) {
    return quorvane_core::ssh::opened_libssh().ssh_channel_write(channel, data, len);
}

// Takes the address of the pointer because libssh also sets it to null after freeing, which makes
// a second call harmless. Without the library the pointer is left as it was.
void ssh_clean_pubkey_hash(unsigned char** hash) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_clean_pubkey_hash(hash);
}

int ssh_connect(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_connect(session); }

void ssh_disconnect(ssh_session session) { quorvane_core::ssh::opened_libssh().ssh_disconnect(session); }

int ssh_event_add_session(ssh_event event, ssh_session session) {
    return quorvane_core::ssh::opened_libssh().ssh_event_add_session(event, session);
}

// Callbacks registered on the session and its channels run inside this call, on the calling
// thread, so a lock held here is still held in them.
int ssh_event_dopoll(ssh_event event, int timeout) {
    return quorvane_core::ssh::opened_libssh().ssh_event_dopoll(event, timeout);
}

void ssh_event_free(ssh_event event) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_event_free(event);
}

// Null stands both for an absent library and for a failure inside libssh; `open_libssh` tells the
// two apart.
ssh_event ssh_event_new(void) {
    const auto* entries = quorvane_core::ssh::libssh_entries();
    if (entries == nullptr) return nullptr;
    return entries->ssh_event_new();
}

// Undoes `ssh_event_add_session`; it belongs before the session is freed, so that the event does
// not keep polling it.
int ssh_event_remove_session(ssh_event event, ssh_session session) {
    return quorvane_core::ssh::opened_libssh().ssh_event_remove_session(event, session);
}

// Works during static destruction as well, since the entries it reads are never destroyed.
void ssh_free(ssh_session session) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_free(session);
}

// The text belongs to the object passed in and a later error can replace it, so it should be
// copied if it is kept. It cannot explain a null from `ssh_new`, as there is no session to ask.
const char* ssh_get_error(void* error) { return quorvane_core::ssh::opened_libssh().ssh_get_error(error); }

// The descriptor stays the session's own: callers may poll it, with the events from
// `ssh_get_poll_flags`, but must not close it.
socket_t ssh_get_fd(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_get_fd(session); }

int ssh_get_poll_flags(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_get_poll_flags(session); }

// On success `hash` points to bytes allocated by libssh, `hlen` of them, to be released with
// `ssh_clean_pubkey_hash`.
int ssh_get_publickey_hash(const ssh_key key, enum ssh_publickey_hash_type type, unsigned char** hash, size_t* hlen) {
    return quorvane_core::ssh::opened_libssh().ssh_get_publickey_hash(key, type, hash, hlen);
}

// The key stored in `key` is the caller's to release with `ssh_key_free`.
int ssh_get_server_publickey(ssh_session session, ssh_key* key) {
    return quorvane_core::ssh::opened_libssh().ssh_get_server_publickey(session, key);
}

int ssh_get_status(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_get_status(session); }

// `SSH_ERROR` is also what libssh returns when its own initialisation fails, so callers need one
// check for both cases.
int ssh_init(void) {
    const auto* entries = quorvane_core::ssh::libssh_entries();
    if (entries == nullptr) return SSH_ERROR;
    return entries->ssh_init();
}

int ssh_is_connected(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_is_connected(session); }

void ssh_key_free(ssh_key key) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_key_free(key);
}

enum ssh_keytypes_e ssh_key_type(const ssh_key key) { return quorvane_core::ssh::opened_libssh().ssh_key_type(key); }

// Takes a plain enum value, not something libssh made, so the type system does not show that the
// library must be open. Called while libssh cannot be opened, it aborts; a value obtained from
// `ssh_key_type` rules that out.
const char* ssh_key_type_to_char(enum ssh_keytypes_e type) {
    return quorvane_core::ssh::opened_libssh().ssh_key_type_to_char(type);
}

ssh_session ssh_new(void) {
    const auto* entries = quorvane_core::ssh::libssh_entries();
    if (entries == nullptr) return nullptr;
    return entries->ssh_new();
}

// `type` decides what `value` has to point to, and the compiler cannot check it. A port, for
// example, is passed as the address of an `unsigned int`, not as the number itself.
int ssh_options_set(ssh_session session, enum ssh_options_e type, const void* value) {
    return quorvane_core::ssh::opened_libssh().ssh_options_set(session, type, value);
}

// Needs no session, so it can be the first libssh call of the process and has to cope with an
// absent library. In that case `pkey` is not written, so the caller should set it to null
// beforehand if it frees the key on every path.
int ssh_pki_import_privkey_base64(const char* b64_key, const char* passphrase, ssh_auth_callback auth_fn,
                                  void* auth_data, ssh_key* pkey) {
    const auto* entries = quorvane_core::ssh::libssh_entries();
    if (entries == nullptr) return SSH_ERROR;
    return entries->ssh_pki_import_privkey_base64(b64_key, passphrase, auth_fn, auth_data, pkey);
}

int ssh_remove_channel_callbacks(ssh_channel channel, ssh_channel_callbacks cb) {
    return quorvane_core::ssh::opened_libssh().ssh_remove_channel_callbacks(channel, cb);
}

int ssh_send_keepalive(ssh_session session) { return quorvane_core::ssh::opened_libssh().ssh_send_keepalive(session); }

int ssh_session_set_disconnect_message(ssh_session session, const char* message) {
    return quorvane_core::ssh::opened_libssh().ssh_session_set_disconnect_message(session, message);
}

void ssh_set_blocking(ssh_session session, int blocking) {
    quorvane_core::ssh::opened_libssh().ssh_set_blocking(session, blocking);
}

// libssh keeps the pointer and does not copy the structure, so `cb` must stay alive as long as the
// session can call it.
int ssh_set_callbacks(ssh_session session, ssh_callbacks cb) {
    return quorvane_core::ssh::opened_libssh().ssh_set_callbacks(session, cb);
}

// The structure is kept by address here too: it must outlive the channel or be taken off with
// `ssh_remove_channel_callbacks` first.
int ssh_set_channel_callbacks(ssh_channel channel, ssh_channel_callbacks cb) {
    return quorvane_core::ssh::opened_libssh().ssh_set_channel_callbacks(channel, cb);
}

// Both counters are updated through these pointers while the session sends and receives, so they
// must live as long as it does.
void ssh_set_counters(ssh_session session, ssh_counter scounter, ssh_counter rcounter) {
    quorvane_core::ssh::opened_libssh().ssh_set_counters(session, scounter, rcounter);
}

void ssh_set_fd_towrite(ssh_session session) { quorvane_core::ssh::opened_libssh().ssh_set_fd_towrite(session); }

// For text that libssh allocated, such as the `originator` of `ssh_channel_open_forward_port`.
void ssh_string_free_char(char* s) {
    // Without the library nothing it made exists to free: a clean-up handed a null does nothing.
    if (const auto* entries = quorvane_core::ssh::libssh_entries()) entries->ssh_string_free_char(s);
}

int ssh_userauth_agent(ssh_session session, const char* username) {
    return quorvane_core::ssh::opened_libssh().ssh_userauth_agent(session, username);
}

// The result is one of the `SSH_AUTH_` codes, as for the other two `ssh_userauth_` functions.
// `SSH_AUTH_PARTIAL` means that the server accepted this method but wants another one too, so it
// is neither success nor refusal.
int ssh_userauth_password(ssh_session session, const char* username, const char* password) {
    return quorvane_core::ssh::opened_libssh().ssh_userauth_password(session, username, password);
}

// `privkey` remains the caller's and still has to be released with `ssh_key_free`, whatever the
// result.
int ssh_userauth_publickey(ssh_session session, const char* username, const ssh_key privkey) {
    return quorvane_core::ssh::opened_libssh().ssh_userauth_publickey(session, username, privkey);
}

}  // extern "C"
